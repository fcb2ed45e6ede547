// What an open editor costs its host: the real editor of a processor in a
// top-level window on the display, the message loop running as in a host, and
// the process's CPU time per second of wall time in four states:
//
//   editor open, audio running   (processBlock on a drum-like signal on a
//                                 thread of its own, so the readouts move)
//   editor open, nothing moving  (no audio: readouts and parameters still)
//   editor closed, audio running (the audio thread's own share, for reference)
//   plain window, nothing moving (an empty component of the editor's size in
//                                 the same window: what the framework's own
//                                 timers and window cost, for reference)
//
// CPU time is the whole process's (every thread, user and system), so the
// figures hold on a shared machine where wall time would not. The program
// needs a display (run it under xvfb-run).
//
//   LumettaEditorWindowLoad [--seconds N]   (N seconds per state, default 5)

#include "processor/LumettaProcessor.h"
#include "support/WindowManagerAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace juce
{
// The framework's message pump for one message (waits for one when none is there).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

double wallSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

/** Runs the message loop, as a host's main thread does, for a while. */
void runMessageLoop (double seconds)
{
    const auto end = wallSeconds() + seconds;

    while (wallSeconds() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** Blocks of a drum-like signal through the processor in real time: a noise
    burst with a fast decay four times a second over a quiet noise floor, so
    that the lift follows attacks and the meter and the lamp keep moving. */
class RealTimeAudio final
{
public:
    explicit RealTimeAudio (LumettaProcessor& processorToRun)
        : processor (processorToRun), thread ([this] { run(); })
    {
    }

    ~RealTimeAudio()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (13);
        const auto hitSpacing = (int) (sampleRate / 4.0);
        const auto decay = (float) std::exp (-1.0 / (0.03 * sampleRate));
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        auto deadline = std::chrono::steady_clock::now();

        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                envelope = (position % hitSpacing == 0) ? 1.0f : envelope * decay;
                const auto level = 0.01f + 0.6f * envelope;

                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, level * (random.nextFloat() * 2.0f - 1.0f));
            }

            processor.processBlock (buffer, midi);
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
            std::this_thread::sleep_until (deadline);
        }
    }

    LumettaProcessor& processor;
    std::atomic<bool> stop { false };
    long long position = 0;
    float envelope = 0.0f;
    std::thread thread;
};

/** A component in a top-level window of its own, as a host shows an editor. */
class EditorWindow final
{
public:
    explicit EditorWindow (std::unique_ptr<juce::Component> contentToShow)
        : content (std::move (contentToShow))
    {
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (content.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        window.clearContentComponent();
        window.setVisible (false);
        content.reset();
    }

private:
    std::unique_ptr<juce::Component> content;
    juce::DocumentWindow window { "Lumetta", juce::Colours::black, 0, true };
};

/** A timer that ticks as the editor's does and does nothing. */
class IdleTicks final : private juce::Timer
{
public:
    IdleTicks() { startTimer (25); }
    ~IdleTicks() override { stopTimer(); }

private:
    void timerCallback() override {}
};

/** Process CPU time per second of wall time while the message loop runs. */
void measure (const char* what, double seconds)
{
    const auto cpuStart = processCpuSeconds();
    const auto wallStart = wallSeconds();
    runMessageLoop (seconds);
    const auto cpu = processCpuSeconds() - cpuStart;
    const auto wall = wallSeconds() - wallStart;

    std::printf ("%-30s %6.2f %% of one core (process CPU %.3f s in %.2f s)\n", what, 100.0 * cpu / wall, cpu, wall);
    std::fflush (stdout);
}

/** The four states, each after a while of settling: the window maps, the
    first paints make the typefaces, and the meter and the lamp come to rest.
    A still state settles for 4 s: the framework keeps a window's paint image
    (and its repaint timer running) for 3 s after the last paint. */
void measureAllStates (double seconds)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto settle = std::min (1.0, seconds);
    const auto settleStill = std::min (4.0, seconds);

    {
        EditorWindow window (std::unique_ptr<juce::Component> (processor.createEditorIfNeeded()));
        {
            RealTimeAudio audio (processor);
            runMessageLoop (settle);
            measure ("editor open, audio running", seconds);
        }

        runMessageLoop (settleStill);
        measure ("editor open, nothing moving", seconds);
    }

    {
        RealTimeAudio audio (processor);
        runMessageLoop (settle);
        measure ("editor closed, audio running", seconds);
    }

    auto plain = std::make_unique<juce::Component>();
    plain->setSize (880, 550);
    EditorWindow window (std::move (plain));
    runMessageLoop (settleStill);
    measure ("plain window, nothing moving", seconds);

    IdleTicks ticks;
    runMessageLoop (settleStill);
    measure ("plain window, 25 ms timer", seconds);
}
} // namespace

int main (int argc, char** argv)
{
    auto seconds = 5.0;

    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--seconds") == 0)
            seconds = std::atof (argv[i + 1]);

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fputs ("LumettaEditorWindowLoad needs a display (run it under xvfb-run)\n", stderr);
        return 1;
    }

    // The editor's update check asks a closed port instead of the network.
    setenv ("WENDLE_UPDATE_URL", "http://127.0.0.1:1/", 0);

    const auto atoms = lumetta_test::internWindowManagerAtoms();
    measureAllStates (seconds);

    if (atoms.display != nullptr)
        atoms.closeDisplay (atoms.display);

    return 0;
}
