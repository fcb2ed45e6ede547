/*
 * Answers queryInterface for a host object that implements one interface: FUnknown or that
 * interface hand out the object with a reference added; any other id clears the out pointer and
 * returns kNoInterface.
 */
#pragma once

#include <pluginterfaces/base/funknown.h>

/** queryInterface for a host object that implements one interface. */
template <typename Interface>
Steinberg::tresult queryHostInterface (Interface& object, const Steinberg::TUID iid, void** result)
{
    if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid)
        || Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid))
    {
        *result = &object;
        object.addRef();
        return Steinberg::kResultOk;
    }

    *result = nullptr;
    return Steinberg::kNoInterface;
}
