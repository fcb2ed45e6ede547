// A small VST3 host that loads Lumetta.vst3 through the VST3 interfaces alone
// and checks what a host sees: the module's entry and exit functions, the
// factory and its two classes, the buses, the seven parameters and their
// texts, processing, state, damaged states and parameter values that are not
// numbers. The same source is built for Windows (run under Wine) and for
// Linux, so that the Linux build renders the reference the Windows build is
// compared with.
//
//   LumettaVst3Host <bundle> [--checks] [--render FILE] [--compare FILE] [--editor CAPTURE.bmp]

#include "CheckList.h"
#include "HostContext.h"
#include "HostileInput.h"
#include "PluginInstance.h"
#include "PluginModule.h"
#include "RenderProgramme.h"
#include "TextConversion.h"

#if defined (_WIN32)
 #include "EditorWindow.h"
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;

namespace
{
   #if defined (_WIN32)
    // The label given to the check list in main, so that each report shows which build produced
    // it.
    const char* const platformName = "Windows";
   #else
    const char* const platformName = "Linux";
   #endif

    // The engine's own arithmetic is the same operation by operation on both
    // platforms, but its filter designs call each platform's maths library,
    // whose results can differ in the last bit of a double. The samples then
    // differ by a float step or two of a full-scale signal, never more.
    constexpr double maximumFullScaleSteps = 4.0;

    // Filled by parseOptions. An empty path means that action was not asked for, and checks stays
    // false unless --checks is given.
    struct Options
    {
        std::string bundle;
        bool checks = false;
        std::string editorCapturePath;
        std::string renderPath;
        std::string comparePath;
    };

    // The bundle must be the first argument, and each later argument must be a known flag. A path
    // flag must be followed by its path, which ++i consumes. Anything else returns false, and main
    // then prints the usage and exits with 2. For example, "host X.vst3 --render" fails because no
    // file follows --render. A repeated flag keeps the last path.
    bool parseOptions (int argc, char** argv, Options& options)
    {
        if (argc < 2)
            return false;

        options.bundle = argv[1];

        for (int i = 2; i < argc; ++i)
        {
            const std::string option = argv[i];

            if (option == "--checks")
                options.checks = true;
            else if (option == "--editor" && i + 1 < argc)
                options.editorCapturePath = argv[++i];
            else if (option == "--render" && i + 1 < argc)
                options.renderPath = argv[++i];
            else if (option == "--compare" && i + 1 < argc)
                options.comparePath = argv[++i];
            else
                return false;
        }

        return true;
    }

    // In the order the controller must report its parameters. checkParameters indexes this array
    // by parameter index, so entry 6 must be the bypass. checkValuesThatAreNotNumbers runs through
    // all seven titles.
    const char* const parameterTitles[] { "Process", "Lo Contour", "Definition", "Mix", "Output", "Mode", "Bypass" };

    std::string quoted (const std::string& text) { return "\"" + text + "\""; }

    // Returns the check's outcome. The actual text is shown in quotes, so an empty string or a
    // trailing space stays visible in the report.
    bool checkText (CheckList& checks, const std::string& what, const std::string& actual, const std::string& expected)
    {
        return checks.check (actual == expected, what + " is " + quoted (expected), "got " + quoted (actual));
    }

    //==============================================================================
    void checkFactory (CheckList& checks, IPluginFactory& factory)
    {
        // Zero-initialised, so fields that getFactoryInfo leaves unset read as empty strings in
        // the text checks below.
        PFactoryInfo info {};
        checks.check (factory.getFactoryInfo (&info) == kResultOk, "factory gives its info");
        checkText (checks, "factory vendor", info.vendor, "Fennick Audio");
        checkText (checks, "factory web address", info.url, "");
        checkText (checks, "factory e-mail", info.email, "");

        IPluginFactory2* factory2 = nullptr;

        // Only the second interface gives subcategories, vendor, version and SDK version. Without
        // it the class checks cannot run, so the function stops here.
        if (! checks.check (factory.queryInterface (IPluginFactory2::iid, (void**) &factory2) == kResultOk,
                            "factory has the second factory interface"))
            return;

        // Takes over the reference that queryInterface added (false means no further addRef), so
        // it is released when the function returns.
        const IPtr<IPluginFactory2> extendedFactory (factory2, false);
        const char* const categories[] { "Audio Module Class", "Component Controller Class" };

        // categories is indexed by class number below, so the loop runs only when there are
        // exactly two classes.
        if (! checks.check (factory.countClasses() == 2, "factory has two classes",
                            "got " + std::to_string (factory.countClasses())))
            return;

        for (int32 i = 0; i < 2; ++i)
        {
            PClassInfo2 classInfo {};
            const std::string prefix = "class " + std::to_string (i) + " ";

            checks.check (extendedFactory->getClassInfo2 (i, &classInfo) == kResultOk, prefix + "gives its info");
            checkText (checks, prefix + "category", classInfo.category, categories[i]);
            checkText (checks, prefix + "name", classInfo.name, "Lumetta");
            checkText (checks, prefix + "subcategories", classInfo.subCategories, "Fx|EQ");
            checkText (checks, prefix + "vendor", classInfo.vendor, "Fennick Audio");
            checkText (checks, prefix + "version", classInfo.version, "0.4.3");
            checkText (checks, prefix + "SDK version", classInfo.sdkVersion, "VST 3.8.0");
            checks.check (classInfo.classFlags == 0, prefix + "flags are 0", "got " + std::to_string (classInfo.classFlags));
            checks.check (classInfo.cardinality == PClassInfo::kManyInstances, prefix + "allows any number of instances");
        }
    }

