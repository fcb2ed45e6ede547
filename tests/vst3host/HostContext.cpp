/*
 * Answers the plug-in's calls on the host side with fixed results. Queries resolve to the
 * application and component-handler interfaces through queryHostInterface, and the name is a
 * constant string. Instance creation is refused, and every edit and restart report is accepted
 * without being recorded.
 */
#include "HostContext.h"

#include "QueryInterface.h"
#include "TextConversion.h"

using namespace Steinberg;

tresult PLUGIN_API HostContext::queryInterface (const TUID iid, void** result)
{
    return queryHostInterface<Vst::IHostApplication, Vst::IComponentHandler> (*this, iid, result);
}

// The count only moves: reaching zero deletes nothing, since the host owns this object for the
// whole run.
uint32 PLUGIN_API HostContext::addRef()   { return (uint32) ++references; }
uint32 PLUGIN_API HostContext::release()  { return (uint32) --references; }

tresult PLUGIN_API HostContext::getName (Vst::String128 name)
{
    copyToString128 ("Lumetta test host", name);
    return kResultOk;
}

tresult PLUGIN_API HostContext::createInstance (TUID, TUID, void** result)
{
    // Component and controller are connected directly, so the plug-in needs
    // no host-made messages or attribute lists.
    *result = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API HostContext::beginEdit (Vst::ParamID)                      { return kResultOk; }
tresult PLUGIN_API HostContext::performEdit (Vst::ParamID, Vst::ParamValue)   { return kResultOk; }
tresult PLUGIN_API HostContext::endEdit (Vst::ParamID)                        { return kResultOk; }
tresult PLUGIN_API HostContext::restartComponent (int32)                      { return kResultOk; }
