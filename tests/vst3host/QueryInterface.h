#pragma once

#include <pluginterfaces/base/funknown.h>

/** queryInterface for a host object that implements one or more interfaces;
    the first also answers for FUnknown. */
template <typename First, typename... Others, typename Object>
Steinberg::tresult queryHostInterface (Object& object, const Steinberg::TUID iid, void** result)
{
    using Steinberg::FUnknownPrivate::iidEqual;

    *result = nullptr;

    if (iidEqual (iid, Steinberg::FUnknown::iid) || iidEqual (iid, First::iid))
        *result = static_cast<First*> (&object);
    else
        ((*result == nullptr && iidEqual (iid, Others::iid) ? (void) (*result = static_cast<Others*> (&object)) : (void) 0), ...);

    if (*result == nullptr)
        return Steinberg::kNoInterface;

    object.addRef();
    return Steinberg::kResultOk;
}
