#pragma once

#include <pluginterfaces/vst/vsttypes.h>

#include <string>

/** The VST3 interfaces carry names as UTF-16; every text this host compares is ASCII. */
std::string toAscii (const Steinberg::Vst::TChar* text);
void copyToString128 (const std::string& text, Steinberg::Vst::String128 destination);
