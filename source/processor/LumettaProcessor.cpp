#include "LumettaProcessor.h"
#include "StateChecks.h"

#include "editor/LumettaEditor.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.1415926535897932384626433832795;

const juce::String pluginName { "Lumetta" };

float outputGainFor (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}

// The framework reads "nan" as a number. Here it counts as none, like any other
// text that is not one, so that no typed text can set a parameter to NaN.
double numberOrZero (double number) noexcept
{
    return std::isnan (number) ? 0.0 : number;
}

float gainToLiftDb (float gainFactor) noexcept
{
    return gainFactor > 0.0f ? juce::jmax (20.0f * std::log10 (gainFactor), -100.0f) : -100.0f;
}
} // namespace

//==============================================================================
LumettaProcessor::LumettaProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (pluginName), createLayout())
{
    processParam = parameters.getRawParameterValue ("process");
    loContourParam = parameters.getRawParameterValue ("locontour");
    definitionParam = parameters.getRawParameterValue ("definition");
    mixParam = parameters.getRawParameterValue ("mix");
    outputParam = parameters.getRawParameterValue ("output");
    modeParam = parameters.getRawParameterValue ("mode");
}

LumettaProcessor::~LumettaProcessor() = default;

const juce::String LumettaProcessor::getName() const { return pluginName; }

void LumettaProcessor::releaseResources() {}

double LumettaProcessor::getTailLengthSeconds() const { return 0.01; }
bool LumettaProcessor::acceptsMidi() const { return false; }
bool LumettaProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* LumettaProcessor::createEditor()
{
    return new LumettaEditor (*this);
}

bool LumettaProcessor::hasEditor() const { return true; }

int LumettaProcessor::getNumPrograms() { return 1; }
int LumettaProcessor::getCurrentProgram() { return 0; }
void LumettaProcessor::setCurrentProgram (int) {}
const juce::String LumettaProcessor::getProgramName (int) { return {}; }
void LumettaProcessor::changeProgramName (int, const juce::String&) {}

bool LumettaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if (output != mono && output != stereo)
        return false;

    if (input == output)
        return true;

    return input == mono && output == stereo;
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout LumettaProcessor::createLayout()
{
    auto percentToText = [] (float value, int /*maximumStringLength*/)
    {
        const float percent = value * 100.0f;
        return juce::String (juce::roundToInt (percent)) + "%";
    };

    auto textToPercent = [] (const juce::String& text)
    {
        return (float) numberOrZero (text.getDoubleValue()) / 100.0f;
    };

    auto decibelsToText = [] (float value, int /*maximumStringLength*/)
    {
        const juce::String prefix = value > 0.04f ? "+" : "";
        return prefix + juce::String ((double) value, 1) + " dB";
    };

    const auto percentAttributes = juce::AudioParameterFloatAttributes()
                                       .withStringFromValueFunction (percentToText)
                                       .withValueFromStringFunction (textToPercent);

    const auto unitRange = juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;

    auto addPercent = [&] (const char* id, const char* name, float defaultValue)
    {
        list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 1), name, unitRange,
                                                                     defaultValue, percentAttributes));
    };

    addPercent ("process", "Process", 0.35f);
    addPercent ("locontour", "Lo Contour", 0.25f);
    addPercent ("definition", "Definition", 1.0f);
    addPercent ("mix", "Mix", 1.0f);

    // What the framework does by default, text.getFloatValue(), with "nan"
    // counting as no number.
    auto textToDecibels = [] (const juce::String& text)
    {
        return (float) numberOrZero (text.getFloatValue());
    };

    const auto outputAttributes = juce::AudioParameterFloatAttributes()
                                      .withLabel ("dB")
                                      .withStringFromValueFunction (decibelsToText)
                                      .withValueFromStringFunction (textToDecibels);

    list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("output", 1), "Output",
                                                                 juce::NormalisableRange<float> (-18.0f, 12.0f, 0.0f, 1.0f),
                                                                 0.0f, outputAttributes));

    list.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("mode", 1), "Mode",
                                                                  juce::StringArray ("Track", "Bus"), 0,
                                                                  juce::AudioParameterChoiceAttributes()));

    return { list.begin(), list.end() };
}

//==============================================================================
void LumettaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto tree = parameters.copyState();

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void LumettaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isReadableStateText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Root tags are matched with letter case ignored, as the state type was
    // always compared; equalsIgnoreCase gives the same answer as
    // XmlElement::hasTagName without its debug warning about case.
    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    juce::StringArray parameterIds;

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameterIds.add (ranged->getParameterID());

    if (auto tree = restorableTree (*xml, parameterIds); tree.isValid())
        parameters.replaceState (tree);
}

