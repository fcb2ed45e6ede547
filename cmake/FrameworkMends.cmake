# Framework sources compiled from copies with a few mends.
#
# Patching a copy at configure time, rather than keeping a copy in the tree,
# keeps everything else of the framework as the installed framework has it, on
# Linux and in the Windows build alike. Every mend replaces one exact piece of
# the framework's source: configuring stops when a piece is not found exactly
# once, so a framework that does these things otherwise is not built before
# someone has looked at it.

# Writes a generated file only when its text changed, so that configuring again
# rebuilds nothing.
function(lumetta_write_if_changed path text)
    file(WRITE "${path}.new" "${text}")
    file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
    file(REMOVE "${path}.new")
endfunction()

function(lumetta_mend text_variable original replacement)
    set(text "${${text_variable}}")
    string(FIND "${text}" "${original}" first)
    string(FIND "${text}" "${original}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "The framework's source no longer matches the piece that a mend replaces:\n${original}\n"
            "Check cmake/FrameworkMends.cmake against this framework version.")
    endif()

    string(REPLACE "${original}" "${replacement}" text "${text}")
    set(${text_variable} "${text}" PARENT_SCOPE)
endfunction()

# Points the quoted includes in text that name a file beside the original
# (in original_dir) at that file, so that the copy, written elsewhere, includes
# what the original includes. Includes found on the include path stay as they are.
function(lumetta_anchor_includes text_variable original_dir)
    set(text "${${text_variable}}")
    string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
    list(REMOVE_DUPLICATES includes)

    foreach(include IN LISTS includes)
        string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" included "${include}")

        if(NOT IS_ABSOLUTE "${included}" AND EXISTS "${original_dir}/${included}")
            string(REPLACE "${include}" "#include \"${original_dir}/${included}\"" text "${text}")
        endif()
    endforeach()

    set(${text_variable} "${text}" PARENT_SCOPE)
endfunction()

# The path of module_target's entry source entry_name, among its interface sources.
function(lumetta_module_entry module_target entry_name entry_variable)
    get_target_property(module_sources ${module_target} INTERFACE_SOURCES)

    set(entry "")
    foreach(source IN LISTS module_sources)
        get_filename_component(source_name "${source}" NAME)

        if(source_name STREQUAL entry_name)
            set(entry "${source}")
        endif()
    endforeach()

    if(NOT entry)
        message(FATAL_ERROR "${entry_name} was not found among ${module_target}'s sources")
    endif()

    set(${entry_variable} "${entry}" PARENT_SCOPE)
endfunction()

# Reads the file inner_path of the module whose entry source is entry_name.
function(lumetta_read_module_file text_variable module_target entry_name inner_path)
    lumetta_module_entry(${module_target} ${entry_name} entry)
    get_filename_component(module_dir "${entry}" DIRECTORY)
    file(READ "${module_dir}/${inner_path}" text)
    set(${text_variable} "${text}" PARENT_SCOPE)
endfunction()

# Compiles module_target's entry source (entry_name, among its interface sources)
# from a copy that includes mended_text in place of the file it includes as
# inner_path. Both copies lie in the build tree; configuring again follows
# changes of the originals.
function(lumetta_compile_mended module_target entry_name inner_path mended_text)
    get_target_property(module_sources ${module_target} INTERFACE_SOURCES)
    lumetta_module_entry(${module_target} ${entry_name} entry)
    get_filename_component(module_dir "${entry}" DIRECTORY)
    set(inner "${module_dir}/${inner_path}")
    get_filename_component(inner_dir "${inner}" DIRECTORY)
    set(copy_dir "${CMAKE_BINARY_DIR}/mended/${module_target}")

    set(text "${mended_text}")
    lumetta_anchor_includes(text "${inner_dir}")
    lumetta_write_if_changed("${copy_dir}/${inner_path}"
        "// Made by cmake/FrameworkMends.cmake from ${inner}: see there.\n${text}")

    file(READ "${entry}" entry_text)
    lumetta_mend(entry_text "#include \"${inner_path}\"" "#include \"${copy_dir}/${inner_path}\"")
    lumetta_anchor_includes(entry_text "${module_dir}")
    lumetta_write_if_changed("${copy_dir}/${entry_name}" "${entry_text}")

    list(FIND module_sources "${entry}" entry_index)
    list(REMOVE_AT module_sources ${entry_index})
    list(INSERT module_sources ${entry_index} "${copy_dir}/${entry_name}")
    set_target_properties(${module_target} PROPERTIES INTERFACE_SOURCES "${module_sources}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${inner}" "${entry}")