    void checkBuses (CheckList& checks, Vst::IComponent& component)
    {
        // Both directions go through the same checks: one stereo audio bus named after its
        // direction, and no event bus.
        const std::pair<Vst::BusDirection, const char*> buses[] { { Vst::kInput, "Input" }, { Vst::kOutput, "Output" } };

        for (const auto& [direction, name] : buses)
        {
            Vst::BusInfo info {};
            checks.check (component.getBusCount (Vst::kAudio, direction) == 1, std::string ("one audio bus ") + name);
            checks.check (component.getBusInfo (Vst::kAudio, direction, 0, info) == kResultOk, std::string ("bus info ") + name);
            checkText (checks, std::string ("audio bus ") + name + " name", toAscii (info.name), name);
            checks.check (info.channelCount == 2, std::string ("audio bus ") + name + " is stereo by default");
            checks.check (component.getBusCount (Vst::kEvent, direction) == 0, std::string ("no event bus ") + name);
        }
    }

    void checkParameters (CheckList& checks, PluginInstance& instance)
    {
        auto& controller = instance.getController();
        const auto count = controller.getParameterCount();

        // Stops on a wrong count, so parameterTitles[i] is never read past its seven entries.
        if (! checks.check (count == 7, "seven parameters", "got " + std::to_string (count)))
            return;

        for (int32 i = 0; i < count; ++i)
        {
            Vst::ParameterInfo info {};
            // info starts zeroed, so a call that fills nothing shows up as an empty title in the
            // check below.
            controller.getParameterInfo (i, info);
            checkText (checks, "parameter " + std::to_string (i) + " title", toAscii (info.title), parameterTitles[i]);

            const bool isBypass = (info.flags & Vst::ParameterInfo::kIsBypass) != 0;
            // Only the seventh parameter may carry kIsBypass. The check fails both when another
            // parameter has the flag and when the seventh lacks it.
            checks.check (isBypass == (i == 6), "parameter " + std::to_string (i) + (i == 6 ? " is" : " is not") + " the host bypass");
        }

        // Normalised values and the text expected for each. Output maps the normalised value v to
        // 30v − 18 dB, so 0.4 gives 12 − 18 = −6.0 dB and 1.0 gives +12.0 dB. Mode 0 and 1 are its
        // two named choices.
        const std::tuple<const char*, double, const char*> texts[] {
            { "Process", 0.35, "35%" },
            { "Definition", 1.0, "100%" },
            { "Output", 0.4, "-6.0 dB" },
            { "Output", 1.0, "+12.0 dB" },
            { "Mode", 0.0, "Track" },
            { "Mode", 1.0, "Bus" },
        };

        for (const auto& [title, value, expected] : texts)
        {
            Vst::String128 text {};
            controller.getParamStringByValue (instance.parameterId (title), value, text);
            checkText (checks, std::string (title) + " at " + std::to_string (value) + " reads", toAscii (text), expected);
        }
    }

