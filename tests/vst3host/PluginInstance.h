#pragma once

#include "HostContext.h"
#include "ParameterChanges.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <string>
#include <vector>

/** One instance of the effect, set up as a VST3 host sets one up: the audio
    module and its edit controller made from the factory, initialised with the
    host context, connected to each other, and the controller given the
    component's state. */
class PluginInstance final
{
public:
    PluginInstance (Steinberg::IPluginFactory& factory, HostContext& host);
    ~PluginInstance();

    /** Empty when the instance was made; otherwise the step that failed. */
    const std::string& getError() const noexcept { return error; }

    /** Stereo in and out, 32-bit samples, then activation and processing on. */
    bool prepare (double sampleRate, int maximumBlockSize);
    void release();

    /** Processes one block in place of the outputs; the changes apply from its first sample. */
    bool process (const float* const* inputs, float* const* outputs, int numSamples,
                  const std::vector<ParameterChanges::Change>& changes = {});

    std::vector<char> saveState();
    /** Gives the state to the component and then, as hosts do, to the controller. */
    bool restoreState (const std::vector<char>& state);

    /** The id of the parameter with this title, or kNoParamId. */
    Steinberg::Vst::ParamID parameterId (const std::string& title);

    /** The controller's editor view, made on the first call; null when it makes none. */
    Steinberg::IPlugView* createEditorView();
    /** Makes the editor view when needed and attaches it to the host's window
        through the frame, which must outlive it. False when the view could not
        be made, does not take the platform's windows or was not attached; the
        view is then released. */
    bool attachEditor (Steinberg::IPlugFrame& frame, void* parentWindow, Steinberg::FIDString platformType);
    /** Removes the editor view from its window and releases it, if there is one. */
    void closeEditor();

    Steinberg::Vst::IComponent& getComponent()           { return *component; }
    Steinberg::Vst::IEditController& getController()     { return *controller; }

private:
    /** Makes one of the plug-in's classes and initialises it with the host context. */
    template <typename Interface>
    bool createAndInitialise (Steinberg::IPluginFactory& factory, const Steinberg::TUID classId,
                              Steinberg::IPtr<Interface>& object, bool& initialised, const std::string& name);
    bool fail (const std::string& step);

    HostContext& host;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection;
    Steinberg::IPtr<Steinberg::IPlugView> view;
    std::string error;
    bool componentInitialised = false;
    bool controllerInitialised = false;
    bool active = false;
    bool viewAttached = false;

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;
};
