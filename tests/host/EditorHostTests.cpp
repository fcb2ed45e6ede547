#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <thread>

using namespace host_support;

namespace
{
// Reads a pixel of a window back from the X server, as it is on screen.
std::optional<juce::Colour> screenPixel (unsigned long window, int x, int y)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    std::optional<juce::Colour> colour;

    if (auto* image = XGetImage (display, (Window) window, x, y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return colour;
}

// Keeps audio running through an instance on a thread of its own.
class AudioThread final
{
public:
    explicit AudioThread (juce::AudioPluginInstance& instanceToRun) : instance (instanceToRun)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            int block = 0;

            while (! stop)
            {
                for (int i = 0; i < 256; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, (block % 8 == 0 && i < 8) ? 0.9f : 0.05f * std::sin ((float) i * 0.1f));

                instance.processBlock (buffer, midi);
                ++block;
                blocks = block;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioPluginInstance& instance;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

TEST (EditorHost, OpensPaintsAndClosesRepeatedlyWhileAudioRuns)
{
    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (instance->hasEditor());

    AudioThread audio (*instance);

    for (int round = 0; round < 30; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;

        juce::DocumentWindow window ("Lumetta", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);

        // Long enough for the editor's timers to tick several times.
        pumpMessages (round == 0 ? 600 : 120);

        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 550);

        if (round == 0)
        {
            // The plug-in draws into its own child window: read its pixels back
            // from the X server. Its face is not one flat colour.
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto handle = (unsigned long) peer->getNativeHandle();
            std::set<juce::uint32> colours;

            for (int attempt = 0; attempt < 30 && colours.size() < 3; ++attempt)
            {
                colours.clear();

                for (auto [x, y] : { std::pair { 10, 10 }, { 440, 30 }, { 824, 48 }, { 60, 400 }, { 300, 200 }, { 860, 540 } })
                    if (auto colour = screenPixel (handle, x, y))
                        colours.insert (colour->getARGB());

                pumpMessages (100);
            }

            EXPECT_GE (colours.size(), 3u);
        }

        window.clearContentComponent();
        window.setVisible (false);
        editor.reset();
        pumpMessages (10);
    }

    EXPECT_GT (audio.blocks.load(), 30);
}
