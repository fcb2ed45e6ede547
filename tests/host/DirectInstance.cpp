/*
 * Hosts one plug-in instance through raw VST3 interfaces. The constructor creates component and
 * controller from the module's factory, initialises both against a HostContext, connects their
 * connection points and activates 32-bit processing. Each step runs only when the earlier ones
 * succeeded, and pointers and flags record how far it got, so the destructor undoes just those
 * steps in reverse. openEditor makes an EditorFrame that owns an X11 window and serves as the
 * view's frame and run loop; runEventLoop then pumps that frame's timers and descriptors on the
 * caller's thread, and closeEditor reports whether the view left any of them registered.
 */
#include "DirectInstance.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor")
#include <pluginterfaces/vst/ivsthostapplication.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

namespace host_support
{
using namespace Steinberg;

namespace
{
/** queryInterface for a host object that implements two interfaces; the first
    also answers for FUnknown. */
template <typename First, typename Second, typename Object>
tresult queryEitherInterface (Object& object, const TUID iid, void** result, const TUID firstIid, const TUID secondIid)
{
    // FUnknown and the first interface resolve to the same First subobject; the casts matter
    // because with two interface bases the Second subobject can sit at a different address.
    if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, firstIid))
        *result = static_cast<First*> (&object);
    else if (FUnknownPrivate::iidEqual (iid, secondIid))
        *result = static_cast<Second*> (&object);
    else
    {
        *result = nullptr;
        // No reference is taken when the interface is not offered.
        return kNoInterface;
    }

    // Each successful query hands out a reference, which the caller is expected to release.
    object.addRef();
    return kResultOk;
}
} // namespace

//==============================================================================
/** What the plug-in sees of the host: its application interface (with no objects
    to lend) and the handler for edits from the editor, which it accepts. Owned by
    the instance, so the reference count is kept for the plug-in's sake only. */
class DirectInstance::HostContext final : public Vst::IHostApplication, public Vst::IComponentHandler
{
public:
    HostContext() = default;

    // Picks the IHostApplication base, since converting this directly to FUnknown would be
    // ambiguous between the two FUnknown bases.
    FUnknown* asUnknown() noexcept { return static_cast<Vst::IHostApplication*> (this); }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The array includes its terminating zero, so std::copy writes 19 characters plus the
        // terminator, 20 in all, well inside the 128 of String128.
        const char16_t hostName[] = u"Lumetta direct host";
        std::copy (std::begin (hostName), std::end (hostName), name);
        return kResultOk;
    }

    // There are no host objects to lend; the out pointer is cleared so the caller never reads an
    // unset value.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

    // Edits from the editor are acknowledged and dropped; nothing here passes them on to the
    // component.
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    // Restart requests are acknowledged without any action.
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        return queryEitherInterface<Vst::IHostApplication, Vst::IComponentHandler> (
            *this, iid, object, Vst::IHostApplication_iid, Vst::IComponentHandler_iid);
    }

    // Neither call frees the object when the count reaches zero; the returned count only reports.
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override { return (uint32) --references; }

private:
    // Starts at 1 for the owning unique_ptr.
    std::atomic<int> references { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostContext)
};

//==============================================================================
/** The editor's frame: an X11 window to attach to, and the run loop through which
    the plug-in asks for its file descriptors and timers to be served. Like the
    framework's own hosting, it keeps no references to the handlers. */
