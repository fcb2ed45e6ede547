/*
 * Loads and runs one plug-in from a factory the way a host does. The constructor finds the first
 * audio-effect class, creates and initialises the component and its controller, connects them both
 * ways and copies the component's state into the controller. Any failure stops construction and
 * records the first failed step in error. prepare sets stereo buses and starts processing, and
 * process wraps the caller's buffers and changes into ProcessData for each block. The destructor
 * undoes each finished step in reverse, so a partly built instance can still be destroyed.
 */
#include "PluginInstance.h"

#include "MemoryStream.h"
#include "TextConversion.h"

#include <cstring>
#include <utility>

using namespace Steinberg;

namespace
{
    template <typename Interface>
    IPtr<Interface> queryPluginInterface (FUnknown* object)
    {
        Interface* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
            return IPtr<Interface> (nullptr);

        // queryInterface hands back a reference already added, so the pointer takes it over
        // without adding another.
        return IPtr<Interface> (result, false);
    }

    template <typename Interface>
    IPtr<Interface> createFromFactory (IPluginFactory& factory, const TUID classId)
    {
        Interface* result = nullptr;

        if (factory.createInstance ((FIDString) classId, Interface::iid, (void**) &result) != kResultOk)
            return IPtr<Interface> (nullptr);

        return IPtr<Interface> (result, false);
    }

    /** A controller that reads its values from the component may answer
        "not implemented" and still have taken them. */
    bool acceptsComponentState (Vst::IEditController& controller, IBStream& state)
    {
        const auto result = controller.setComponentState (&state);
        return result == kResultOk || result == kNotImplemented;
    }
}

PluginInstance::PluginInstance (IPluginFactory& factory, HostContext& hostContext)
    : host (hostContext),
      component (nullptr), controller (nullptr), processor (nullptr),
      componentConnection (nullptr), controllerConnection (nullptr), view (nullptr)
{
    TUID componentClass {}, controllerClass {};
    bool componentClassFound = false;

    // Only the first class whose category is the audio effect class is used, and later ones are
    // ignored.
    for (int32 i = 0; i < factory.countClasses() && ! componentClassFound; ++i)
    {
        PClassInfo info {};

        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentClass, info.cid, sizeof (TUID));
            componentClassFound = true;
        }
    }

    if (! componentClassFound || ! createAndInitialise (factory, componentClass, component, componentInitialised, "audio module"))
    {
        fail ("creating the audio module");
        return;
    }

    if (component->getControllerClassId (controllerClass) != kResultOk)
    {
        fail ("asking for the controller class");
        return;
    }

    // createAndInitialise has already recorded its own error, so no second message is needed here.
    if (! createAndInitialise (factory, controllerClass, controller, controllerInitialised, "edit controller"))
        return;

    processor = queryPluginInterface<Vst::IAudioProcessor> (component);
    componentConnection = queryPluginInterface<Vst::IConnectionPoint> (component);
    controllerConnection = queryPluginInterface<Vst::IConnectionPoint> (controller);

    if (processor == nullptr || componentConnection == nullptr || controllerConnection == nullptr)
    {
        fail ("finding the processor and connection interfaces");
        return;
    }

    if (componentConnection->connect (controllerConnection) != kResultOk
        || controllerConnection->connect (componentConnection) != kResultOk)
    {
        fail ("connecting component and controller");
        return;
    }

    controller->setComponentHandler (&host);

    MemoryStream state;

    if (component->getState (&state) != kResultOk)
    {
        fail ("reading the component state");
        return;
    }

    // getState left the position at the end, and the controller must read the stream from the
    // start.
    state.rewind();

    if (! acceptsComponentState (*controller, state))
        fail ("giving the component state to the controller");
}

PluginInstance::~PluginInstance()
{
    closeEditor();
    // Processing and activation end before the component and controller are disconnected and
    // terminated.
    release();

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    componentConnection = nullptr;
    controllerConnection = nullptr;
    processor = nullptr;

    // The controller is terminated before the component, and only objects whose initialize
    // succeeded are terminated.
    if (controllerInitialised)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }

    if (componentInitialised)
        component->terminate();

    controller = nullptr;
    component = nullptr;
}

