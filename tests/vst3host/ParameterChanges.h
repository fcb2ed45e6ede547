/*
 * Declares the parameter-changes object that PluginInstance::process builds for each block, and
 * its per-parameter Queue. Both keep a reference count but never delete themselves, so each lives
 * exactly as long as whatever holds it. Queues live inside the changes object, and copying of the
 * changes object is disabled.
 */
#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <deque>
#include <utility>
#include <vector>

/** The parameter changes that the host sends with one processing block: one
    queue per changed parameter, each with its points (sample offset, value). */
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    using Change = std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>;

    /** Each change becomes a queue with one point at the start of the block. */
    explicit ParameterChanges (const std::vector<Change>& changesAtBlockStart);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** result) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

    /* One parameter's queue holds its id and its points, which are read back by index through
       getPoint. */
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        explicit Queue (Steinberg::Vst::ParamID parameterId);

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** result) override;
        Steinberg::uint32 PLUGIN_API addRef() override;
        Steinberg::uint32 PLUGIN_API release() override;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

    private:
        Steinberg::Vst::ParamID id;
        /* Each pair is (sample offset, value), kept in the order addPoint received them. */
        std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
        std::atomic<int> references { 1 };
    };

private:
    /* A deque keeps earlier queues at their addresses when a new one is appended. Pointers handed
       out by addParameterData and getParameterData therefore stay valid while more queues are
       added. */
    std::deque<Queue> queues;
    std::atomic<int> references { 1 };

    ParameterChanges (const ParameterChanges&) = delete;
    ParameterChanges& operator= (const ParameterChanges&) = delete;
};
