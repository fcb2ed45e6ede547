#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

/** A VST3 bundle's binary, loaded the way a host on this platform loads it:
    on Windows the DLL in Contents/x86_64-win with InitDll and ExitDll, on Linux
    the shared object in Contents/x86_64-linux with ModuleEntry and ModuleExit. */
class PluginModule final
{
public:
    explicit PluginModule (const std::string& bundlePath);
    ~PluginModule();

    bool isLoaded() const noexcept           { return handle != nullptr; }
    const std::string& getBinaryPath() const { return binaryPath; }
    const std::string& getError() const      { return error; }

    /** Whether the binary exports the named function. */
    bool exports (const char* functionName) const;

    /** The names of this platform's entry and exit functions. */
    static const char* const entryFunctionName;
    static const char* const exitFunctionName;

    /** Calls the module's entry function: InitDll or ModuleEntry. */
    bool enter();
    /** Calls the module's exit function: ExitDll or ModuleExit. */
    bool leave();

    /** The factory from GetPluginFactory, or null; the caller owns the reference it returns. */
    Steinberg::IPluginFactory* getFactory();

    /** Where the bundle keeps the binary for this platform. */
    static std::string binaryPathInBundle (std::string bundlePath);

   #if ! defined (_WIN32)
    /** True while the binary's image is mapped into this process. */
    static bool isMapped (const std::string& binaryPath);
   #endif

private:
    void* findFunction (const char* name) const;

    std::string binaryPath;
    std::string error;
    void* handle = nullptr;
    bool entered = false;

    PluginModule (const PluginModule&) = delete;
    PluginModule& operator= (const PluginModule&) = delete;
};
