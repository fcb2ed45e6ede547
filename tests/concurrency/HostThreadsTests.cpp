// Everything a host does to one instance at the same time, on the threads a
// host does it on: the audio thread processes blocks with automation and
// bypass changes, the message thread opens and closes the editor with its
// timers ticking and saves and restores the state, and a control thread moves
// parameters. Built with ThreadSanitizer, this shows the threads share
// nothing without synchronisation; without it, that nothing crashes or goes
// non-finite.

#include "editor/EditorTestSupport.h"
#include "processor/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace testing_support;

namespace
{
using Clock = std::chrono::steady_clock;

const std::array<const char*, 6> parameterIds { "process", "locontour", "definition", "mix", "output", "mode" };

constexpr int preparedBlockSize = 512;

/** Runs a function repeatedly on a thread of its own until it is stopped. */
class RepeatingThread final
{
public:
    template <typename Step>
    explicit RepeatingThread (Step&& step)
        : thread ([this, step = std::forward<Step> (step)]() mutable
          {
              while (! stopping.load())
              {
                  step();
                  rounds.fetch_add (1);
              }
          })
    {
    }

    ~RepeatingThread() { stop(); }

    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    int getRounds() const { return rounds.load(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> rounds { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepeatingThread)
};

/** Handles the message thread's messages (timers, repaints, parameter updates
    posted by the other threads) for the given time, doing the host's own work
    in between. */
void runMessageLoop (std::chrono::milliseconds duration, const std::function<void()>& hostWork = [] {})
{
    const auto end = Clock::now() + duration;

    while (Clock::now() < end)
    {
        editortest::deliverPendingMessages();
        hostWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

/** A state block as another session of the plug-in would have saved it. */
juce::MemoryBlock stateWithValues (const std::array<float, parameterIds.size()>& normalised)
{
    LumettaProcessor donor;

    for (size_t i = 0; i < parameterIds.size(); ++i)
        setParameter (donor, parameterIds[i], normalised[i]);

    juce::MemoryBlock block;
    donor.getStateInformation (block);
    return block;
}
} // namespace

TEST (HostThreads, AudioEditorStateAndControlThreadsAtOnce)
{
    LumettaProcessor processor;
    prepare (processor, 48000.0, preparedBlockSize);

    const std::array<juce::MemoryBlock, 2> savedStates { stateWithValues ({ 0.8f, 0.75f, 0.5f, 0.6f, 0.4f, 1.0f }),
                                                         stateWithValues ({ 0.1f, 0.0f, 1.0f, 1.0f, 0.6f, 0.0f }) };

    std::atomic<bool> outputsFinite { true };

    // The audio thread: blocks of changing sizes, automation applied before
    // a block as the VST3 wrapper applies it, and the bypass flipping every
    // few blocks so that the crossfade runs both ways.
    RepeatingThread audio ([&processor, &outputsFinite,
                            signal = noise (2, preparedBlockSize, 7, 0.7f),
                            buffer = juce::AudioBuffer<float> (2, preparedBlockSize),
                            midi = juce::MidiBuffer(),
                            random = std::mt19937 (11),
                            block = 0]() mutable
    {
        auto* parameter = processor.parameters.getParameter (parameterIds[random() % parameterIds.size()]);
        const auto value = (float) (random() % 1001) / 1000.0f;
        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);

        const auto numSamples = 1 + (int) (random() % preparedBlockSize);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), 2, numSamples);

        for (int c = 0; c < 2; ++c)
            chunk.copyFrom (c, 0, signal, c, 0, numSamples);

        if ((block++ / 8) % 2 == 0)
            processor.processBlock (chunk, midi);
        else
            processor.processBlockBypassed (chunk, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (chunk.getSample (c, i)))
                    outputsFinite = false;

        std::this_thread::sleep_for (std::chrono::microseconds (500));
    });

    // A control surface or script moving the knobs, with gestures.
    RepeatingThread control ([&processor, random = std::mt19937 (23)]() mutable
    {
        auto* parameter = processor.parameters.getParameter (parameterIds[random() % parameterIds.size()]);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);
        parameter->endChangeGesture();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // The message thread: the editor opens on the desktop, its timers tick
    // and it paints, and it closes. Between its messages the host saves the
    // state and restores it, or restores another saved session.
    int editorsOpened = 0, restores = 0;

    const auto saveAndRestore = [&]
    {
        juce::MemoryBlock current;
        processor.getStateInformation (current);
        const auto& block = restores % 2 == 0 ? current : savedStates[(size_t) (restores / 2) % savedStates.size()];
        processor.setStateInformation (block.getData(), (int) block.getSize());
        ++restores;
    };

    // Three seconds, and at least a few editors and restores however slow the
    // machine (a sanitizer build on a loaded machine paints far more slowly),
    // within a bound that only a hang reaches.
    const auto end = Clock::now() + std::chrono::seconds (3);
    const auto bound = Clock::now() + std::chrono::seconds (120);

    while ((Clock::now() < end || editorsOpened < 3 || restores < 10) && Clock::now() < bound)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ++editorsOpened;

        runMessageLoop (std::chrono::milliseconds (150), saveAndRestore);

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        runMessageLoop (std::chrono::milliseconds (5));
    }

    audio.stop();
    control.stop();
    runMessageLoop (std::chrono::milliseconds (20));

    EXPECT_TRUE (outputsFinite.load());
    EXPECT_GT (audio.getRounds(), 20);
    EXPECT_GT (control.getRounds(), 20);
    EXPECT_GT (editorsOpened, 1);
    EXPECT_GT (restores, 4);

    // With the other threads gone, a restore still sets every parameter.
    const auto& restored = savedStates[0];
    processor.setStateInformation (restored.getData(), (int) restored.getSize());

    LumettaProcessor reference;
    reference.setStateInformation (restored.getData(), (int) restored.getSize());

    for (auto* id : parameterIds)
        EXPECT_EQ (rawValue (processor, id), rawValue (reference, id)) << id;
}