//==============================================================================
template <bool bypassed>
void LumettaProcessor::processThroughCrossfader (juce::AudioBuffer<float>& buffer)
{
    crossfader.setTargetGain (bypassed ? 0.0f : 1.0f);

    const auto numSamples = buffer.getNumSamples();

    if (! crossfader.isPrepared() || numSamples == 0)
    {
        runEngine (buffer);
        return;
    }

    const auto chunkSize = crossfader.getMaxBlockSize();
    const auto inputs = getMainBusNumInputChannels();
    const auto outputs = getMainBusNumOutputChannels();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (chunkSize, numSamples - start));
        crossfader.process (chunk, inputs, outputs, [this] (juce::AudioBuffer<float>& b) { runEngine (b); });
    }
}

void LumettaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processThroughCrossfader<false> (buffer);
}

void LumettaProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processThroughCrossfader<true> (buffer);
}

//==============================================================================
BiquadCoefficients LumettaProcessor::makeLiftHighPass (double sampleRate) noexcept
{
    const auto w0 = 2.0 * pi * 3000.0 / sampleRate;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / 1.414;
    const auto a0 = 1.0 + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0 + cosW0) * 0.5 / a0;
    c.b2 = c.b0;
    c.b1 = -(1.0 + cosW0) / a0;
    c.a1 = -2.0 * cosW0 / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

std::pair<double, double> LumettaProcessor::makeLiftLowPass (double sampleRate) noexcept
{
    const auto corner = juce::jmin (0.45 * sampleRate, 15000.0);
    const auto t = std::tan (pi * corner / sampleRate);
    return { t / (t + 1.0), (t - 1.0) / (t + 1.0) };
}

double LumettaProcessor::allpassCoefficient (double corner, double definition, double sampleRate) noexcept
{
    const auto limit = 0.49 * sampleRate;
    const auto fc = definition < 0.001 ? sampleRate : juce::jmin (limit, corner / definition);

    if (fc >= limit)
        return 1.0;

    const auto t = std::tan (pi * fc / sampleRate);
    return (t - 1.0) / (t + 1.0);
}

double LumettaProcessor::responseDb (double frequency, double sampleRate, double loContour, double liftDb, double mix) noexcept
{
    using Complex = std::complex<double>;

    // One sine and cosine serve all four responses at this frequency.
    const auto z1 = unitDelayAt (frequency, sampleRate);
    const auto t1 = biquadResponse (makeLowShelf (75.0, 0.8, 10.0 * loContour, sampleRate), z1);
    const auto t2 = biquadResponse (makePeakFilter (300.0, 0.9, -3.0 * loContour, sampleRate), z1);
    const auto hhp = biquadResponse (makeLiftHighPass (sampleRate), z1);

    const auto [gain, feedback] = makeLiftLowPass (sampleRate);
    const auto cosW = z1.real();
    const auto sinW = z1.imag();
    const auto hlp = Complex ((cosW + 1.0) * gain, sinW * gain) / Complex (cosW * feedback + 1.0, sinW * feedback);

    const auto g = std::pow (10.0, liftDb / 20.0) - 1.0;

    const auto toned = t1 * t2;
    const auto band = 1.0 + (g * hhp) * hlp;
    auto h = mix * (toned * band);
    h.real (h.real() + (1.0 - mix));

    return 20.0 * std::log10 (juce::jmax (std::hypot (h.real(), h.imag()), 1e-9));
}

float LumettaProcessor::baseLiftDb (float process, bool bus) noexcept
{
    const auto& row = modeSettings[bus ? 1 : 0];
    return process * row.maxLiftDb * row.baseShare;
}

//==============================================================================
float LumettaProcessor::smoothingCoefficient (float seconds) const noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * engineSampleRate));
}

void LumettaProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    crossfader.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    engineSampleRate = (float) sampleRate;
    displaySampleRate.store (sampleRate);

    appliedDefinition = definitionParam->load();
    appliedLoContour = loContourParam->load();

    const auto glideCoefficient = (float) (1.0 - std::exp (-16.0 / (sampleRate * 0.03)));

    for (auto* glide : { &definitionGlide, &loContourGlide })
    {
        glide->coefficient = glideCoefficient;
        glide->epsilon = 0.0001f;
    }

    definitionGlide.current = definitionGlide.target = appliedDefinition;
    loContourGlide.current = loContourGlide.target = appliedLoContour;

    controlCounter = 0;

    updateFilters (true);

    const auto highPass = makeLiftHighPass (sampleRate);
    const auto [lowPassGain, lowPassFeedback] = makeLiftLowPass (sampleRate);

    for (auto& filters : channelFilters)
    {
        filters.highPass.coefficients = highPass;
        filters.highLowPass.gain = lowPassGain;
        filters.highLowPass.feedback = lowPassFeedback;
        filters.clearState();
    }

    for (auto* ramp : { &processSmoothed, &mixSmoothed, &outputGainSmoothed })
        ramp->reset (sampleRate, 0.05);

    processSmoothed.setCurrentAndTargetValue (processParam->load());
    mixSmoothed.setCurrentAndTargetValue (mixParam->load());
    outputGainSmoothed.setCurrentAndTargetValue (outputGainFor (outputParam->load()));

    levelCoefficient = smoothingCoefficient (0.3f);

    highFastEnvelope = highSlowEnvelope = highLevel = fullLevel = 0.0f;
    liftGain = liftDbValue = outputLevelValue = liftPeakDbValue = 0.0f;
}

