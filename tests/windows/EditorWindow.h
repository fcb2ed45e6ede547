#pragma once

#include "CheckList.h"
#include "HostContext.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

/** The host's window that a plug-in view is attached to: a borderless
    top-level window at the top left of the screen whose client area the view
    fills, and the frame through which the view asks to be resized. Painted in
    magenta until the view covers it. */
class EditorWindow final : public Steinberg::IPlugFrame
{
public:
    EditorWindow (int width, int height);
    ~EditorWindow();

    HWND getHandle() const noexcept { return window; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** result) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    /** Reads the window's area back from the screen as 0xAARRGGBB pixels, row by row. */
    std::vector<uint32_t> capture (int& width, int& height) const;

    static constexpr uint32_t backgroundColour = 0xffff00ff;

private:
    HWND window = nullptr;
    std::atomic<int> references { 1 };

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;
};

/** Dispatches the thread's window messages for about the given time, as a
    host's message loop does; the plug-in's timers and repaints run in it. */
void dispatchMessagesFor (int milliseconds);

/** Writes pixels as a 32-bit BMP file, to look at what the check saw. */
bool writeBitmap (const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

/** Opens the editor of a new instance in an EditorWindow and checks that it paints. */
void checkEditor (CheckList& checks, Steinberg::IPluginFactory& factory, HostContext& host, const std::string& capturePath);
