#pragma once

#include <juce_core/juce_core.h>

// The SDK's headers shadow a member in one of their own helpers.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace host_support
{
/** The plug-in's library, loaded straight through its exports the way a host that
    loads and unloads modules itself does: dlopen, ModuleEntry and GetPluginFactory
    on the way in; the factory released, ModuleExit and dlclose on the way out.
    (The framework's own hosting keeps every module it opened until the process
    ends, so it cannot show an unload.) */
class DirectModule final
{
public:
    explicit DirectModule (const juce::File& library);
    ~DirectModule();

    bool isOpen() const noexcept { return factory != nullptr; }
    const juce::String& getError() const noexcept { return error; }
    Steinberg::IPluginFactory& getFactory() const noexcept { return *factory; }

    /** The identifier of the factory's first class in the category; false when there is none. */
    bool findClass (const char* category, Steinberg::TUID classId) const;

    /** True while the library's image is mapped into this process. */
    static bool isMapped (const juce::File& library);

    /** The library inside the built bundle. */
    static juce::File bundledLibrary();

private:
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectModule)
};
} // namespace host_support
