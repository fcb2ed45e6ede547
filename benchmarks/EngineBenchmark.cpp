#include "processor/LumettaProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

// Cost of the sound engine, measured over one second of stereo audio at
// 48000 Hz in blocks of 512 samples. The counter "realtime" is the real-time
// factor: seconds of audio processed per second of work.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerSecond = (int) (sampleRate / blockSize) + 1;
constexpr double secondsPerIteration = blocksPerSecond * blockSize / sampleRate;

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

    void processInput()
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
    }

    void processSilence()
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    juce::AudioBuffer<float> input { 2, blockSize };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

void reportRealTimeFactor (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (secondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EngineDefaultSettings (benchmark::State& state)
{
    EngineFixture f;

    for (auto _ : state)
        for (int b = 0; b < blocksPerSecond; ++b)
            f.processInput();

    reportRealTimeFactor (state);
}
BENCHMARK (BM_EngineDefaultSettings)->Unit (benchmark::kMillisecond);

void BM_EngineTonesMoving (benchmark::State& state)
{
    EngineFixture f;
    bool up = false;

    for (auto _ : state)
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            // Targets that swap every 8 blocks keep both glides moving, so every
            // control tick (16 samples) redesigns the alignment and the contour.
            if (b % 8 == 0)
            {
                up = ! up;
                f.setParameter ("definition", up ? 1.0f : 0.2f);
                f.setParameter ("locontour", up ? 0.9f : 0.1f);
            }

            f.processInput();
        }

    reportRealTimeFactor (state);
}
BENCHMARK (BM_EngineTonesMoving)->Unit (benchmark::kMillisecond);

// One second of silence after loud noise: filters, followers and the lift
// decay through the range of denormal numbers, which must cost nothing extra.
void BM_EngineDecayIntoSilence (benchmark::State& state)
{
    EngineFixture f;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int b = 0; b < 8; ++b)
            f.processInput();

        state.ResumeTiming();

        for (int b = 0; b < blocksPerSecond; ++b)
            f.processSilence();
    }

    reportRealTimeFactor (state);
}
BENCHMARK (BM_EngineDecayIntoSilence)->Unit (benchmark::kMillisecond);

// The same after many seconds of silence, when all state has long reached zero.
void BM_EngineLongSilence (benchmark::State& state)
{
    EngineFixture f;

    for (int b = 0; b < 20 * blocksPerSecond; ++b)
        f.processSilence();

    for (auto _ : state)
        for (int b = 0; b < blocksPerSecond; ++b)
            f.processSilence();

    reportRealTimeFactor (state);
}
BENCHMARK (BM_EngineLongSilence)->Unit (benchmark::kMillisecond);

// One tone curve of the response display: 657 points from 20 Hz to 20 kHz.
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
