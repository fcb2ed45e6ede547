#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
 #define LUMETTA_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define LUMETTA_TESTS_UNDER_ASAN 1
 #endif
#endif

#if LUMETTA_TESTS_UNDER_ASAN
 #include <sanitizer/allocator_interface.h>
#endif

namespace testing_support
{
/** Bytes of the heap in use by the whole process right now, for telling whether
    a long run gave back what it took. Under AddressSanitizer the heap belongs to
    the sanitizer, and only its own count means anything. */
inline size_t allocatedBytes()
{
#if LUMETTA_TESTS_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks from the arenas plus the large ones that malloc maps on its own.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

/** Whether allocatedBytes() counts only the blocks that the program holds.
    The C library keeps freed small blocks in a cache of each thread's for reuse
    and counts them as in use: tens of KB that come and go with which thread freed
    what last. The tunable glibc.malloc.tcache_count=0, which the test runs set,
    turns that cache off. */
inline bool countsOnlyHeldBytes()
{
#if LUMETTA_TESTS_UNDER_ASAN
    return true;
#else
    const char* const tunables = std::getenv ("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr (tunables, "glibc.malloc.tcache_count=0") != nullptr;
#endif
}

/** How far the heap grew between two readings (0 when it shrank). */
inline size_t growthBetween (size_t before, size_t after)
{
    return after > before ? after - before : 0;
}
} // namespace testing_support