void LumettaProcessor::updateFilters (bool force) noexcept
{
    const auto fs = (double) engineSampleRate;

    if (force || std::abs (appliedDefinition - designedDefinition) > 0.00001f)
    {
        designedDefinition = appliedDefinition;

        // Both channels take the same coefficients, and stages with equal
        // corners too, so each distinct corner costs one tangent.
        std::array<double, alignCorners.size()> coefficients {};

        for (size_t k = 0; k < alignCorners.size(); ++k)
            coefficients[k] = k > 0 && alignCorners[k] == alignCorners[k - 1]
                                ? coefficients[k - 1]
                                : allpassCoefficient (alignCorners[k], (double) appliedDefinition, fs);

        for (auto& filters : channelFilters)
            for (size_t k = 0; k < alignCorners.size(); ++k)
                filters.alignStages[k].setCoefficient (coefficients[k]);
    }

    if (force || std::abs (appliedLoContour - designedLoContour) > 0.00001f)
    {
        designedLoContour = appliedLoContour;

        const auto lc = (double) appliedLoContour;
        const auto shelf = makeLowShelf (75.0, 0.8, 10.0 * lc, fs);
        const auto peak = makePeakFilter (300.0, 0.9, -3.0 * lc, fs);

        for (auto& filters : channelFilters)
        {
            filters.loShelf.coefficients = shelf;
            filters.loPeak.coefficients = peak;
        }
    }
}

void LumettaProcessor::controlTick() noexcept
{
    if (++controlCounter < 16)
        return;

    controlCounter = 0;

    const auto definitionMoved = definitionGlide.step();
    const auto loContourMoved = loContourGlide.step();

    if (definitionMoved || loContourMoved)
    {
        appliedDefinition = definitionGlide.current;
        appliedLoContour = loContourGlide.current;
        updateFilters (false);
    }
}