    /** Returns the state that it saved. */
    std::vector<char> checkState (CheckList& checks, IPluginFactory& factory, HostContext& host)
    {
        const std::vector<std::pair<const char*, double>> settings {
            { "Process", 0.8 }, { "Lo Contour", 0.6 }, { "Definition", 0.4 }, { "Mix", 0.7 },
            { "Output", 0.9 }, { "Mode", 1.0 }, { "Bypass", 1.0 },
        };

        std::vector<char> state;

        {
            // The source lives only inside this block. The restore below therefore runs on a
            // separate instance after the source is gone, and can take its settings only from the
            // saved bytes.
            PluginInstance source (factory, host);
            std::vector<ParameterChanges::Change> changes;

            for (const auto& [title, value] : settings)
                changes.emplace_back (source.parameterId (title), value);

            // The settings reach the engine through a processing call on silent input, as a host's
            // automation does, rather than through the controller alone.
            std::vector<float> silence (256);
            const float* inputs[] { silence.data(), silence.data() };
            std::vector<float> left (256), right (256);
            float* outputs[] { left.data(), right.data() };

            checks.check (source.prepare (48000.0, 256) && source.process (inputs, outputs, 256, changes),
                          "state source processes a block with new settings");
            // Processing is ended before the state is saved; the bytes are copied out before the
            // instance is destroyed.
            source.release();
            state = source.saveState();
        }

        // The bytes are viewed as text only to test the header and to search for the root tag.
        // std::string keeps any zero bytes inside the state.
        const std::string text (state.begin(), state.end());
        // compare from position 0 never throws: a state shorter than four bytes simply fails this
        // check.
        checks.check (text.compare (0, 4, "VC2!") == 0, "state is in the binary XML container");
        checks.check (text.find ("<Lumetta") != std::string::npos, "state's XML root tag is Lumetta");

        PluginInstance restored (factory, host);
        checks.check (restored.restoreState (state), "a new instance takes the state");

        for (const auto& [title, value] : settings)
        {
            const auto actual = restored.getController().getParamNormalized (restored.parameterId (title));
            checks.check (std::abs (actual - value) < 1.0e-6, std::string ("restored ") + title,
                          "expected " + std::to_string (value) + ", got " + std::to_string (actual));
        }

        // Restoring and saving again must give the same bytes. checkDamagedStates depends on
        // saving being this repeatable when it compares saved states.
        checks.check (restored.saveState() == state, "the restored instance saves the same state");
        return state;
    }

    void checkDamagedStates (CheckList& checks, IPluginFactory& factory, HostContext& host, const std::vector<char>& good)
    {
        PluginInstance target (factory, host);
        // The fresh instance's own saved state is the baseline that every damaged stream must
        // leave unchanged.
        const auto before = target.saveState();

        for (const auto& [name, stream] : hostile_input::damagedStates (good))
        {
            // Resetting before each case stops a damaged stream that was partly applied from
            // carrying into the next case, so each failure names its own stream.
            target.restoreState (before);
            // The return value is ignored: rejecting the stream and accepting it without effect
            // both pass. Only the state saved afterwards counts.
            target.restoreState (stream);
            checks.check (target.saveState() == before, "a damaged state changes nothing: " + name);
        }
    }

    // Makes a new, freshly prepared instance for each title × value × route, 7 × values × 2 in
    // all. A value that spoils one engine therefore cannot affect any later case.
    void checkValuesThatAreNotNumbers (CheckList& checks, IPluginFactory& factory, HostContext& host)
    {
        for (const auto* title : parameterTitles)
            for (const auto& [name, value] : hostile_input::valuesThatAreNotNumbers)
                for (const bool withTheAudio : { false, true })
                {
                    PluginInstance instance (factory, host);
                    const auto row = std::string (title) + " at " + name + (withTheAudio ? " with the audio" : " to the controller");

                    // An instance that cannot be prepared is reported and its row is skipped,
                    // since sending it a value would test nothing.
                    if (! checks.check (instance.prepare (48000.0, 256), row + ": the instance is set up", instance.getError()))
                        continue;

                    const auto outcome = hostile_input::sendValue (instance, instance.parameterId (title), value, withTheAudio, 256);
                    // A pass needs every output sample finite and a peak above 0.01, so the value
                    // neither broke nor silenced the audio. The normalised value read back must
                    // also lie within 0..1.
                    checks.check (outcome.allFinite && outcome.peak > 0.01f && outcome.readBack >= 0.0 && outcome.readBack <= 1.0,
                                  row + ": the output stays finite and audible, the value reads back within 0..1",
                                  "finite " + std::to_string (outcome.allFinite) + ", peak " + std::to_string (outcome.peak)
                                      + ", reads back " + std::to_string (outcome.readBack));
                }
    }

