// The framework's timers as this build compiles them on Linux: the message
// thread's event loop waits for the first timer due itself, so a tick wakes one
// thread once. These tests hold the timers to what their callers rely on.

#include "EditorTestSupport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Runs the message loop (waiting for messages) for a while. */
void runMessageLoopFor (double milliseconds)
{
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** Writes down when each of its callbacks ran, and on which thread. */
class RecordingTimer final : private juce::Timer
{
public:
    void start (int periodMs) { startTimer (periodMs); }
    ~RecordingTimer() override { stopTimer(); }

    std::vector<double> times;
    bool allOnMessageThread = true;

private:
    void timerCallback() override
    {
        times.push_back (nowMs());
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
};

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        names.push_back (name);
    }

    return names;
}
} // namespace

TEST (MessageThreadTimers, RunOnTheMessageThreadAtTheirPeriods)
{
    RecordingTimer animation, poller;
    const auto started = nowMs();
    animation.start (25);
    poller.start (123);
    runMessageLoopFor (800);

    for (const auto& name : threadNames())
        EXPECT_NE (name, "JUCE Timer") << "the framework's timer thread runs";

    // Loose lower bounds: a loaded machine delays callbacks.
    ASSERT_GE (animation.times.size(), 10u);
    ASSERT_GE (poller.times.size(), 2u);
    EXPECT_TRUE (animation.allOnMessageThread);
    EXPECT_TRUE (poller.allOnMessageThread);

    // A late callback shortens the wait for the next (each period counts from
    // when the timer was due), but a timer never ticks faster than its period
    // since it started; countdowns are whole milliseconds, so the time may come
    // out up to one short by the high-resolution clock.
    for (auto* timer : { &animation, &poller })
    {
        const auto period = timer == &animation ? 25.0 : 123.0;
        const auto ticks = timer->times.size();
        EXPECT_GE (timer->times.back() - started, (double) ticks * period - 1.5) << ticks << " ticks";
    }
}

TEST (MessageThreadTimers, SlowTimersShareTheWakeUpsOfFastOnes)
{
    RecordingTimer animation, poller, slowPoller;
    animation.start (25);
    poller.start (100);
    slowPoller.start (123);
    runMessageLoopFor (1000);

    ASSERT_GE (poller.times.size(), 3u);
    ASSERT_GE (slowPoller.times.size(), 3u);

    // Called in the same pass over the queue as an animation tick, so within
    // moments of one, and never later than a quarter of the period.
    const auto nearestTick = [&animation] (double time)
    {
        auto nearest = 1.0e9;

        for (auto tick : animation.times)
            nearest = std::min (nearest, std::abs (tick - time));

        return nearest;
    };

    for (auto* timer : { &poller, &slowPoller })
        for (auto time : timer->times)
            EXPECT_LT (nearestTick (time), 5.0);
}

TEST (MessageThreadTimers, ATimerStartedOnAnotherThreadRunsOnTheMessageThread)
{
    RecordingTimer timer;
    std::thread starter ([&timer] { timer.start (10); });
    starter.join();

    const auto end = nowMs() + 5000.0;

    while (timer.times.size() < 3 && nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue (false);

    EXPECT_GE (timer.times.size(), 3u);
    EXPECT_TRUE (timer.allOnMessageThread);
}

TEST (MessageThreadTimers, ADelayedCallAndATimerThatStopsItselfEachRunOnce)
{
    std::atomic<int> delayedCalls { 0 };
    juce::Timer::callAfterDelay (20, [&delayedCalls] { ++delayedCalls; });

    struct OneShot final : private juce::Timer
    {
        OneShot() { startTimer (15); }
        ~OneShot() override { stopTimer(); }
        void timerCallback() override
        {
            ++calls;
            stopTimer();
        }
        int calls = 0;
    } oneShot;

    runMessageLoopFor (300);
    EXPECT_EQ (delayedCalls.load(), 1);
    EXPECT_EQ (oneShot.calls, 1);
}