//==============================================================================
void LumettaProcessor::runEngine (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const auto totalInputs = getTotalNumInputChannels();
    const auto totalOutputs = getTotalNumOutputChannels();
    const auto bufferChannels = buffer.getNumChannels();

    if (totalInputs == 1 && totalOutputs == 2 && bufferChannels >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (totalOutputs, 2, bufferChannels);

    if (numSamples == 0 || numChannels <= 0)
        return;

    definitionGlide.target = definitionParam->load();
    loContourGlide.target = loContourParam->load();

    const auto& mode = modeSettingsFor (modeParam->load());

    const auto detectorCoefficient = smoothingCoefficient (mode.detectorTime);
    const auto riseCoefficient = smoothingCoefficient (mode.riseTime);
    const auto fallCoefficient = smoothingCoefficient (mode.fallTime);
    const auto attackCoefficient = smoothingCoefficient (mode.attackTime);
    const auto releaseCoefficient = smoothingCoefficient (mode.releaseTime);

    processSmoothed.setTargetValue (processParam->load());
    mixSmoothed.setTargetValue (mixParam->load());
    outputGainSmoothed.setTargetValue (outputGainFor (outputParam->load()));

    float* const channel0 = buffer.getWritePointer (0);
    float* const channel1 = buffer.getWritePointer (numChannels - 1);

    const float channelScale = 1.0f / (float) numChannels;
    float blockPeak = 0.0f;
    float blockMaxLiftGain = 0.0f;

    // The followers live in locals for the loop: the output pointers are
    // floats too, and stores through them would otherwise force reloads.
    const float levelCoeff = levelCoefficient;
    const float transientShare = mode.transientShare;
    const float baseShare = mode.baseShare;
    const float maxLiftDb = mode.maxLiftDb;
    float fastEnvelope = highFastEnvelope;
    float slowEnvelope = highSlowEnvelope;
    float bandLevel = highLevel;
    float signalLevel = fullLevel;
    float lift = liftGain;

    // The sample loop is compiled once for each channel count and for ramps
    // running or settled, so that neither is decided again for every sample.
    auto runSamples = [&] (auto channelCount, auto ramping)
    {
        constexpr auto channels = (size_t) decltype (channelCount)::value;
        float* const outputs[2] = { channel0, channel1 };

        const float settledProcess = processSmoothed.getTargetValue();
        const float settledMix = mixSmoothed.getTargetValue();
        const float settledOutputGain = outputGainSmoothed.getTargetValue();

        for (int i = 0; i < numSamples; ++i)
        {
            controlTick();

            float p = settledProcess, m = settledMix, og = settledOutputGain;

            if constexpr (decltype (ramping)::value)
            {
                p = processSmoothed.getNextValue();
                m = mixSmoothed.getNextValue();
                og = outputGainSmoothed.getNextValue();
            }

            float aligned[channels], toned[channels], band[channels];
            float sumA = 0.0f, sumH = 0.0f;

            for (size_t c = 0; c < channels; ++c)
            {
                auto& f = channelFilters[c];
                float a = f.alignStages[0].processSample (outputs[c][i]);
                a = f.alignStages[1].processSample (a);
                a = f.alignStages[2].processSample (a);
                const float t = f.loPeak.processSample (f.loShelf.processSample (a));
                const float h = f.highLowPass.processSample (f.highPass.processSample (t));
                aligned[c] = a;
                toned[c] = t;
                band[c] = h;
                sumA += a * a;
                sumH += h * h;
            }

            const float hs = sumH * channelScale;
            const float as = sumA * channelScale;

            fastEnvelope = (hs - fastEnvelope) * detectorCoefficient + fastEnvelope;
            const float slowCoefficient = fastEnvelope > slowEnvelope ? riseCoefficient : fallCoefficient;
            bandLevel = (hs - bandLevel) * levelCoeff + bandLevel;
            signalLevel = (as - signalLevel) * levelCoeff + signalLevel;
            slowEnvelope = (fastEnvelope - slowEnvelope) * slowCoefficient + slowEnvelope;

            float transientAmount = 0.0f;
            float brightnessPenaltyDb = 0.0f;

            if (fastEnvelope > 1e-10f)
            {
                transientAmount = juce::jlimit (0.0f, 1.0f,
                                                (10.0f * std::log10 ((fastEnvelope + 1e-12f) / (slowEnvelope + 1e-12f)) - 1.0f) * 0.125f);
                brightnessPenaltyDb = juce::jlimit (0.0f, 5.0f,
                                                    (10.0f * std::log10 ((bandLevel + 1e-12f) / (signalLevel + 1e-12f)) + 10.0f) * 0.5f);
            }

            float targetLiftDb = ((transientAmount * transientShare + baseShare) * maxLiftDb - brightnessPenaltyDb) * p;

            if (! (targetLiftDb > 0.0f))
                targetLiftDb = 0.0f;

            const float targetLiftGain = std::pow (10.0f, 0.05f * targetLiftDb) - 1.0f;
            lift = (targetLiftGain - lift) * (targetLiftGain > lift ? attackCoefficient : releaseCoefficient) + lift;

            for (size_t c = 0; c < channels; ++c)
            {
                const float a = aligned[c];
                const float mixed = ((lift * band[c] + toned[c]) - a) * m + a;
                const float y = og * mixed;
                outputs[c][i] = y;
                blockPeak = juce::jmax (blockPeak, std::abs (y));
            }

            blockMaxLiftGain = juce::jmax (blockMaxLiftGain, lift);
        }
    };

    const auto ramping = processSmoothed.isSmoothing() || mixSmoothed.isSmoothing() || outputGainSmoothed.isSmoothing();
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;

    if (numChannels == 2)
    {
        if (ramping)
            runSamples (Two(), std::true_type());
        else
            runSamples (Two(), std::false_type());
    }
    else
    {
        if (ramping)
            runSamples (One(), std::true_type());
        else
            runSamples (One(), std::false_type());
    }

    highFastEnvelope = fastEnvelope;
    highSlowEnvelope = slowEnvelope;
    highLevel = bandLevel;
    fullLevel = signalLevel;
    liftGain = lift;

    for (int c = numChannels; c < juce::jmin (totalOutputs, bufferChannels); ++c)
        buffer.clear (c, 0, numSamples);

    const float seconds = (float) numSamples / engineSampleRate;

    liftDbValue = gainToLiftDb (liftGain + 1.0f);
    liftPeakDbValue = juce::jmax (liftPeakDbValue - 12.0f * seconds, gainToLiftDb (blockMaxLiftGain + 1.0f));

    liftDb.store (liftDbValue);
    liftPeakDb.store (liftPeakDbValue);

    const float level = juce::jlimit (0.0f, 1.0f, blockPeak * 1.4f);
    const float tau = level > outputLevelValue ? 0.03f : 0.3f;
    outputLevelValue = (level - outputLevelValue) * (1.0f - std::exp (-seconds / tau)) + outputLevelValue;
    outputLevel.store (outputLevelValue);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumettaProcessor();
}