endfunction()

# The framework's VST3 client, mended where a host's input first arrives; the
# client offers no hook before it reads it:
#  - setState: the client takes its private section off the end of the state
#    by the 64-bit size written there, without checking that the size fits, and
#    reads the section as a value tree that trusts every count in it; one
#    damaged byte in a project file makes it read outside the state. The mended
#    client first asks isReadableHostState (source/processor/StateChecks.h) and
#    leaves everything as it was when the state cannot be read.
#  - parameter values: a normalized value from the host that is not a number is
#    stored as it is, by the edit controller's parameters and by the process
#    call's parameter changes, and the engine then computes with it. The mended
#    client counts it as 0, like any other value that is not a number, for every
#    parameter and the host bypass alike.
function(lumetta_use_mended_vst3_client)
    lumetta_read_module_file(text juce_audio_plugin_client_VST3 juce_audio_plugin_client_VST3.cpp VST3/juce_VST3_Wrapper.cpp)
    lumetta_mend(text
"    void setStateInformation (const void* data, int sizeAsInt)
    {
        bool unusedState = false;"
"    void setStateInformation (const void* data, int sizeAsInt)
    {
        if (! ::isReadableHostState (data, sizeAsInt))
            return;

        bool unusedState = false;")

    lumetta_mend(text
"static void setValueAndNotifyIfChanged (AudioProcessorParameter& param, float newValue)
{
    if (param.getValue() == newValue)"
"static void setValueAndNotifyIfChanged (AudioProcessorParameter& param, float newValue)
{
    newValue = std::isnan (newValue) ? 0.0f : jlimit (0.0f, 1.0f, newValue);

    if (param.getValue() == newValue)")

    lumetta_mend(text
"        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);"
"        bool setNormalized (Vst::ParamValue v) override
        {
            v = std::isnan (v) ? 0.0 : jlimit (0.0, 1.0, v);")

    lumetta_compile_mended(juce_audio_plugin_client_VST3 juce_audio_plugin_client_VST3.cpp VST3/juce_VST3_Wrapper.cpp
        "bool isReadableHostState (const void* data, int sizeInBytes);\n\n${text}")
endfunction()

# The framework's Linux windows, mended to rest while they have nothing to show.
# Each window's peer runs a timer at the display's refresh rate (100 Hz where
# the display names none) that dispatches the repaints asked for since its last
# tick; it runs for as long as the window exists, so an editor that shows
# nothing new, or that shows its new pixels itself at once, still wakes its host
# a hundred times a second. The mended peer lets that timer rest whenever no
# repaint is waiting and no vertical-blank listener is attached, and wakes it
# when a repaint request is still waiting after the message that made it, so
# repaints go out as before (a frame is flushed to the X server as soon as it
# is sent, rather than at the next tick). While resting,
# the timer still ticks once a second: it lets the peer's image go as the
# framework does (3 s after its last paint), takes in the X server's word on
# frames sent meanwhile, and finds vertical-blank listeners that came in (the
# framework gives the peer no word of them).
function(lumetta_use_mended_window_repaints)
    lumetta_read_module_file(text juce_gui_basics juce_gui_basics.cpp native/juce_linux_Windowing.cpp)

    lumetta_mend(text
"    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }

    void performAnyPendingRepaintsNow() override
    {
        if (repainter != nullptr)
            repainter->performAnyPendingRepaintsNow();
    }"
"    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        // Looked at once the current message is done: a component that shows
        // its pixels at once (performAnyPendingRepaintsNow) leaves nothing to
        // wake the timer for.
        if (vBlankTimerResting)
            vBlankTimerWaker.triggerAsyncUpdate();
    }

    void performAnyPendingRepaintsNow() override
    {
        if (repainter != nullptr)
        {
            XWindowSystem::getInstance()->processPendingPaintsForWindow (windowH);
            repainter->performAnyPendingRepaintsNow();
        }

        restVBlankTimerWhileIdle();
    }")

    # A frame sent to the X server waits in the connection's buffer until
    # something flushes it, which the running timer's next tick did.
    lumetta_mend(text
"                for (auto& i : originalRepaintRegion)
                   XWindowSystem::getInstance()->blitToWindow (peer.windowH, image, i, totalArea);
            }"
"                for (auto& i : originalRepaintRegion)
                   XWindowSystem::getInstance()->blitToWindow (peer.windowH, image, i, totalArea);

                XWindowSystemUtilities::ScopedXLock xLock;
                X11Symbols::getInstance()->xFlush (XWindowSystem::getInstance()->getDisplay());
            }")

    lumetta_mend(text
"            else if (Time::getApproximateMillisecondCounter() > lastTimeImageUsed + 3000)
                image = Image();
        }"
"            else if (Time::getApproximateMillisecondCounter() > lastTimeImageUsed + 3000)
                image = Image();
        }

        bool hasRepaintsWaiting() const    { return ! regionsNeedingRepaint.isEmpty(); }")

    lumetta_mend(text
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }

    void updateVBlankTimer()
    {"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        restVBlankTimerWhileIdle();
    }

    void restVBlankTimerWhileIdle()
    {
        const auto idle = vBlankListeners.isEmpty() && (repainter == nullptr || ! repainter->hasRepaintsWaiting());

        if (idle == vBlankTimerResting)
            return;

        vBlankTimerResting = idle;

        if (vBlankTimerResting)
            vBlankManager.startTimer (1000);
        else
            updateVBlankTimer();
    }

    void updateVBlankTimer()
    {
        if (vBlankTimerResting)
            return;
")

    lumetta_mend(text
"    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };"
"    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };
    bool vBlankTimerResting = false;

    struct VBlankTimerWaker final : public AsyncUpdater
    {
        explicit VBlankTimerWaker (LinuxComponentPeer& p) : peer (p) {}
        ~VBlankTimerWaker() override    { cancelPendingUpdate(); }
        void handleAsyncUpdate() override    { peer.restVBlankTimerWhileIdle(); }
        LinuxComponentPeer& peer;
    };

    VBlankTimerWaker vBlankTimerWaker { *this };")

    lumetta_compile_mended(juce_gui_basics juce_gui_basics.cpp native/juce_linux_Windowing.cpp "${text}")
endfunction()

# The framework's timers on Linux, mended to wake the message thread directly.
# The framework runs every timer from a thread of its own that sleeps until the
# first timer is due, posts a message to the message thread, and sleeps again
# until the message thread has called the timers. Each tick of a 25 ms timer so
# wakes two threads three times, and on a virtual machine a thread's wake-up
# costs more than all an idle editor does in its tick. The mended timers keep
# their queue and its rules (countdowns in milliseconds, each period counted
# from the wake-up that called the timer, a wake-up at least every 100 ms) but
# arm a timer file descriptor that the message thread's event loop waits on
# with everything else, so a tick is one wake-up of one thread. In a VST3 host,
# the plug-in's event-loop descriptors go to the host's run loop, as the
# framework's message queue's do. Where no timer descriptor can be made, the
# framework's thread runs as before.
function(lumetta_use_mended_timers)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()

    lumetta_read_module_file(text juce_events juce_events.cpp timers/juce_Timer.cpp)

    lumetta_mend(text
"    ~TimerThread() override
    {
        cancelPendingUpdate();"
"    ~TimerThread() override
    {
        cancelPendingUpdate();

        if (wakeUpsRegistered)
            LinuxEventLoop::unregisterFdCallback (wakeUpFd);

        if (wakeUpFd >= 0)
            ::close (wakeUpFd);")

    lumetta_mend(text
"    void callTimersSynchronously()
    {
        if (! isThreadRunning())"
"    void callTimersSynchronously()
    {
        if (wakeUpFd >= 0)
        {
            if (! wakeUpsRegistered)
                triggerAsyncUpdate();

            callDueTimers();
            return;
        }

        if (! isThreadRunning())")

    lumetta_mend(text
"    static void add (Timer* tim) noexcept
    {
        if (instance == nullptr)
            instance = new TimerThread();

        instance->addTimer (tim);
    }"
"    static void add (Timer* tim) noexcept
    {
        if (instance == nullptr)
            instance = new TimerThread();

        instance->advanceClock();
        instance->addTimer (tim);
    }")

    lumetta_mend(text
"        if (instance != nullptr)
            instance->resetTimerCounter (tim);"
"        if (instance != nullptr)
        {
            instance->advanceClock();
            instance->resetTimerCounter (tim);
        }")

    lumetta_mend(text
"    WaitableEvent callbackArrived;
"
"    WaitableEvent callbackArrived;

    const int wakeUpFd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    bool wakeUpsRegistered = false;
    uint32 lastWakeUpTime = Time::getMillisecondCounter();
    bool wakeUpArmed = false;
    uint32 armedWakeUpTime = 0;

    // Takes the time since the last reckoning off every countdown (lock held).
    // The thread does this itself where there is no timer descriptor.
    void advanceClock()
    {
        if (wakeUpFd < 0)
            return;

        const auto now = Time::getMillisecondCounter();
        const auto elapsed = (int) (now >= lastWakeUpTime ? (now - lastWakeUpTime)
                                                          : (std::numeric_limits<uint32>::max() - (lastWakeUpTime - now)));
        lastWakeUpTime = now;
        getTimeUntilFirstTimer (elapsed);
    }

    // Hides Thread::notify: the queue changed (lock held), so the next wake-up
    // is set again. A timer of a tenth of a second or more may run up to a
    // quarter of its period late, so that the pointer pollers and the like
    // share the wake-ups of the timers that run often: the wake-up comes when
    // the last timer due before any timer's latest time is due.
    void notify()
    {
        if (wakeUpFd < 0)
        {
            Thread::notify();
            return;
        }

        advanceClock();

        auto latest = 100;

        for (const auto& t : timers)
            latest = jmin (latest, t.countdownMs + (t.timer->timerPeriodMs >= 100 ? t.timer->timerPeriodMs / 4 : 0));

        auto untilWakeUp = latest;

        if (! timers.empty() && timers.front().countdownMs <= latest)
            for (const auto& t : timers)
                if (t.countdownMs <= latest)
                    untilWakeUp = t.countdownMs;

        untilWakeUp = jmax (0, untilWakeUp);
        const auto wakeUpTime = lastWakeUpTime + (uint32) untilWakeUp;

        if (wakeUpArmed && wakeUpTime == armedWakeUpTime)
            return;

        itimerspec wakeUp {};
        wakeUp.it_value.tv_nsec = untilWakeUp > 0 ? untilWakeUp * 1000000L : 1L;
        ::timerfd_settime (wakeUpFd, 0, &wakeUp, nullptr);
        wakeUpArmed = true;
        armedWakeUpTime = wakeUpTime;
    }

    // Runs on the message thread when the descriptor fires.
    void callDueTimers()
    {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const auto bytesRead = ::read (wakeUpFd, &expirations, sizeof (expirations));

        {
            const LockType::ScopedLockType sl (lock);
            wakeUpArmed = false;
            advanceClock();
        }

        callTimers();

        const LockType::ScopedLockType sl (lock);
        notify();
    }
")

    lumetta_mend(text
"    void handleAsyncUpdate() override
    {
        startThread (Priority::high);
    }"
"    void handleAsyncUpdate() override
    {
        if (wakeUpFd < 0)
        {
            startThread (Priority::high);
            return;
        }

        if (! wakeUpsRegistered)
        {
            LinuxEventLoop::registerFdCallback (wakeUpFd, [this] (int) { callDueTimers(); });
            wakeUpsRegistered = true;
        }

        const LockType::ScopedLockType sl (lock);
        notify();
    }")

    lumetta_compile_mended(juce_events juce_events.cpp timers/juce_Timer.cpp "#include <sys/timerfd.h>\n\n${text}")
endfunction()
