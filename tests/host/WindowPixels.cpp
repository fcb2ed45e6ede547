#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace host_support
{
WindowPixels::WindowPixels()
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    // Automatic redirection is shared with any other client that asks for it,
    // and the server still draws the windows on screen itself.
    int eventBase = 0, errorBase = 0;
    if (XCompositeQueryExtension (display, &eventBase, &errorBase))
        XCompositeRedirectSubwindows (display, DefaultRootWindow (display), CompositeRedirectAutomatic);

    XSync (display, False);
}

WindowPixels::~WindowPixels()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::optional<juce::Colour> WindowPixels::pixelAt (unsigned long window, int x, int y) const
{
    if (display == nullptr)
        return {};

    std::optional<juce::Colour> colour;

    if (auto* image = XGetImage (display, (Window) window, x, y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        XDestroyImage (image);
    }

    return colour;
}
} // namespace host_support
