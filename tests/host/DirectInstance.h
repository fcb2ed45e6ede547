#pragma once

#include "DirectModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor")
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <memory>

namespace host_support
{
/** One instance of the plug-in driven through the bare VST3 interfaces of a
    DirectModule: component and controller made from the factory and connected,
    stereo processing set up and active, and on request the editor view attached
    to an X11 window of its own, with a run loop that serves the plug-in's file
    descriptors and timers on the calling thread. The destructor takes it all
    down again in the order hosts use. */
class DirectInstance final
{
public:
    DirectInstance (DirectModule& module, double sampleRate, int blockSize);
    ~DirectInstance();

    bool isValid() const noexcept { return processor != nullptr && controller != nullptr; }

    /** Processes a stereo block in place; false when the plug-in refused it. */
    bool process (juce::AudioBuffer<float>& buffer);

    /** Opens the editor in a window of its own; false when it could not. */
    bool openEditor();

    /** True while the editor has a window of its own inside the host's window. */
    bool editorIsShowing() const;

    /** Closes the editor; false when the plug-in left handlers or timers registered
        with the run loop. */
    bool closeEditor();

    /** Serves the plug-in's events and timers for a while, as a host's run loop does. */
    void runEventLoop (int milliseconds);

    class HostContext;
    class EditorFrame;

private:
    std::unique_ptr<HostContext> host;
    std::unique_ptr<EditorFrame> frame;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    Steinberg::IPlugView* view = nullptr;
    bool componentInitialised = false, controllerInitialised = false, active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectInstance)
};
} // namespace host_support
