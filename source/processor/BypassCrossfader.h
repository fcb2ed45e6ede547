#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Runs the engine on chunks of at most the prepared block size and blends
    its output with the chunk's own input by a 20 ms linear ramp: toward the
    processed signal while the plug-in runs, toward the dry one while it is
    bypassed. The engine runs in both cases. */
class BypassCrossfader final
{
public:
    BypassCrossfader() = default;

    /** Set-up thread only: sizes the dry buffer and ends any fade at its target. */
    void prepare (double sampleRate, int blockSize);

    bool isPrepared() const noexcept { return prepared; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    float getGain() const noexcept { return gain; }
    float getTargetGain() const noexcept { return targetGain; }
    float getGainStep() const noexcept { return gainStep; }

    void setTargetGain (float newTarget) noexcept { targetGain = newTarget; }

    /** Processes one chunk in place; engine is called once with the chunk. */
    template <typename Engine>
    void process (juce::AudioBuffer<float>& chunk, int inputChannels, int outputChannels, Engine&& engine)
    {
        const auto numSamples = chunk.getNumSamples();
        const auto numChannels = chunk.getNumChannels();
        const auto outs = juce::jmin (outputChannels, 2, numChannels);
        const auto ins = juce::jmin (inputChannels, 2, numChannels);
        const auto settled = (gain == targetGain);

        // Settled on the processed signal, the output is the engine's alone:
        // the dry samples are neither kept nor blended in.
        if (settled && gain == 1.0f)
        {
            engine (chunk);
            return;
        }

        for (int c = 0; c < outs; ++c)
        {
            if (ins > 0)
                dryBuffer.copyFrom (c, 0, chunk, juce::jmin (c, ins - 1), 0, numSamples);
            else
                dryBuffer.clear (c, 0, numSamples);
        }

        engine (chunk);

        auto g = gain;

        for (int c = 0; c < outs; ++c)
        {
            g = gain;
            auto* out = chunk.getWritePointer (c);
            const auto* dry = dryBuffer.getReadPointer (c);

            if (settled)
            {
                for (int k = 0; k < numSamples; ++k)
                    out[k] = (out[k] - dry[k]) * g + dry[k];

                continue;
            }

            for (int k = 0; k < numSamples; ++k)
            {
                g = targetGain > g ? juce::jmin (g + gainStep, targetGain)
                                   : juce::jmax (g - gainStep, targetGain);
                out[k] = (out[k] - dry[k]) * g + dry[k];
            }
        }

        if (outs > 0)
            gain = g;
    }

private:
    juce::AudioBuffer<float> dryBuffer;
    int maxBlockSize = 512;
    float gain = 1.0f;
    float targetGain = 1.0f;
    float gainStep = 0.001f;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassCrossfader)
};
