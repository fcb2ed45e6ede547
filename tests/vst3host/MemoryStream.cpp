/*
 * Keeps the host's byte stream as a vector with one position shared by reading and writing. Read
 * and seek never move the position past the end, and write extends the vector when it runs past
 * the end. The reference count only counts, so the stream lives exactly as long as its owner.
 */
#include "MemoryStream.h"

#include "QueryInterface.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

MemoryStream::MemoryStream (std::vector<char> initialBytes)
    : bytes (std::move (initialBytes))
{
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** result)
{
    return queryHostInterface<IBStream> (*this, iid, result);
}

uint32 PLUGIN_API MemoryStream::addRef()   { return (uint32) ++references; }
uint32 PLUGIN_API MemoryStream::release()  { return (uint32) --references; }

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0)
        return kInvalidArgument;

    // The position never exceeds the size, so a short stream gives a short read. For example, with
    // 10 bytes, position 8 and 5 bytes requested, 2 bytes are read and the result is still
    // kResultOk.
    const auto count = std::min ((size_t) numBytes, bytes.size() - position);

    // An empty stream has no data pointer to copy from.
    if (count > 0)
        std::memcpy (buffer, bytes.data() + position, count);

    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = (int32) count;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;

    if (position + (size_t) numBytes > bytes.size())
        bytes.resize (position + (size_t) numBytes);

    if (numBytes > 0)
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
    position += (size_t) numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 offset, int32 mode, int64* result)
{
    int64 base = 0;

    if (mode == kIBSeekCur)
        base = (int64) position;
    else if (mode == kIBSeekEnd)
        base = (int64) bytes.size();
    else if (mode != kIBSeekSet)
        return kInvalidArgument;

    const auto target = base + offset;

    if (target < 0)
        return kInvalidArgument;

    // A target beyond the end is clamped to the end: on 10 bytes, seeking 5 past the end leaves
    // the position at 10.
    position = std::min ((size_t) target, bytes.size());

    if (result != nullptr)
        *result = (int64) position;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* result)
{
    if (result == nullptr)
        return kInvalidArgument;

    *result = (int64) position;
    return kResultOk;
}
