/*
 * Implements the JUCE audio processor. It builds four percent parameters, an Output parameter in
 * dB and a Track/Bus choice, and reads their atomics into SoundEngine::Parameters on every block.
 * Each block goes through the bypass crossfader in chunks, and the crossfader calls runEngine.
 * runEngine processes at most two channels in place and stores the engine's readouts in atomics
 * for the editor. prepareToPlay prepares the crossfader and the engine; until then blocks run
 * straight through the engine. Static helpers design the lift band's filters and the alignment
 * allpass coefficient, and compute the steady-state response in dB for display.
 */
#include "LumettaProcessor.h"
#include "StateChecks.h"

#include "editor/LumettaEditor.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.1415926535897932384626433832795;

// Used both as the plug-in's name and as the state tree's type, which is the root tag that
// setStateInformation requires.
const juce::String pluginName { "Lumetta" };

// The framework reads "nan" as a number. Here it counts as none, like any other
// text that is not one, so that no typed text can set a parameter to NaN.
double numberOrZero (double number) noexcept
{
    return std::isnan (number) ? 0.0 : number;
}
} // namespace

//==============================================================================
LumettaProcessor::LumettaProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (pluginName), createLayout())
{
    // Each id must match one added in createLayout, because readParameters dereferences these
    // pointers without a check.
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

// The output may be mono or stereo; the input must equal the output, except that a mono input may
// feed a stereo output.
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

    // runEngine copies channel 0 into channel 1 for this mono-to-stereo case.
    return input == mono && output == stereo;
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout LumettaProcessor::createLayout()
{
    auto percentToText = [] (float value, int /*maximumStringLength*/)
    {
        // Normalised 0 to 1 is shown as a whole percent: 0.355 becomes "36%".
        const float percent = value * 100.0f;
        return juce::String (juce::roundToInt (percent)) + "%";
    };

    auto textToPercent = [] (const juce::String& text)
    {
        // Typed "35" gives 0.35, and text that is not a number gives 0.
        return (float) numberOrZero (text.getDoubleValue()) / 100.0f;
    };

    auto decibelsToText = [] (float value, int /*maximumStringLength*/)
    {
        // Small positive values show no plus sign: 0.03 shows as "0.0 dB", while 0.5 shows as
        // "+0.5 dB".
        const juce::String prefix = value > 0.04f ? "+" : "";
        return prefix + juce::String ((double) value, 1) + " dB";
    };

    const auto percentAttributes = juce::AudioParameterFloatAttributes()
                                       .withStringFromValueFunction (percentToText)
                                       .withValueFromStringFunction (textToPercent);

    // Linear from 0 to 1, with no step and no skew.
    const auto unitRange = juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;

    auto addPercent = [&] (const char* id, const char* name, float defaultValue)
    {
        list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 1), name, unitRange,
                                                                     defaultValue, percentAttributes));
    };

    // Defaults are given in the normalised range, so 0.35 is 35%.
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

    // The range is -18 to +12 dB, with no step and no skew, and the default is unity.
    list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("output", 1), "Output",
                                                                 juce::NormalisableRange<float> (-18.0f, 12.0f, 0.0f, 1.0f),
                                                                 0.0f, outputAttributes));

    // The raw value is the choice index: 0 for Track and 1 for Bus.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("mode", 1), "Mode",
                                                                  juce::StringArray ("Track", "Bus"), 0,
                                                                  juce::AudioParameterChoiceAttributes()));

    return { list.begin(), list.end() };
}

//==============================================================================
void LumettaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The whole parameter tree is saved as XML wrapped in JUCE's binary format.
    const auto tree = parameters.copyState();

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void LumettaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that fails this check is ignored and the current state is kept; the XML parse happens
    // only after it.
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

    // The ids of all ranged parameters go to restorableTree; when it returns an invalid tree,
    // nothing is replaced.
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
    // The fade aims at silence of the processed path when bypassed and at full processing
    // otherwise.
    crossfader.setTargetGain (bypassed ? 0.0f : 1.0f);

    const auto numSamples = buffer.getNumSamples();

    // Before prepareToPlay, or for an empty block, the engine runs on the whole buffer with no
    // crossfade.
    if (! crossfader.isPrepared() || numSamples == 0)
    {
        runEngine (buffer);
        return;
    }

    // Chunks never exceed the crossfader's prepared size: 1000 samples with a chunk size of 512
    // run as 512 and then 488.
    const auto chunkSize = crossfader.getMaxBlockSize();
    const auto inputs = getMainBusNumInputChannels();
    const auto outputs = getMainBusNumOutputChannels();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        // This buffer refers to the host's channel data from sample start onward, so the
        // crossfader works in place.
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
    // A fixed 3000 Hz cookbook high-pass; dividing by 1.414 equals sin w0 / (2 Q) with Q of about
    // 0.707.
    const auto w0 = 2.0 * pi * 3000.0 / sampleRate;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / 1.414;
    const auto a0 = 1.0 + alpha;

    BiquadCoefficients c;
    // b0 and b2 are each half of b1's magnitude, with the opposite sign, and all terms are divided
    // by a0.
    c.b0 = (1.0 + cosW0) * 0.5 / a0;
    c.b2 = c.b0;
    c.b1 = -(1.0 + cosW0) / a0;
    c.a1 = -2.0 * cosW0 / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

std::pair<double, double> LumettaProcessor::makeLiftLowPass (double sampleRate) noexcept
{
    // The corner is 15 kHz, capped at 0.45 of the sample rate so that the tangent stays finite: at
    // 32 kHz the corner is 14400 Hz.
    const auto corner = juce::jmin (0.45 * sampleRate, 15000.0);
    const auto t = std::tan (pi * corner / sampleRate);
    // Bilinear one-pole with unity gain at DC: gain * 2 / (1 + feedback) reduces to 1.
    return { t / (t + 1.0), (t - 1.0) / (t + 1.0) };
}

