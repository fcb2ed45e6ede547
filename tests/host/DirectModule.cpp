/*
 * Loads the plug-in library with dlopen and walks it through its entry points, recording the first
 * failure as text in error. The destructor undoes only the steps that succeeded, in reverse order.
 */
#include "DirectModule.h"

#include "HostedPlugin.h"

#include <cstring>
#include <dlfcn.h>

namespace host_support
{
DirectModule::DirectModule (const juce::File& library)
{
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here; RTLD_LOCAL keeps
    // the library's symbols out of the global namespace.
    handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = Steinberg::IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));

    if (moduleEntry == nullptr || getFactory == nullptr)
    {
        error = "the library lacks ModuleEntry or GetPluginFactory";
        return;
    }

    // ModuleExit is called on the way out only when this succeeded.
    entered = moduleEntry (handle);

    if (! entered)
    {
        error = "ModuleEntry failed";
        return;
    }

    // The factory's reference is released in the destructor, before ModuleExit.
    factory = getFactory();

    if (factory == nullptr)
        error = "GetPluginFactory gave no factory";
}

DirectModule::~DirectModule()
{
    if (factory != nullptr)
        factory->release();

    if (entered)
        if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            moduleExit();

    if (handle != nullptr)
        dlclose (handle);
}

bool DirectModule::findClass (const char* category, Steinberg::TUID classId) const
{
    // Precondition: isOpen, since factory is dereferenced; classes are searched in index order and
    // the first match wins.
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;

        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
        {
            std::memcpy (classId, info.cid, sizeof (Steinberg::TUID));
            return true;
        }
    }

    return false;
}

bool DirectModule::isMapped (const juce::File& library)
{
    // RTLD_NOLOAD never loads anything; a successful probe adds a reference, which is dropped
    // again at once.
    auto* probe = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

    if (probe == nullptr)
        return false;

    dlclose (probe);
    return true;
}

juce::File DirectModule::bundledLibrary()
{
    return bundle().getChildFile ("Contents/x86_64-linux/Lumetta.so");
}
} // namespace host_support
