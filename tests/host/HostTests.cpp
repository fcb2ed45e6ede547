/*
 * Checks the built plug-in through the framework's VST3 hosting and, in one test, through the
 * bundle's raw exports. It covers what a host reads from the factory, the parameters and their
 * texts, latency, tail and accepted bus layouts, the bypass crossfade, and a state handed from one
 * instance to another. Each test makes its own instances, so none depends on another's state.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

using namespace host_support;

namespace
{
// Fills each channel with a sine of amplitude 0.5 at the given frequency, assuming 48 kHz, with
// channel c shifted by c radians. The offset carries the phase on, so consecutive blocks join
// without a jump, which the crossfade test's step check relies on.
juce::AudioBuffer<float> sine (int channels, int samples, float frequency, int offset = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) (i + offset) / 48000.0f + (float) c));

    return buffer;
}
} // namespace

TEST (Host, DescriptionAsTheHostSeesIt)
{
    const auto description = describePlugin();
    EXPECT_EQ (description.name, "Lumetta");
    EXPECT_EQ (description.manufacturerName, "Fennick Audio");
    EXPECT_EQ (description.version, "0.4.3");
    EXPECT_EQ (description.category, "Fx|EQ");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

// Loads the library as a bare host does: ModuleEntry must succeed before the factory is asked for.
// Everything is undone in reverse order: the factory's interfaces are released before ModuleExit,
// and ModuleExit runs before dlclose.
TEST (Host, FactoryClassesAndSdkVersion)
{
    using namespace Steinberg;

    const auto library = bundle().getChildFile ("Contents/x86_64-linux/Lumetta.so");
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    ASSERT_TRUE (moduleEntry (handle));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Fennick Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");

    IPluginFactory2* factory2 = nullptr;
    // queryInterface hands back a second reference, which is released at the end along with the
    // factory itself.
    ASSERT_EQ (factory->queryInterface (IPluginFactory2_iid, (void**) &factory2), kResultOk);
    ASSERT_EQ (factory2->countClasses(), 2);

    juce::StringArray categories;
    for (int32 i = 0; i < factory2->countClasses(); ++i)
    {
        PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), kResultOk);
        categories.add (classInfo.category);
        EXPECT_STREQ (classInfo.name, "Lumetta");
        EXPECT_STREQ (classInfo.subCategories, "Fx|EQ");
        EXPECT_STREQ (classInfo.vendor, "Fennick Audio");
        EXPECT_STREQ (classInfo.version, "0.4.3");
        EXPECT_STREQ (classInfo.sdkVersion, "VST 3.8.0");
        EXPECT_EQ (classInfo.classFlags, 0u);
        EXPECT_EQ (classInfo.cardinality, PClassInfo::kManyInstances);
    }

    // The processor and the controller are separate classes, so the two entries share name, vendor
    // and version but differ in category.
    EXPECT_EQ (categories, juce::StringArray ("Audio Module Class", "Component Controller Class"));

    factory2->release();
    factory->release();
    moduleExit();
    dlclose (handle);
}

TEST (Host, ParametersInOrderWithTheirDefaultTexts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const std::pair<const char*, const char*> expected[] = {
        { "Process", "35%" }, { "Lo Contour", "25%" }, { "Definition", "100%" },
        { "Mix", "100%" }, { "Output", "0.0 dB" }, { "Mode", "Track" }, { "Bypass", nullptr },
    };

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].first);
        // Bypass has no expected text; it is checked by position through getBypassParameter below.
        if (expected[i].second != nullptr)
        {
            EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].second) << expected[i].first;
        }
    }

    // The host finds its bypass in the seventh parameter the plug-in lists.
    EXPECT_EQ (instance->getBypassParameter(), parameters[6]);
    EXPECT_EQ (parameters[4]->getLabel(), "dB");
    EXPECT_EQ (parameters[0]->getText (0.125f, 128), "12%");
}

TEST (Host, LatencyTailAndLayouts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_NEAR (instance->getTailLengthSeconds(), 0.01, 1e-9);

    using Set = juce::AudioChannelSet;
    // Each case pairs one input bus with one output bus and says whether it is accepted. Mono may
    // widen to stereo, but stereo to mono and 5.1 are refused.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& [input, output, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), accepted)
            << input.getDescription() << " -> " << output.getDescription();
    }
}

TEST (Host, BypassCrossfadesOverTwentyMilliseconds)
{
    // Two instances hear the same sine; one is bypassed for a while. Because the
    // engine runs in both states, the never-bypassed twin shows what the bypassed
    // one processes, and its output reveals the fade gain sample by sample.
    auto bypassed = createInstance();
    auto reference = createInstance();
    ASSERT_NE (bypassed, nullptr);
    ASSERT_NE (reference, nullptr);

    for (auto* instance : { bypassed.get(), reference.get() })
        instance->prepareToPlay (48000.0, 512);

    auto* bypass = bypassed->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    juce::MidiBuffer midi;
    std::vector<float> gains;
    float largestStep = 0.0f;
    float previous = 0.0f;
    // These hold the offsets of the first exactly dry sample after bypass goes on and the first
    // exactly processed one after it goes off. Both are counted from the start of the switching
    // block and stay -1 until found.
    int exactlyDryFrom = -1, exactlyProcessedFrom = -1;

    for (int block = 0; block < 16; ++block)
    {
        // Bypass goes on at sample 2048 and off at 5120, so it stays on for 3072 samples, far
        // longer than the fade.
        if (block == 4)
            bypass->setValueNotifyingHost (1.0f);
        if (block == 10)
            bypass->setValueNotifyingHost (0.0f);

        const auto input = sine (2, 512, 997.0f, block * 512);
        auto a = input, b = input;
        bypassed->processBlock (a, midi);
        reference->processBlock (b, midi);

        for (int i = 0; i < 512; ++i)
        {
            const auto n = block * 512 + i;
            const auto y = a.getSample (0, i), x = input.getSample (0, i), processed = b.getSample (0, i);

            if (n > 0)
                largestStep = juce::jmax (largestStep, std::abs (y - previous));
            previous = y;

            // The bypassed output is x + g·(processed − x), so g is solved from the three values.
            // Samples where processed and dry lie within 0.05 are skipped, because dividing by so
            // small a difference would swamp g with rounding.
            if (block >= 4 && std::abs (processed - x) > 0.05f)
                gains.push_back ((y - x) / (processed - x));

            // A sample counts as dry only when both channels equal the input exactly, and the
            // search runs only while bypass is on.
            if (block >= 4 && block < 10 && exactlyDryFrom < 0 && y == x && a.getSample (1, i) == input.getSample (1, i))
                exactlyDryFrom = n - 4 * 512;
            if (block >= 10 && exactlyProcessedFrom < 0 && y == processed)
                exactlyProcessedFrom = n - 10 * 512;
        }
    }

    // The dry signal is reached after 960 samples (20 ms), and the processed one
    // again 960 samples after bypass is switched off; nothing is dropped or shifted.
    EXPECT_NEAR (exactlyDryFrom, 959, 2);
    // Offset 959 is the 960th sample after the switch, the first at which the fade has finished.
    EXPECT_NEAR (exactlyProcessedFrom, 959, 2);

    ASSERT_FALSE (gains.empty());
    // A linear fade over 960 samples has moved one step of 1/960 by the first measured samples, so
    // the gain there is about 0.99896.
    EXPECT_NEAR (gains.front(), 1.0f - 1.0f / 960.0f, 0.01f);

    // A sine of amplitude 0.5 at 997 Hz moves at most 0.066 per sample; a click would jump further.
    EXPECT_LT (largestStep, 0.15f);
}

TEST (Host, StateSavedByTheHostRestoresIntoAnotherInstance)
{
    auto source = createInstance();
    auto target = createInstance();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    // There are six values, leaving bypass at its default; the last, 1.0, puts Mode at its top
    // value.
    const float settings[] = { 0.8f, 0.1f, 0.3f, 0.55f, 0.25f, 1.0f };
    for (int i = 0; i < 6; ++i)
        source->getParameters()[i]->setValueNotifyingHost (settings[i]);

    // This runs the message loop so the plug-in can handle its own messages for the new values
    // before its state is read.
    pumpMessages (50);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    target->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (50);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (target->getParameters()[i]->getValue(), settings[i], 1e-6f) << i;
        // Equal texts show that the restored values land on the same displayed steps, not only on
        // close normalised numbers.
        EXPECT_EQ (target->getParameters()[i]->getCurrentValueAsText(), source->getParameters()[i]->getCurrentValueAsText());
    }
}
