#pragma once

// Shared by the test programs and the window benchmark: both open windows on
// a bare X server.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace lumetta_test
{
/** An open X connection and libX11's function that closes it. */
struct AtomConnection
{
    void* display = nullptr;
    int (*closeDisplay) (void*) = nullptr;
};

// Without a window manager the framework looks up window-manager atoms that
// nobody has made yet, caches them as None when its windowing starts, and X
// later rejects them. Making them first, before the framework starts, avoids
// that. libX11 is loaded only for this, so test programs without windows do
// not need it. The connection that made them is handed back, to be closed
// at the end.
inline AtomConnection internWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return {};

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return {};

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using Sync = int (*) (void*, int);

    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
    auto closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));

    // A host answers X errors with a handler of its own, as the framework does
    // only in a standalone application: Xlib's default handler ends the
    // process, for instance when a request names a window that another
    // framework copy in the process (the plug-in's) has just destroyed.
    using ErrorHandler = int (*) (void*, void*);
    if (auto setErrorHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (dlsym (x11, "XSetErrorHandler")))
        setErrorHandler ([] (void*, void*) { std::fputs ("X error reported and ignored, as a host does\n", stderr); return 0; });

    if (openDisplay != nullptr && internAtom != nullptr && sync != nullptr && closeDisplay != nullptr)
    {
        if (auto* display = openDisplay (nullptr))
        {
            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                "_WIN_HINTS", "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE",
                                "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE" })
                internAtom (display, name, 0);

            // The connection stays open for the whole run: an X server without
            // clients resets and forgets every atom made since it started.
            sync (display, 0);
            return { display, closeDisplay };
        }
    }

    return {};
}
} // namespace lumetta_test
