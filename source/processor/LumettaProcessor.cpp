#include "LumettaProcessor.h"

#include "editor/LumettaEditor.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double pi = 3.1415926535897932384626433832795;

const juce::String pluginName { "Lumetta" };

// UTF-8 in the strict sense. The framework's own check lets overlong forms
// through (C0 B2 for "2"): it keeps them byte for byte in names but counts
// their decoded characters when it writes them again, so the next save would
// cut such a name short and write a text that no longer parses.
bool isStrictUtf8 (const char* text, int length)
{
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    const auto* end = text + length;

    for (juce::CharPointer_UTF8 p (text); p.getAddress() < end && ! p.isEmpty();)
    {
        const auto* start = p.getAddress();
        const auto c = p.getAndAdvance();

        if ((size_t) (p.getAddress() - start) != juce::CharPointer_UTF8::getBytesRequiredFor (c))
            return false;
    }

    return true;
}

// Characters of XML names. The framework's XML reader cuts a name by a looser
// rule (letters, digits, '_', '-', ':' and '.' anywhere) and then stops in a
// debug assertion when it makes an element or attribute of a name that XML
// does not allow, such as one that begins with a digit.
bool isNameStartCharacter (juce::juce_wchar c) noexcept
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
        || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
        || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
        || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool isNameCharacter (juce::juce_wchar c) noexcept
{
    return isNameStartCharacter (c) || c == '-' || c == '.' || c == 0xb7 || (c >= '0' && c <= '9')
        || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

bool isReaderNameCharacter (juce::juce_wchar c) noexcept
{
    if (c == '_' || c == '-' || c == ':' || c == '.')
        return true;

    return (c < 128 || c >= 160) && juce::CharacterFunctions::isLetterOrDigit (c);
}

// Moves p past the name that the reader would cut from it; false when that name
// is not one XML allows. No name at all is the reader's own error to report.
bool skipName (juce::String::CharPointerType& p)
{
    if (! isReaderNameCharacter (*p))
        return true;

    auto valid = isNameStartCharacter (p.getAndAdvance());

    while (isReaderNameCharacter (*p))
        valid = isNameCharacter (p.getAndAdvance()) && valid;

    return valid;
}

void skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    p = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII (terminator));

    for (auto* t = terminator; *t != 0 && ! p.isEmpty(); ++t)
        ++p;
}

// Blanks and comments, which the reader skips alike, also inside a tag. Of a
// comment that never ends it skips only the "<!--" and reads on after it.
void skipSpace (juce::String::CharPointerType& p)
{
    for (p = p.findEndOfWhitespace(); p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0; p = p.findEndOfWhitespace())
    {
        p += 4;
        const auto end = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("-->"));

        if (end.isEmpty())
            return;

        p = end + 3;
    }
}

// True when every element and attribute name in the text is one that XML
// allows, as far as the framework's reader would make elements and attributes
// of them: text between tags, quoted values, comments, character data,
// declarations and closing tags name nothing new. Where the reader's way
// through the text is not certain, names are checked that it may never make.
//
// Also false for an attribute that the value tree would decode as binary data
// ("base64:..."): the decoder trusts the size written before its dot, so a
// negative or huge size asks for more memory than there is, and data longer
// than the size is written past the end of the block. The plug-in stores no
// binary values.
bool namesAreValid (juce::String::CharPointerType p)
{
    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '<')
            continue;

        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
        {
            skipPast (p, "-->");
            continue;
        }

        if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
        {
            skipPast (p, "]]>");
            continue;
        }

        // The reader skips an instruction up to "?>", and a closing tag up to '>'.
        if (*p == '?')
        {
            ++p;
            skipPast (p, "?>");
            continue;
        }

        if (*p == '/')
        {
            skipPast (p, ">");
            continue;
        }

        skipSpace (p);

        if (! skipName (p))
            return false;

        // The tag's attributes as the reader takes them: each a name, '=' and a
        // quoted value. Anything else ends the tag there, and the reader reads
        // what follows as text between elements, where quotes mean nothing.
        for (skipSpace (p); isReaderNameCharacter (*p); skipSpace (p))
        {
            if (p.compareUpTo (juce::CharPointer_ASCII ("base64:"), 7) == 0 || ! skipName (p))
                return false;

            skipSpace (p);

            // The reader takes the character after the name, whatever it is.
            if (p.isEmpty() || p.getAndAdvance() != '=')
                break;

            skipSpace (p);
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                break;

            for (++p; ! p.isEmpty() && *p != quote;)
                ++p;

            if (! p.isEmpty())
                ++p;
        }
    }

    return true;
}

// The framework's XML reader loops for ever on a processing instruction
// ("<?x?>") that stands before text inside an element, and recurses without
// end on an entity of a document type declaration that names itself. A saved
// state holds neither: nothing after its declaration begins with "<?", and it
// has no "<!DOCTYPE".
bool holdsMarkupNeverSaved (const juce::String& text)
{
    const auto body = text.trimStart();
    const auto afterDeclaration = body.startsWith ("<?") ? body.fromFirstOccurrenceOf ("?>", false, false) : body;
    return afterDeclaration.contains ("<?") || text.contains ("<!DOCTYPE");
}

