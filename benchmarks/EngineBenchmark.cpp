#include "processor/LumettaProcessor.h"
#include "tests/support/ReferenceEngine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <random>
#include <string>

// Cost of the sound engine per second of stereo audio at 48000 Hz. The
// counter "realtime" is the real-time factor: seconds of audio processed per
// second of work. Each programme runs through the processor ("Engine/...")
// and through the tests' plain implementation of the same engine
// ("Reference/...") in the same run, so that their ratio does not depend on
// how busy the machine is.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int programmeLength = 48000;
constexpr int blockSize = 512;
constexpr int blocksPerSecond = (int) (sampleRate / blockSize) + 1;
constexpr double secondsPerIteration = blocksPerSecond * blockSize / sampleRate;

/** One second of a drum-like loop at 120 beats per minute: low thumps with a
    falling pitch on the beats, decaying noise bursts between them and short
    bright ticks on every eighth, slightly different in the two channels. */
juce::AudioBuffer<float> makeDrumLoop()
{
    juce::AudioBuffer<float> loop (2, programmeLength);
    loop.clear();
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    auto addHit = [&] (int start, auto sampleAt)
    {
        for (int i = 0; start + i < programmeLength; ++i)
            for (int c = 0; c < 2; ++c)
                loop.addSample (c, start + i, sampleAt (i / sampleRate, c));
    };

    for (int beat = 0; beat < 2; ++beat)
    {
        double phase = 0.0;
        addHit (beat * 24000, [&] (double t, int c)
        {
            if (c == 0)
                phase += twoPi * (50.0 + 70.0 * std::exp (-t / 0.03)) / sampleRate;

            return (float) (0.8 * std::exp (-t / 0.15) * std::sin (phase));
        });

        addHit (beat * 24000 + 12000, [&] (double t, int) { return (float) (0.5 * std::exp (-t / 0.06)) * noise (random); });
    }

    for (int eighth = 0; eighth < 8; ++eighth)
    {
        float last = 0.0f;
        addHit (eighth * 6000 + 3000, [&] (double t, int)
        {
            const auto white = noise (random);
            const auto bright = white - last;
            last = white;
            return (float) (0.2 * std::exp (-t / 0.015)) * bright;
        });
    }

    return loop;
}

juce::AudioBuffer<float> makeSteadyNoise()
{
    juce::AudioBuffer<float> buffer (2, programmeLength);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < programmeLength; ++i)
            buffer.setSample (c, i, noise (random));

    return buffer;
}

enum class Programme
{
    drums,
    noise
};

const juce::AudioBuffer<float>& programmeFor (Programme programme)
{
    static const auto drums = makeDrumLoop();
    static const auto noise = makeSteadyNoise();
    return programme == Programme::drums ? drums : noise;
}

/** Definition and Lo Contour targets that swap every 4096 samples keep both
    glides moving, so that every control tick redesigns the filters. */
struct ToneMotion
{
    bool moving = false;
    bool up = false;

    template <typename Set>
    void update (int64_t samplePosition, int numSamples, Set&& setTones)
    {
        if (moving && samplePosition / 4096 != (samplePosition + numSamples) / 4096)
        {
            up = ! up;
            setTones (up ? 1.0f : 0.2f, up ? 0.9f : 0.1f);
        }
    }
};

RawValues defaultValues() { return { 0.35f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f }; }

/** Runs one second of the programme per iteration through an engine, in
    blocks of the given size. */
template <typename Engine>
void runProgramme (benchmark::State& state, Engine& engine, const juce::AudioBuffer<float>& programme, int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    int64_t position = 0;

    for (auto _ : state)
    {
        for (int start = 0; start + block <= programmeLength; start += block, position += block)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, programme, c, start, block);

            engine.process (buffer, position);
        }

        benchmark::ClobberMemory();
    }

    const auto seconds = (double) (programmeLength / block * block) / sampleRate;
    state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}

struct ProcessorEngine
{
    ProcessorEngine (int block, bool moving) : motion { moving }
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, block);
        processor.prepareToPlay (sampleRate, block);
    }

    void process (juce::AudioBuffer<float>& buffer, int64_t position)
    {
        motion.update (position, buffer.getNumSamples(), [this] (float definition, float loContour)
        {
            processor.parameters.getParameter ("definition")->setValueNotifyingHost (definition);
            processor.parameters.getParameter ("locontour")->setValueNotifyingHost (loContour);
        });

        processor.processBlock (buffer, midi);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    juce::MidiBuffer midi;
    ToneMotion motion;
};

struct PlainEngine
{
    PlainEngine (int, bool moving) : motion { moving } {}

    void process (juce::AudioBuffer<float>& buffer, int64_t position)
    {
        motion.update (position, buffer.getNumSamples(), [this] (float definition, float loContour)
        {
            values.definition = definition;
            values.loContour = loContour;
        });

        engine.run (buffer, values);
    }

    RawValues values = defaultValues();
    ReferenceEngine engine { sampleRate, 2, defaultValues() };
    ToneMotion motion;
};

template <typename Engine>
void BM_Programme (benchmark::State& state, Programme programme, bool moving, int block)
{
    Engine engine (block, moving);
    runProgramme (state, engine, programmeFor (programme), block);
}

// Engine/<programme>/<settings>/<block size> and the same for Reference.
const bool programmesRegistered = []
{
    for (const auto programme : { Programme::drums, Programme::noise })
        for (const auto moving : { false, true })
            for (const auto block : { 512, 32 })
            {
                const auto name = std::string (programme == Programme::drums ? "drums" : "noise")
                                + (moving ? "/tones-moving/" : "/default/") + std::to_string (block);

                benchmark::RegisterBenchmark (("Engine/" + name).c_str(), BM_Programme<ProcessorEngine>, programme, moving, block)
                    ->Unit (benchmark::kMillisecond);
                benchmark::RegisterBenchmark (("Reference/" + name).c_str(), BM_Programme<PlainEngine>, programme, moving, block)
                    ->Unit (benchmark::kMillisecond);
            }

    return true;
}();

/** The processor with a block of noise, for the silence benchmarks below. */
struct EngineFixture
{
    EngineFixture()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        input.makeCopyOf (programmeFor (Programme::noise));
        input.setSize (2, blockSize, true);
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
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

void reportRealTimeFactor (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (secondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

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
