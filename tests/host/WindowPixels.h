#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

struct _XDisplay;

namespace host_support
{
/** Reads windows' pixels back from the X server, as their clients drew them.

    The tests share one display, and other test programs open their windows at
    the same place at the same time. A window that another covers has no pixels
    of its own on screen, so while this lives the server keeps every top-level
    window (with its children: a plug-in draws into a child window of its own)
    in off-screen storage of its own. The screen shows them as before. */
class WindowPixels final
{
public:
    WindowPixels();
    ~WindowPixels();

    /** The pixel at x, y of a window, or nothing when the server cannot be reached. */
    std::optional<juce::Colour> pixelAt (unsigned long window, int x, int y) const;

private:
    // The server keeps the windows off screen only while this connection lasts.
    _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowPixels)
};
} // namespace host_support