// The reader's handling of a reference other than XML's own can move past a
// closing quote (a broken "&#x4" swallows the character after it) or far
// beyond (an unknown "&name" reads up to the next ';' anywhere), so where its
// values and tags end could not be told from the text. A saved state writes
// only &amp; &lt; &gt; &quot; &apos; and numeric references.
bool referencesAreWellFormed (juce::String::CharPointerType p)
{
    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '&')
            continue;

        if (*p == '#')
        {
            const auto hex = *++p == 'x' || *p == 'X';
            int digits = 0;

            for (p += hex ? 1 : 0; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p); ++p)
                ++digits;

            if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
                return false;

            continue;
        }

        auto known = false;

        for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            known = known || p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0;

        if (! known)
            return false;
    }

    return true;
}

// The framework's XML reader also recurses once per level of nesting, so a few
// ten thousand nested elements overflow the stack of the thread that restores
// them. Its reading of quotes and character references is its own (a broken
// reference can swallow a closing quote), so the nesting it would see cannot
// be told from the text ahead of it; what bounds it is the number of tags
// that may open an element. A saved state has seven.
constexpr int maximumStateElements = 1000;

bool opensTooManyElements (const juce::String& text)
{
    int starts = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '<' && *p != '/' && *p != '!' && *p != '?' && ++starts > maximumStateElements)
            return true;

    return false;
}

// A state text that could not have been saved is refused before the framework
// reads it: text that is not UTF-8, text cut off before its end, references,
// names and markup that the reader does not get through as XML would, and more
// elements than it can nest. The framework's XML reader accepts a text that
// stops inside the root's opening tag ("<Lumetta") as an element without
// entries, which would reset every parameter; a well-formed document always
// ends with '>'.
bool stateTextIsComplete (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return false;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = juce::jmin (declaredLength, sizeInBytes - 8);
    const auto* text = static_cast<const char*> (data) + 8;

    if (length <= 0 || ! isStrictUtf8 (text, length))
        return false;

    const auto decoded = juce::String::fromUTF8 (text, length);
    return decoded.trimEnd().endsWithChar ('>') && referencesAreWellFormed (decoded.getCharPointer())
        && namesAreValid (decoded.getCharPointer()) && ! holdsMarkupNeverSaved (decoded)
        && ! opensTooManyElements (decoded);
}

bool isValidName (const juce::String& name)
{
    auto p = name.getCharPointer();

    if (! isNameStartCharacter (p.getAndAdvance()))
        return false;

    while (! p.isEmpty())
        if (! isNameCharacter (p.getAndAdvance()))
            return false;

    return true;
}

// A tree that the next save would write in a form the next restore does not
// take back as it is:
// - the framework's XML reader keeps every copy of an attribute that an
//   element repeats, and reads "base64:value" as a second "value"; the value
//   tree then reads the first copy where a save writes the last;
// - the check of names in the text above cannot follow the reader everywhere
//   (see opensTooManyElements), so a name that XML does not allow can still
//   come out of it, and the next restore would refuse the saved text.
bool wouldNotRestoreAsSaved (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        const auto tree = std::move (pending.back());
        pending.pop_back();

        if (! isValidName (tree.getType().toString()))
            return true;

        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        names.sort (false);
        for (int i = 0; i < names.size(); ++i)
            if (! isValidName (names[i]) || (i > 0 && names[i] == names[i - 1]))
                return true;

        for (const auto& child : tree)
            pending.push_back (child);
    }

    return false;
}

// The value tree has no place for text between elements: its conversion from
// XML drops such text, with a debug assertion for each piece. Dropping it first
// gives the same tree.
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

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
    if (! stateTextIsComplete (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Root tags are matched with letter case ignored, as the state type was
    // always compared; equalsIgnoreCase gives the same answer as
    // XmlElement::hasTagName without its debug warning about case.
    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    removeTextElements (*xml);

    auto tree = juce::ValueTree::fromXml (*xml);

    if (wouldNotRestoreAsSaved (tree))
        return;

    // The framework reads a value "nan" as not-a-number and would set it as it
    // is; like any other value that is not a number, it counts as 0, which the
    // parameter then limits to its range.
    for (auto entry : tree)
        if (const auto* value = entry.getPropertyPointer ("value"); value != nullptr && std::isnan ((double) *value))
            entry.setProperty ("value", 0.0, nullptr);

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
SoundEngine::Parameters LumettaProcessor::readParameters() const noexcept
{
    return { processParam->load(), loContourParam->load(), definitionParam->load(),
             mixParam->load(),     outputParam->load(),    modeParam->load() };
}

void LumettaProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    crossfader.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    displaySampleRate.store (sampleRate);
    engine.prepare (sampleRate, readParameters());
}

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

    const auto readouts = engine.run (buffer.getWritePointer (0), buffer.getWritePointer (numChannels - 1),
                                      numChannels, numSamples, readParameters());

    for (int c = numChannels; c < juce::jmin (totalOutputs, bufferChannels); ++c)
        buffer.clear (c, 0, numSamples);

    liftDb.store (readouts.liftDb);
    liftPeakDb.store (readouts.liftPeakDb);
    outputLevel.store (readouts.outputLevel);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumettaProcessor();
}