template <typename Interface>
bool PluginInstance::createAndInitialise (IPluginFactory& factory, const TUID classId, IPtr<Interface>& object,
                                          bool& initialised, const std::string& name)
{
    object = createFromFactory<Interface> (factory, classId);

    if (object == nullptr)
        return fail ("creating the " + name);

    initialised = object->initialize (host.asUnknown()) == kResultOk;
    // fail returns false, so this returns true only when initialize succeeded, and records the
    // error otherwise.
    return initialised || fail ("initialising the " + name);
}

bool PluginInstance::fail (const std::string& step)
{
    // Only the first failure is kept, so the message names the step that stopped construction
    // rather than a later one.
    if (error.empty())
        error = step + " failed";

    return false;
}

bool PluginInstance::prepare (double sampleRate, int maximumBlockSize)
{
    // An instance whose construction failed may lack its interfaces, so it refuses here before
    // using them.
    if (! error.empty())
        return false;

    Vst::SpeakerArrangement input = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement output = Vst::SpeakerArr::kStereo;

    if (processor->setBusArrangements (&input, 1, &output, 1) != kResultTrue)
        return fail ("setting stereo buses");

    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

    if (processor->canProcessSampleSize (Vst::kSample32) != kResultTrue || processor->setupProcessing (setup) != kResultOk)
        return fail ("setting up processing");

    if (component->setActive (true) != kResultOk)
        return fail ("activating");

    active = true;
    processor->setProcessing (true);
    return true;
}

void PluginInstance::release()
{
    if (! active)
        return;

    processor->setProcessing (false);
    component->setActive (false);
    active = false;
}

bool PluginInstance::process (const float* const* inputs, float* const* outputs, int numSamples,
                              const std::vector<ParameterChanges::Change>& changes)
{
    if (! active)
        return false;

    Vst::AudioBusBuffers inputBus;
    inputBus.numChannels = 2;
    // AudioBusBuffers takes non-const pointers, so the input channels are cast.
    inputBus.channelBuffers32 = const_cast<float**> (inputs);

    Vst::AudioBusBuffers outputBus;
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = const_cast<float**> (outputs);

    // The changes live on this stack frame, so they last only for this one process call.
    ParameterChanges inputChanges (changes);

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &inputChanges;

    return processor->process (data) == kResultOk;
}

std::vector<char> PluginInstance::saveState()
{
    MemoryStream stream;

    if (component->getState (&stream) != kResultOk)
        return {};

    return stream.getBytes();
}

bool PluginInstance::restoreState (const std::vector<char>& state)
{
    MemoryStream stream (state);

    if (component->setState (&stream) != kResultOk)
        return false;

    // The same bytes, read again from the start, bring the controller in line with the restored
    // component.
    stream.rewind();
    return acceptsComponentState (*controller, stream);
}

Vst::ParamID PluginInstance::parameterId (const std::string& title)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller->getParameterInfo (i, info) != kResultOk)
            continue;

        // The first parameter whose title matches exactly is taken, and if none matches,
        // kNoParamId comes back.
        if (toAscii (info.title) == title)
            return info.id;
    }

    return Vst::kNoParamId;
}

IPlugView* PluginInstance::createEditorView()
{
    // The view is made once and kept, and later calls return the same one until closeEditor drops
    // it.
    if (view == nullptr && controller != nullptr)
        view = IPtr<IPlugView> (controller->createView (Vst::ViewType::kEditor), false);

    return view;
}

bool PluginInstance::attachEditor (IPlugFrame& frame, void* parentWindow, FIDString platformType)
{
    // Attaching again while already attached succeeds without doing anything.
    if (viewAttached)
        return true;

    if (createEditorView() == nullptr)
        return false;

    if (view->isPlatformTypeSupported (platformType) == kResultTrue && view->setFrame (&frame) == kResultOk)
    {
        viewAttached = view->attached (parentWindow, platformType) == kResultOk;

        if (viewAttached)
            return true;
    }

    // Any failed step releases the view, so a later attempt creates a fresh one.
    closeEditor();
    return false;
}

void PluginInstance::closeEditor()
{
    if (view == nullptr)
        return;

    // removed is sent only to a view that was attached, and the flag is cleared before the call.
    if (std::exchange (viewAttached, false))
        view->removed();

    view->setFrame (nullptr);
    view = nullptr;
}
