// Proves that the audio path neither allocates, nor locks, nor calls the
// kernel. The test program replaces the allocator and the mutex functions with
// counting versions, and the audio thread runs under a seccomp filter that
// turns every system call into a signal that is recorded.
//
// Under AddressSanitizer the sanitizer's runtime owns the allocator, and a
// replaced malloc would hand it blocks it never made. There the allocations
// are counted by the runtime's own allocation hook instead, and system calls
// are not trapped: the runtime makes calls of its own on the watched thread
// (it maps and unmaps its shadow of the thread's stacks as the thread ends),
// which the filter would refuse. The plain build traps them.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
std::atomic<bool> watching { false };
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };
std::atomic<int> systemCalls { 0 };
std::atomic<int> lastSystemCall { -1 };

// Only the thread that sets this is watched; other threads may allocate freely.
thread_local bool isWatchedThread = false;

void noteAllocation() noexcept
{
    if (isWatchedThread && watching.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void noteLock() noexcept
{
    if (isWatchedThread && watching.load (std::memory_order_relaxed))
        locks.fetch_add (1, std::memory_order_relaxed);
}

template <typename Function>
Function nextSymbol (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
 #define LUMETTA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define LUMETTA_SANITIZER_ALLOCATOR 1
 #endif
#endif

#if LUMETTA_SANITIZER_ALLOCATOR
constexpr bool trapsSystemCalls = false;

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                           void (*) (const volatile void*));

namespace
{
// Installed before any test runs; every malloc, new and their relatives pass
// through it. The runtime takes the pair of hooks only.
const bool allocationHookInstalled = __sanitizer_install_malloc_and_free_hooks (
    [] (const volatile void*, size_t) { noteAllocation(); }, [] (const volatile void*) {}) != 0;
} // namespace

extern "C"
{
#else
constexpr bool trapsSystemCalls = true;

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}
#endif

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto next = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    noteLock();
    return next (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto next = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    noteLock();
    return next (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    static const auto next = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    noteLock();
    return next (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static const auto next = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    noteLock();
    return next (lock);
}
}

namespace
{
void onSystemCall (int, siginfo_t* info, void* context)
{
    if (watching.load (std::memory_order_relaxed))
    {
        systemCalls.fetch_add (1, std::memory_order_relaxed);
        lastSystemCall.store (info->si_syscall, std::memory_order_relaxed);
    }

    // The call was not made; report it as unsupported to the caller.
    static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// Every system call of the calling thread, but those that ending the thread
// needs, raises SIGSYS instead of reaching the kernel.
bool trapSystemCallsOfThisThread()
{
    const int allowed[] = { __NR_rt_sigreturn, __NR_exit, __NR_exit_group, __NR_madvise, __NR_munmap, __NR_rt_sigprocmask };
    std::vector<sock_filter> program;
    program.push_back (BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)));

    for (auto number : allowed)
    {
        program.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (unsigned) number, 0, 1));
        program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }

    program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP));

    const sock_fprog filter { (unsigned short) program.size(), program.data() };
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

struct AudioThreadReport
{
    bool filterInstalled = false;
    int allocations = 0, locks = 0, systemCalls = 0, lastSystemCall = -1;
};

// Runs `audio` on a thread of its own, watched, and reports what it did.
template <typename Audio>
AudioThreadReport runWatched (Audio&& audio)
{
    struct sigaction action {};
    action.sa_sigaction = onSystemCall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    sigaction (SIGSYS, &action, nullptr);

    allocations = locks = systemCalls = 0;
    AudioThreadReport report;

    std::thread thread ([&]
    {
        isWatchedThread = true;
        if (trapsSystemCalls)
            report.filterInstalled = trapSystemCallsOfThisThread();

        audio();
        isWatchedThread = false;
    });
    thread.join();

    report.allocations = allocations;
    report.locks = locks;
    report.systemCalls = systemCalls;
    report.lastSystemCall = lastSystemCall;
    return report;
}

struct Step
{
    int blockSize;
    bool bypassed;
};
} // namespace

TEST (RealtimeSafety, CountersSeeWhatTheyWatch)
{
    // The instruments themselves work: an allocation, a lock and a system call
    // made while watching are all seen.
    const auto report = runWatched ([]
    {
        watching = true;
        auto* p = static_cast<volatile char*> (malloc (16));
        free ((void*) p);
        std::mutex m;
        m.lock();
        m.unlock();
        syscall (SYS_getpid);
        watching = false;
    });

#if LUMETTA_SANITIZER_ALLOCATOR
    ASSERT_TRUE (allocationHookInstalled);
#endif
    ASSERT_TRUE (report.filterInstalled || ! trapsSystemCalls);
    EXPECT_GE (report.allocations, 1);
    EXPECT_GE (report.locks, 1);

    if (trapsSystemCalls)
    {
        EXPECT_GE (report.systemCalls, 1);
    }
}

TEST (RealtimeSafety, AudioPathNeitherAllocatesNorLocksNorCallsTheKernel)
{
    struct Setup
    {
        juce::AudioChannelSet input, output;
        double rate;
        int preparedBlock;
    };

    const Setup setups[] = {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 48000.0, 512 },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 44100.0, 128 },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 96000.0, 64 },
    };

    const char* ids[] = { "process", "locontour", "definition", "mix", "output", "mode" };

    for (const auto& setup : setups)
    {
        LumettaProcessor processor;
        prepare (processor, setup.rate, setup.preparedBlock, setup.input, setup.output);

        // Blocks from one sample up to four times the prepared size.
        const int longest = setup.preparedBlock * 4;
        auto signal = noise (2, longest, 17, 0.7f);
        juce::AudioBuffer<float> buffer (2, longest);
        juce::MidiBuffer midi;
        std::mt19937 random (3);

        const auto report = runWatched ([&]
        {
            for (int round = 0; round < 400; ++round)
            {
                // Parameter changes reach the engine between blocks, as the host's do.
                setParameter (processor, ids[round % 6], (float) (random() % 1000) / 999.0f);

                const Step step { 1 + (int) (random() % (unsigned) longest), round % 7 < 3 };
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, step.blockSize);

                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, signal, c, 0, step.blockSize);

                watching = true;

                if (step.bypassed)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);

                watching = false;
            }

            // A silent tail: decaying state must not reach the kernel either.
            buffer.clear();
            watching = true;
            for (int round = 0; round < 50; ++round)
                processor.processBlock (buffer, midi);
            watching = false;
        });

        ASSERT_TRUE (report.filterInstalled || ! trapsSystemCalls);
        EXPECT_EQ (report.allocations, 0) << setup.output.getDescription();
        EXPECT_EQ (report.locks, 0) << setup.output.getDescription();
        EXPECT_EQ (report.systemCalls, 0) << "last system call " << report.lastSystemCall;
    }
}
