/*
 * Creates the instance's editor for a host-side window and takes it down; the editor is owned
 * here, and the window only borrows it.
 */
#include "HostEditorWindow.h"

namespace host_support
{
HostEditorWindow::HostEditorWindow (juce::AudioPluginInstance& instance)
    : editor (instance.createEditorIfNeeded())
{
    if (editor == nullptr)
        return;

    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
}

HostEditorWindow::~HostEditorWindow()
{
    // The content is detached before the editor is deleted, so the window never points at a freed
    // component.
    window.clearContentComponent();
    window.setVisible (false);
    editor.reset();
}
} // namespace host_support