    void checkRender (CheckList& checks, IPluginFactory& factory, HostContext& host, const Options& options)
    {
        PluginInstance instance (factory, host);
        // renderProgramme returns an empty vector when prepare or process fails, so empty means
        // failure, and the instance's error says why.
        const auto rendered = renderProgramme (instance);

        if (! checks.check (! rendered.empty(), "renders the programme", instance.getError()))
            return;

        // Comparing the render with itself gives its finiteness and its peak without needing a
        // reference file.
        const auto self = compareRenders (rendered, rendered);
        checks.check (self.allFinite, "every rendered sample is finite");
        checks.check (self.peakLevel > 0.1f, "the render is not silent");

        if (! options.renderPath.empty())
            checks.check (writeRender (options.renderPath, rendered), "writes the render to " + options.renderPath);

        if (options.comparePath.empty())
            return;

        // A missing or shorter file gives fewer samples, and the length check below reports that.
        const auto reference = readRender (options.comparePath);
        const auto comparison = compareRenders (reference, rendered);

        // snprintf cuts off anything longer than the 200-byte buffer instead of writing past it.
        char summary[200];
        std::snprintf (summary, sizeof (summary),
                       "compared %zu samples: %zu differ, by at most %.3g (%.2f float steps at full scale), first at sample %zu",
                       comparison.numSamples, comparison.numDiffering, (double) comparison.maxAbsoluteDifference,
                       comparison.maxFullScaleSteps, comparison.firstDifference);
        checks.note (summary);
        checks.check (comparison.sameLength && comparison.numSamples > 0, "render has the reference's length",
                      std::to_string (reference.size()) + " reference samples, " + std::to_string (rendered.size()) + " rendered");
        checks.check (comparison.allFinite, "reference and render are finite");
        // The limit allows the last-bit differences between the platforms' maths libraries,
        // measured in steps at full scale.
        checks.check (comparison.maxFullScaleSteps <= maximumFullScaleSteps,
                      "render matches the reference within " + std::to_string ((int) maximumFullScaleSteps) + " float steps at full scale",
                      std::to_string (comparison.maxFullScaleSteps) + " steps");
    }
}

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s <bundle> [--checks] [--render FILE] [--compare FILE] [--editor CAPTURE.bmp]\n", argv[0]);
        return 2;
    }

    // The check list collects results from every stage, and finish() at each exit turns them into
    // the exit code: 0 when everything passed, 1 otherwise.
    CheckList checks (platformName);
    HostContext host;

    {
        // Everything obtained from the plug-in lives inside this block, so the factory and all
        // instances are gone before leave() is called below.
        PluginModule module (options.bundle);

        // Nothing else can run without a loaded binary, so the report is finished at once.
        if (! checks.check (module.isLoaded(), "loads " + module.getBinaryPath(), module.getError()))
            return checks.finish() ? 0 : 1;

        for (const char* name : { PluginModule::entryFunctionName, PluginModule::exitFunctionName, "GetPluginFactory" })
            checks.check (module.exports (name), std::string ("exports ") + name);

        // A false result is reported, but the run goes on so that the remaining checks still
        // produce results.
        checks.check (module.enter(), std::string (PluginModule::entryFunctionName) + " returns true");

        {
            // Takes over getFactory's reference. The inner block makes sure the factory is
            // released before leave().
            const IPtr<IPluginFactory> factory (module.getFactory(), false);

            if (checks.check (factory != nullptr, "GetPluginFactory gives a factory"))
            {
                if (options.checks)
                {
                    checkFactory (checks, *factory);

                    // This instance serves only the bus and parameter checks; the later checks
                    // each make their own instances.
                    PluginInstance instance (*factory, host);

                    if (checks.check (instance.getError().empty(), "makes and connects component and controller", instance.getError()))
                    {
                        checkBuses (checks, instance.getComponent());
                        checkParameters (checks, instance);
                    }

                    // checkState must run first, since the state it saves is the valid stream that
                    // the damaged states are made from.
                    checkDamagedStates (checks, *factory, host, checkState (checks, *factory, host));
                    checkValuesThatAreNotNumbers (checks, *factory, host);
                }

                // Rendering and comparing run whether or not --checks was given.
                if (! options.renderPath.empty() || ! options.comparePath.empty())
                    checkRender (checks, *factory, host, options);

               #if defined (_WIN32)
                if (! options.editorCapturePath.empty())
                    checkEditor (checks, *factory, host, options.editorCapturePath);
               #endif
            }
        }

        // Called after every plug-in object has been released, and reported like any other check.
        checks.check (module.leave(), std::string (PluginModule::exitFunctionName) + " returns true");
    }

    return checks.finish() ? 0 : 1;
}
