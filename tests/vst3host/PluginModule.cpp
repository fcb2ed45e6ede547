/*
 * Loads a bundle's binary for this platform with LoadLibrary or dlopen, and calls its exported
 * entry, exit and GetPluginFactory functions by name. The binary path is derived from the bundle
 * path at construction. A failed load leaves handle null with the reason in error, and every
 * lookup then yields null. The destructor calls the exit function only if enter succeeded, then
 * unloads.
 */
#include "PluginModule.h"

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace
{
   #if defined (_WIN32)
    const char* const binaryFolder = "/Contents/x86_64-win/";
    const char* const binarySuffix = ".vst3";
   #else
    const char* const binaryFolder = "/Contents/x86_64-linux/";
    const char* const binarySuffix = ".so";
   #endif
}

#if defined (_WIN32)
const char* const PluginModule::entryFunctionName = "InitDll";
const char* const PluginModule::exitFunctionName = "ExitDll";
#else
const char* const PluginModule::entryFunctionName = "ModuleEntry";
const char* const PluginModule::exitFunctionName = "ModuleExit";
#endif

std::string PluginModule::binaryPathInBundle (std::string bundlePath)
{
    // Trailing separators are dropped first, so "x/Foo.vst3/" and "x/Foo.vst3" give the same name.
    while (! bundlePath.empty() && (bundlePath.back() == '/' || bundlePath.back() == '\\'))
        bundlePath.pop_back();

    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so "Foo.vst3" gives name
    // "Foo" and, on Linux, "Foo.vst3/Contents/x86_64-linux/Foo.so".
    const auto nameStart = bundlePath.find_last_of ("/\\") + 1;
    auto name = bundlePath.substr (nameStart);

    if (const auto extension = name.rfind (".vst3"); extension != std::string::npos)
        name.erase (extension);

    return bundlePath + binaryFolder + name + binarySuffix;
}

PluginModule::PluginModule (const std::string& bundlePath)
    : binaryPath (binaryPathInBundle (bundlePath))
{
   #if defined (_WIN32)
    handle = (void*) LoadLibraryA (binaryPath.c_str());

    if (handle == nullptr)
        error = "LoadLibrary failed with error " + std::to_string (GetLastError());
   #else
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call.
    handle = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        error = dlerror();
   #endif
}

PluginModule::~PluginModule()
{
    if (handle == nullptr)
        return;

    if (entered)
        leave();

   #if defined (_WIN32)
    FreeLibrary ((HMODULE) handle);
   #else
    dlclose (handle);
   #endif
}

void* PluginModule::findFunction (const char* name) const
{
    if (handle == nullptr)
        return nullptr;

   #if defined (_WIN32)
    return (void*) GetProcAddress ((HMODULE) handle, name);
   #else
    return dlsym (handle, name);
   #endif
}

bool PluginModule::exports (const char* functionName) const
{
    return findFunction (functionName) != nullptr;
}

bool PluginModule::enter()
{
   #if defined (_WIN32)
    using EntryFunction = bool (*)();
    auto* entry = (EntryFunction) findFunction (entryFunctionName);
    entered = entry != nullptr && entry();
   #else
    using EntryFunction = bool (*) (void*);
    auto* entry = (EntryFunction) findFunction (entryFunctionName);
    // On Linux the entry function receives the library handle; entered stays false if it is absent
    // or returns false, and the destructor then skips the exit call.
    entered = entry != nullptr && entry (handle);
   #endif

    return entered;
}

bool PluginModule::leave()
{
    using ExitFunction = bool (*)();
    auto* exit = (ExitFunction) findFunction (exitFunctionName);
    const bool result = exit != nullptr && exit();
    // entered is cleared even when the exit call fails, so the destructor never calls it again.
    entered = false;
    return result;
}

Steinberg::IPluginFactory* PluginModule::getFactory()
{
    using FactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();
    auto* getPluginFactory = (FactoryFunction) findFunction ("GetPluginFactory");
    return getPluginFactory != nullptr ? getPluginFactory() : nullptr;
}

#if ! defined (_WIN32)
bool PluginModule::isMapped (const std::string& path)
{
    // RTLD_NOLOAD returns a handle only for an already loaded library; the probe's extra reference
    // is dropped at once.
    auto* probe = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);

    if (probe == nullptr)
        return false;

    dlclose (probe);
    return true;
}
#endif
