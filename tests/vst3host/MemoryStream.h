#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <atomic>
#include <vector>

/** The stream that the host passes to the plug-in's state calls: a growable
    byte array with a read and write position, owned by the host. */
class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> initialBytes);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** result) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override;

    const std::vector<char>& getBytes() const noexcept { return bytes; }
    void rewind() noexcept { position = 0; }

private:
    std::vector<char> bytes;
    size_t position = 0;
    std::atomic<int> references { 1 };

    MemoryStream (const MemoryStream&) = delete;
    MemoryStream& operator= (const MemoryStream&) = delete;
};
