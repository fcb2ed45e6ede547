#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace host_support
{
/** The plug-in's editor as a host shows it: made by the instance and placed in a
    top-level window of the host's own, without a title bar. Taken down again in
    the host's order: out of the window, window hidden, editor deleted. */
class HostEditorWindow final
{
public:
    explicit HostEditorWindow (juce::AudioPluginInstance& instance);
    ~HostEditorWindow();

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    juce::ComponentPeer* getPeer() const { return window.getPeer(); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Lumetta", juce::Colours::black, 0, true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostEditorWindow)
};
} // namespace host_support
