#pragma once

#include <juce_core/juce_core.h>

// The SDK's headers shadow a member in one of their own helpers.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor")
#include <pluginterfaces/gui/iplugview.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <utility>
#include <vector>

struct _XDisplay;

/** The host's side of an editor on Linux: an X11 window to attach the view to,
    and the run loop through which the plug-in asks for its file descriptors
    and timers to be served. Like the framework's own hosting, it keeps no
    references to the handlers. */
class X11EditorFrame final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    X11EditorFrame();
    ~X11EditorFrame();

    bool hasWindow() const noexcept { return window != 0; }
    /** True while the view has a window of its own inside this one. */
    bool hasChildWindow() const;
    void* parentHandle() const noexcept { return reinterpret_cast<void*> ((uintptr_t) window); }

    /** Serves the registered handlers and timers for a while, as a host's run loop does. */
    void run (int milliseconds);

    /** Handlers and timers still registered: none should be once the view is gone. */
    size_t registrations() const noexcept { return fdHandlers.size() + timers.size(); }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override   { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override  { return (Steinberg::uint32) --references; }

private:
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        double interval, due;
    };

    using FdHandler = std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>;

    bool isRegistered (const FdHandler& entry) const;
    bool isRegistered (Steinberg::Linux::ITimerHandler* handler) const;
    void rescheduleTimer (Steinberg::Linux::ITimerHandler* handler, double now);

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    std::vector<FdHandler> fdHandlers;
    std::vector<Timer> timers;
    std::atomic<int> references { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (X11EditorFrame)
};
