/*
 * Opens a bundle in three steps (load, entry call and factory fetch) and stops at the first one
 * that fails, recording it in error.
 */
#include "PluginLibrary.h"

PluginLibrary::PluginLibrary (const std::string& bundlePath)
    : module (bundlePath), factory (nullptr)
{
    if (! module.isLoaded())
        error = "loading " + module.getBinaryPath() + " failed: " + module.getError();
    else if (! module.enter())
        error = "the entry function of " + module.getBinaryPath() + " failed";
    else if ((factory = Steinberg::IPtr<Steinberg::IPluginFactory> (module.getFactory(), false)) == nullptr)
        error = "GetPluginFactory gave no factory";
}

PluginLibrary::~PluginLibrary()
{
    // The factory goes before the exit function, which takes the module down.
    factory = nullptr;
}

std::unique_ptr<PluginInstance> PluginLibrary::createInstance()
{
    return std::make_unique<PluginInstance> (*factory, host);
}
