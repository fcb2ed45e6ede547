/*
 * Holds one block's parameter changes for the plug-in to read. The constructor adds each change
 * through addParameterData, which finds an existing queue for the id by linear search or appends a
 * new one. It then puts a single point at sample offset 0 into that queue. A repeated id therefore
 * gives one queue with several points, in the order given.
 */
#include "ParameterChanges.h"

#include "QueryInterface.h"

using namespace Steinberg;

ParameterChanges::ParameterChanges (const std::vector<Change>& changesAtBlockStart)
{
    for (const auto& [id, value] : changesAtBlockStart)
    {
        int32 index = 0;
        addParameterData (id, index)->addPoint (0, value, index);
    }
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** result)
{
    return queryHostInterface<Vst::IParameterChanges> (*this, iid, result);
}

uint32 PLUGIN_API ParameterChanges::addRef()   { return (uint32) ++references; }
uint32 PLUGIN_API ParameterChanges::release()  { return (uint32) --references; }

int32 PLUGIN_API ParameterChanges::getParameterCount() { return (int32) queues.size(); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // An index outside the queues gives nullptr rather than an error code.
    return index >= 0 && (size_t) index < queues.size() ? &queues[(size_t) index] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i].getParameterId() == id)
        {
            index = (int32) i;
            return &queues[i];
        }
    }

    index = (int32) queues.size();
    // index reports the new queue's position, which getParameterData then accepts.
    return &queues.emplace_back (id);
}

//==============================================================================
ParameterChanges::Queue::Queue (Vst::ParamID parameterId) : id (parameterId) {}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** result)
{
    return queryHostInterface<Vst::IParamValueQueue> (*this, iid, result);
}

uint32 PLUGIN_API ParameterChanges::Queue::addRef()   { return (uint32) ++references; }
uint32 PLUGIN_API ParameterChanges::Queue::release()  { return (uint32) --references; }

Vst::ParamID PLUGIN_API ParameterChanges::Queue::getParameterId()  { return id; }
int32 PLUGIN_API ParameterChanges::Queue::getPointCount()          { return (int32) points.size(); }

tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || (size_t) index >= points.size())
        return kInvalidArgument;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Points are appended in call order with no sorting by offset, and the returned index is their
    // position in that order.
    index = (int32) points.size();
    points.emplace_back (sampleOffset, value);
    return kResultOk;
}
