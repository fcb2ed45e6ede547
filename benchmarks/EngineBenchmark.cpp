#include "processor/LumettaProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerSecond = (int) (sampleRate / blockSize) + 1;

struct EngineFixture
{
    EngineFixture()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (c, i, noise (random));
    }

    void setParameter (const char* id, float normalised)
    {
        processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    juce::AudioBuffer<float> input { 2, blockSize };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

// Cost of one second of stereo audio; the real-time factor is 1 s divided by it.
void BM_EngineDefaultSettings (benchmark::State& state)
{
    EngineFixture f;

    for (auto _ : state)
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            f.buffer.makeCopyOf (f.input, true);
            f.processor.processBlock (f.buffer, f.midi);
        }
}
BENCHMARK (BM_EngineDefaultSettings)->Unit (benchmark::kMillisecond);

void BM_EngineTonesMoving (benchmark::State& state)
{
    EngineFixture f;
    bool up = false;

    for (auto _ : state)
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            // Alternating targets keep both glides moving, so every control tick redesigns.
            if (b % 8 == 0)
            {
                up = ! up;
                f.setParameter ("definition", up ? 1.0f : 0.2f);
                f.setParameter ("locontour", up ? 0.9f : 0.1f);
            }

            f.buffer.makeCopyOf (f.input, true);
            f.processor.processBlock (f.buffer, f.midi);
        }
}
BENCHMARK (BM_EngineTonesMoving)->Unit (benchmark::kMillisecond);

void BM_EngineDecayIntoSilence (benchmark::State& state)
{
    EngineFixture f;

    for (auto _ : state)
    {
        state.PauseTiming();
        f.buffer.makeCopyOf (f.input, true);
        f.processor.processBlock (f.buffer, f.midi);
        state.ResumeTiming();

        for (int b = 0; b < blocksPerSecond; ++b)
        {
            f.buffer.clear();
            f.processor.processBlock (f.buffer, f.midi);
        }
    }
}
BENCHMARK (BM_EngineDecayIntoSilence)->Unit (benchmark::kMillisecond);

void BM_ResponseSweep (benchmark::State& state)
{
    for (auto _ : state)
    {
        double sum = 0.0;

        for (int i = 0; i < 657; ++i)
        {
            const auto frequency = 20.0 * std::pow (1000.0, i / 656.0);
            sum += LumettaProcessor::responseDb (frequency, sampleRate, 0.25, 1.89, 1.0);
        }

        benchmark::DoNotOptimize (sum);
    }
}
BENCHMARK (BM_ResponseSweep)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