class DirectInstance::EditorFrame final : public IPlugFrame, public Linux::IRunLoop
{
public:
    // With no X server reachable, display stays null, every X call in the frame is skipped and
    // hasWindow reports false. XSync makes the server finish creating and mapping the 880 by 550
    // window before a view is attached to it.
    EditorFrame()
    {
        display = XOpenDisplay (nullptr);

        if (display != nullptr)
        {
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 20, 20, 880, 550, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);
        }
    }

    // Destroying the frame window also destroys any child window the plug-in left inside it.
    ~EditorFrame()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    // window stays 0 when no display could be opened.
    bool hasWindow() const noexcept { return window != 0; }

    // The plug-in's embedded window appears as a child of the frame window, so any child counts as
    // showing.
    bool hasChildWindow() const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        // XQueryTree returns zero on failure; on success the children list is freed whenever one
        // was allocated, even though only the count is used.
        if (display == nullptr || XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;

        if (children != nullptr)
            XFree (children);

        return count > 0;
    }

    // X11 embedding passes the window ID itself as the parent pointer, widened through uintptr_t.
    void* parentHandle() const noexcept { return reinterpret_cast<void*> ((uintptr_t) window); }

    // Runs on the calling thread until the deadline: each pass fires due timers, then waits on the
    // registered descriptors and calls the handlers of those that became readable, hung up or
    // failed.
    void run (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end; now = juce::Time::getMillisecondCounterHiRes())
        {
            // Callbacks may register or unregister handlers: work from copies and
            // call only those still registered.
            const auto dueTimers = timers;

            for (const auto& timer : dueTimers)
                if (timer.due <= now && isRegistered (timer.handler))
                {
                    // Rescheduled from now before the call, so a slow callback does not delay its
                    // next tick; a timer late by several intervals fires once, not once per missed
                    // interval.
                    rescheduleTimer (timer.handler, now);
                    timer.handler->onTimer();
                }

            // watched and descriptors stay aligned by index, which is how watched[i] finds the
            // handler for descriptors[i].
            const auto watched = fdHandlers;
            std::vector<pollfd> descriptors;

            for (const auto& entry : watched)
                descriptors.push_back ({ entry.second, POLLIN, 0 });

            // The wait is capped at 5 ms or the time left: with 3 ms left it is 3, with 40 ms left
            // it is 5; with no descriptors poll simply sleeps that long.
            poll (descriptors.data(), (nfds_t) descriptors.size(), (int) juce::jlimit (0.0, 5.0, end - now));

            // The exact handler and descriptor pair must still be registered, so a handler removed
            // by an earlier callback in the same pass is not called.
            for (size_t i = 0; i < descriptors.size(); ++i)
                if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (watched[i]))
                    watched[i].first->onFDIsSet (watched[i].second);
        }
    }

    //==============================================================================
    tresult PLUGIN_API resizeView (IPlugView* resizedView, ViewRect* newSize) override
    {
        // Both arguments are dereferenced below, so null ones are refused.
        if (resizedView == nullptr || newSize == nullptr)
            return kInvalidArgument;

        if (display != nullptr)
        {
            // jmax keeps each side at least 1 pixel, because X rejects a zero width or height.
            XResizeWindow (display, window, (unsigned) juce::jmax (1, newSize->getWidth()), (unsigned) juce::jmax (1, newSize->getHeight()));
            XSync (display, False);
        }

        // The frame window is resized first; the view's answer to its new size becomes the result.
        return resizedView->onSize (newSize);
    }

    // Duplicates are kept: a pair registered twice is served twice per readable pass and counts
    // twice in registrations.
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        fdHandlers.emplace_back (handler, fd);
        return kResultTrue;
    }

    // Removes every descriptor registered for the handler, and succeeds even when there was none.
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        fdHandlers.erase (std::remove_if (fdHandlers.begin(), fdHandlers.end(), [handler] (const auto& e) { return e.first == handler; }),
                          fdHandlers.end());
        return kResultTrue;
    }

    // A zero interval is refused; the first tick falls due one interval after registration.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        timers.push_back ({ handler, (double) milliseconds, juce::Time::getMillisecondCounterHiRes() + (double) milliseconds });
        return kResultTrue;
    }

    // Removes every timer registered for the handler, and succeeds even when there was none.
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        return queryEitherInterface<IPlugFrame, Linux::IRunLoop> (*this, iid, object, IPlugFrame_iid,
                                                                  Linux::IRunLoop_iid);
    }

    // As in HostContext, the count never frees the frame; DirectInstance owns it.
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override { return (uint32) --references; }

    /** Handlers and timers still registered when the frame goes: none should be. */
    size_t registrations() const noexcept { return fdHandlers.size() + timers.size(); }

private:
    // interval and due are in the millisecond counter's units; due is an absolute counter value.
    struct Timer
    {
        Linux::ITimerHandler* handler;
        double interval, due;
    };

    using FdHandler = std::pair<Linux::IEventHandler*, Linux::FileDescriptor>;

    // Handler and descriptor are compared together, so the same handler on another descriptor does
    // not count as this entry.
    bool isRegistered (const FdHandler& entry) const
    {
        return std::find (fdHandlers.begin(), fdHandlers.end(), entry) != fdHandlers.end();
    }

    bool isRegistered (Linux::ITimerHandler* handler) const
    {
        return std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; });
    }

    // Every timer of the handler is moved, even when it registered several.
    void rescheduleTimer (Linux::ITimerHandler* handler, double now)
    {
        for (auto& t : timers)
            if (t.handler == handler)
                t.due = now + t.interval;
    }

    // Null when no X server could be opened; window is then 0.
    Display* display = nullptr;
    ::Window window = 0;
    std::vector<FdHandler> fdHandlers;
    std::vector<Timer> timers;
    std::atomic<int> references { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorFrame)
};

