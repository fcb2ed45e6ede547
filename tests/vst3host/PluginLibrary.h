#pragma once

#include "HostContext.h"
#include "PluginInstance.h"
#include "PluginModule.h"

#include <memory>
#include <string>

/** A bundle opened for use as a host opens it before making instances: the
    binary loaded, its entry function called and its factory taken, with the
    host context that its instances are given. The destructor releases the
    factory, calls the exit function and unloads the binary, in that order. */
class PluginLibrary final
{
public:
    explicit PluginLibrary (const std::string& bundlePath);
    ~PluginLibrary();

    /** Empty when the factory is there; otherwise the step that failed. */
    const std::string& getError() const noexcept { return error; }
    const std::string& getBinaryPath() const     { return module.getBinaryPath(); }

    Steinberg::IPluginFactory& getFactory() noexcept { return *factory; }
    HostContext& getHost() noexcept                  { return host; }

    /** A new instance made from the factory; check its getError(). */
    std::unique_ptr<PluginInstance> createInstance();

private:
    PluginModule module;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    HostContext host;
    std::string error;

    PluginLibrary (const PluginLibrary&) = delete;
    PluginLibrary& operator= (const PluginLibrary&) = delete;
};
