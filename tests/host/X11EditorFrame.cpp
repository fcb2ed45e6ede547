/*
 * A minimal host frame for a VST3 editor on Linux. The constructor opens its own display
 * connection and an 880 by 550 top-level window, the plug-in registers descriptors and timers
 * through IRunLoop, and run polls and dispatches them on the calling thread. Registrations live in
 * two vectors, and callbacks may change those vectors mid-dispatch, so run works from copies and
 * checks each entry again before calling it.
 */
#include "X11EditorFrame.h"

#include "QueryInterface.h"

#include <algorithm>
#include <poll.h>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

using namespace Steinberg;

X11EditorFrame::X11EditorFrame()
{
    display = XOpenDisplay (nullptr);

    if (display != nullptr)
    {
        // The window is mapped and synced before anything is attached, so the plug-in's child
        // window gets a parent that already exists on the server.
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 20, 20, 880, 550, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
}

X11EditorFrame::~X11EditorFrame()
{
    if (display != nullptr)
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }
}

bool X11EditorFrame::hasChildWindow() const
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (display == nullptr || XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        XFree (children);

    return count > 0;
}

void X11EditorFrame::run (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end; now = juce::Time::getMillisecondCounterHiRes())
    {
        // Callbacks may register or unregister handlers: work from copies and
        // call only those still registered.
        const auto dueTimers = timers;

        for (const auto& timer : dueTimers)
            if (timer.due <= now && isRegistered (timer.handler))
            {
                // The next due time counts from this pass, so a late pass does not make the timer
                // fire again in a row to catch up.
                rescheduleTimer (timer.handler, now);
                timer.handler->onTimer();
            }

        const auto watched = fdHandlers;
        std::vector<pollfd> descriptors;

        for (const auto& entry : watched)
            descriptors.push_back ({ entry.second, POLLIN, 0 });

        // The timeout, at most 5 ms, bounds how late a timer can fire; with no descriptors, poll
        // only sleeps.
        poll (descriptors.data(), (nfds_t) descriptors.size(), (int) juce::jlimit (0.0, 5.0, end - now));

        for (size_t i = 0; i < descriptors.size(); ++i)
            if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (watched[i]))
                watched[i].first->onFDIsSet (watched[i].second);
    }
}

tresult PLUGIN_API X11EditorFrame::resizeView (IPlugView* resizedView, ViewRect* newSize)
{
    if (resizedView == nullptr || newSize == nullptr)
        return kInvalidArgument;

    if (display != nullptr)
    {
        // X refuses zero sizes, hence the 1 by 1 minimum; the caller receives whatever the view's
        // onSize returns.
        XResizeWindow (display, window, (unsigned) juce::jmax (1, newSize->getWidth()), (unsigned) juce::jmax (1, newSize->getHeight()));
        XSync (display, False);
    }

    return resizedView->onSize (newSize);
}

tresult PLUGIN_API X11EditorFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    // Duplicates are kept, and unregisterEventHandler removes every entry of a handler whatever
    // its descriptor.
    fdHandlers.emplace_back (handler, fd);
    return kResultTrue;
}

tresult PLUGIN_API X11EditorFrame::unregisterEventHandler (Linux::IEventHandler* handler)
{
    fdHandlers.erase (std::remove_if (fdHandlers.begin(), fdHandlers.end(), [handler] (const auto& e) { return e.first == handler; }),
                      fdHandlers.end());
    return kResultTrue;
}

tresult PLUGIN_API X11EditorFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval would be due on every pass, so it is refused; the first call comes one
    // interval after registering.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    timers.push_back ({ handler, (double) milliseconds, juce::Time::getMillisecondCounterHiRes() + (double) milliseconds });
    return kResultTrue;
}

tresult PLUGIN_API X11EditorFrame::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

tresult PLUGIN_API X11EditorFrame::queryInterface (const TUID iid, void** object)
{
    return queryHostInterface<IPlugFrame, Linux::IRunLoop> (*this, iid, object);
}

// Handler and descriptor must match together, so a handler watching two descriptors is checked per
// descriptor.
bool X11EditorFrame::isRegistered (const FdHandler& entry) const
{
    return std::find (fdHandlers.begin(), fdHandlers.end(), entry) != fdHandlers.end();
}

bool X11EditorFrame::isRegistered (Linux::ITimerHandler* handler) const
{
    return std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; });
}

void X11EditorFrame::rescheduleTimer (Linux::ITimerHandler* handler, double now)
{
    for (auto& t : timers)
        if (t.handler == handler)
            t.due = now + t.interval;
}
