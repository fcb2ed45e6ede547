#pragma once

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <atomic>

/** The host side that the plug-in talks to: the application object that its
    classes are initialised with, and the handler that its edit controller
    reports parameter edits and restarts to. The host owns it for the whole
    run, so releasing it never deletes it. */
class HostContext final : public Steinberg::Vst::IHostApplication,
                          public Steinberg::Vst::IComponentHandler
{
public:
    HostContext() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** result) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID classId, Steinberg::TUID interfaceId, void** result) override;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    /** What initialize() is given: the application interface as its FUnknown. */
    Steinberg::FUnknown* asUnknown() noexcept { return static_cast<Steinberg::Vst::IHostApplication*> (this); }

private:
    std::atomic<int> references { 1 };

    HostContext (const HostContext&) = delete;
    HostContext& operator= (const HostContext&) = delete;
};