//==============================================================================
DirectInstance::DirectInstance (DirectModule& module, double sampleRate, int blockSize)
    : host (std::make_unique<HostContext>())
{
    // Each failed stage returns early and leaves the later pointers null, which isValid and the
    // destructor rely on.
    auto& factory = module.getFactory();
    TUID componentId {}, controllerId {};

    if (! module.findClass (kVstAudioEffectClass, componentId)
        || factory.createInstance (componentId, Vst::IComponent_iid, (void**) &component) != kResultOk
        || component == nullptr)
        return;

    // Kept apart from the pointer because terminate is called only after a successful initialize.
    componentInitialised = component->initialize (host->asUnknown()) == kResultOk;

    // The processor is another interface of the same component object; its reference is released
    // separately in the destructor.
    if (! componentInitialised
        || component->queryInterface (Vst::IAudioProcessor_iid, (void**) &processor) != kResultOk
        || component->getControllerClassId (controllerId) != kResultOk
        || factory.createInstance (controllerId, Vst::IEditController_iid, (void**) &controller) != kResultOk
        || controller == nullptr)
        return;

    // Setup goes on even if the controller's initialize fails; only the later call to terminate
    // depends on this flag.
    controllerInitialised = controller->initialize (host->asUnknown()) == kResultOk;
    // host.get() converts to IComponentHandler here; the handler is cleared again before the
    // controller is terminated.
    controller->setComponentHandler (host.get());

    // Component and controller talk to each other directly, as in most hosts.
    component->queryInterface (Vst::IConnectionPoint_iid, (void**) &componentConnection);
    // Either query may fail; the two are connected, each to the other, only when both exist.
    controller->queryInterface (Vst::IConnectionPoint_iid, (void**) &controllerConnection);

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    // blockSize becomes the maximum samples per block, so blocks passed to process should not
    // exceed it.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };

    // active is set only when both calls succeed; setProcessing's own result is not checked.
    if (processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk)
    {
        active = true;
        processor->setProcessing (true);
    }
}

DirectInstance::~DirectInstance()
{
    // The editor goes first, while the controller that created the view is still alive.
    closeEditor();

    if (active)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    // Releases the references handed out by the connection queries in the constructor.
    for (auto* connection : { componentConnection, controllerConnection })
        if (connection != nullptr)
            connection->release();

    if (controller != nullptr)
    {
        // The handler is cleared before terminate so the controller keeps no pointer into the host
        // context.
        controller->setComponentHandler (nullptr);

        if (controllerInitialised)
            controller->terminate();

        controller->release();
    }

    // Released before the component is terminated, as it is another interface of that object.
    if (processor != nullptr)
        processor->release();

    if (component != nullptr)
    {
        if (componentInitialised)
            component->terminate();

        component->release();
    }
}

// Refuses unless processing is active and the buffer has exactly two channels. Only the audio
// fields of ProcessData are filled in; parameter changes, events and context keep its defaults.
bool DirectInstance::process (juce::AudioBuffer<float>& buffer)
{
    if (! active || buffer.getNumChannels() != 2)
        return false;

    juce::AudioBuffer<float> input;
    input.makeCopyOf (buffer);

    // Write pointers are used for the input too, because channelBuffers32 takes non-const channel
    // arrays.
    float* inputChannels[] = { input.getWritePointer (0), input.getWritePointer (1) };
    float* outputChannels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputChannels;
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputChannels;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = buffer.getNumSamples();
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    return processor->process (data) == kResultOk;
}

// Calling it again while a view is open just reports success.
bool DirectInstance::openEditor()
{
    if (view != nullptr)
        return true;

    // The view is assigned inside the condition; without a controller or a view, nothing is left
    // to undo.
    if (controller == nullptr || (view = controller->createView (Vst::ViewType::kEditor)) == nullptr)
        return false;

    // Each open gets a fresh frame and window.
    frame = std::make_unique<EditorFrame>();

    // The view must accept X11 embedding and take the frame before attached is tried; the plug-in
    // can reach the run loop by querying the frame for IRunLoop.
    if (frame->hasWindow() && view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultTrue
        && view->setFrame (frame.get()) == kResultOk)
    {
        if (view->attached (frame->parentHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk)
            return true;

        // Detaches the frame again when attaching failed, before the view is released.
        view->setFrame (nullptr);
    }

    // Every failure ends here, leaving view and frame as they were before the call.
    view->release();
    view = nullptr;
    frame.reset();
    return false;
}

bool DirectInstance::editorIsShowing() const
{
    // frame is non-null whenever view is, since openEditor and closeEditor set and clear them
    // together.
    return view != nullptr && frame->hasChildWindow();
}

// Returns true when nothing is open. The view is told it was removed, loses its frame and is
// released, in that order.
bool DirectInstance::closeEditor()
{
    if (view == nullptr)
        return true;

    view->removed();
    view->setFrame (nullptr);
    view->release();
    view = nullptr;

    // Must be read before the frame is destroyed along with its lists.
    const auto leftRegistered = frame->registrations() != 0;
    frame.reset();
    return ! leftRegistered;
}

// Without an editor it just sleeps, so callers can wait the same way either way.
void DirectInstance::runEventLoop (int milliseconds)
{
    if (frame != nullptr)
        frame->run (milliseconds);
    else
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
} // namespace host_support