double LumettaProcessor::allpassCoefficient (double corner, double definition, double sampleRate) noexcept
{
    const auto limit = 0.49 * sampleRate;
    // The corner scales by 1 / definition: definition 1 keeps it and 0.5 doubles it. Below 0.001
    // the corner is the sample rate itself, so it is caught by the limit check.
    const auto fc = definition < 0.001 ? sampleRate : juce::jmin (limit, corner / definition);

    // A corner at or above 0.49 of the sample rate yields a coefficient of 1, which AllpassStage
    // treats as a transfer function of 1.
    if (fc >= limit)
        return 1.0;

    const auto t = std::tan (pi * fc / sampleRate);
    return (t - 1.0) / (t + 1.0);
}

double LumettaProcessor::responseDb (double frequency, double sampleRate, double loContour, double liftDb, double mix) noexcept
{
    return responseDb (responseTerms (frequency, sampleRate, loContour), liftBandGain (liftDb), mix);
}

LumettaProcessor::ResponseTerms LumettaProcessor::responseTerms (double frequency, double sampleRate, double loContour) noexcept
{
    using Complex = std::complex<double>;

    // One sine and cosine serve all four responses at this frequency.
    const auto z1 = unitDelayAt (frequency, sampleRate);
    // Lo Contour from 0 to 1 sets a shelf of 0 to +10 dB at 75 Hz and a dip of 0 to -3 dB at 300
    // Hz.
    const auto t1 = biquadResponse (makeLowShelf (75.0, 0.8, 10.0 * loContour, sampleRate), z1);
    const auto t2 = biquadResponse (makePeakFilter (300.0, 0.9, -3.0 * loContour, sampleRate), z1);
    const auto hhp = biquadResponse (makeLiftHighPass (sampleRate), z1);

    const auto [gain, feedback] = makeLiftLowPass (sampleRate);
    const auto cosW = z1.real();
    const auto sinW = z1.imag();
    // The low-pass is gain (1 + z^-1) / (1 + feedback z^-1), as in OnePoleLowPass, with z^-1 taken
    // from z1.
    const auto hlp = Complex ((cosW + 1.0) * gain, sinW * gain) / Complex (cosW * feedback + 1.0, sinW * feedback);

    // The shelf and the peak are in series, so their product is the toned path.
    return { t1 * t2, hhp, hlp };
}

double LumettaProcessor::liftBandGain (double liftDb) noexcept
{
    // +6 dB gives about 0.995 and 0 dB gives 0, so a lift of zero leaves the band path out.
    return std::pow (10.0, liftDb / 20.0) - 1.0;
}

double LumettaProcessor::responseDb (const ResponseTerms& terms, double liftBandGain, double mix) noexcept
{
    // The lift band, a high-pass followed by a low-pass, is added in parallel to a unity path.
    const auto band = 1.0 + (liftBandGain * terms.liftHighPass) * terms.liftLowPass;
    auto h = mix * (terms.toned * band);
    // The dry share is added to the real part alone, because the dry path has unity gain and no
    // phase.
    h.real (h.real() + (1.0 - mix));

    // The floor of 1e-9 keeps the result at -180 dB or more and keeps log10 away from zero.
    return 20.0 * std::log10 (juce::jmax (std::hypot (h.real(), h.imag()), 1e-9));
}

float LumettaProcessor::baseLiftDb (float process, bool bus) noexcept
{
    // Row 0 holds the Track settings and row 1 the Bus settings; the result scales linearly with
    // process.
    const auto& row = modeSettings[bus ? 1 : 0];
    return process * row.maxLiftDb * row.baseShare;
}

//==============================================================================
SoundEngine::Parameters LumettaProcessor::readParameters() const noexcept
{
    // Read fresh on each call, so changes from the host reach the engine at block or chunk
    // boundaries.
    return { processParam->load(), loContourParam->load(), definitionParam->load(),
             mixParam->load(),     outputParam->load(),    modeParam->load() };
}

void LumettaProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The crossfader is prepared first, and displaySampleRate lets the editor follow the rate.
    crossfader.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    displaySampleRate.store (sampleRate);
    engine.prepare (sampleRate, readParameters());
}

void LumettaProcessor::runEngine (juce::AudioBuffer<float>& buffer) noexcept
{
    // Denormals are flushed for the duration of processing.
    const juce::ScopedNoDenormals noDenormals;

    const auto totalInputs = getTotalNumInputChannels();
    const auto totalOutputs = getTotalNumOutputChannels();
    const auto bufferChannels = buffer.getNumChannels();

    // Mono in, stereo out: the input is copied to the right channel so that both channels carry
    // it.
    if (totalInputs == 1 && totalOutputs == 2 && bufferChannels >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    const auto numSamples = buffer.getNumSamples();
    // At most two channels are processed; for mono, both pointers passed to the engine are channel
    // 0.
    const auto numChannels = juce::jmin (totalOutputs, 2, bufferChannels);

    if (numSamples == 0 || numChannels <= 0)
        return;

    const auto readouts = engine.run (buffer.getWritePointer (0), buffer.getWritePointer (numChannels - 1),
                                      numChannels, numSamples, readParameters());

    // Output channels beyond those processed are silenced.
    for (int c = numChannels; c < juce::jmin (totalOutputs, bufferChannels); ++c)
        buffer.clear (c, 0, numSamples);

    // The engine's readouts are stored for the editor, which reads them from another thread.
    liftDb.store (readouts.liftDb);
    liftPeakDb.store (readouts.liftPeakDb);
    outputLevel.store (readouts.outputLevel);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumettaProcessor();
}
