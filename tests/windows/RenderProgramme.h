#pragma once

#include "PluginInstance.h"

#include <string>
#include <vector>

/** Renders a fixed programme through a fresh, unprepared instance: at 48 kHz
    and then 44.1 kHz, a sequence of settings (defaults, then Process, Lo
    Contour, Definition, Mode, Mix, Output and the host bypass changed through
    the processing calls' parameter changes, then silence), in blocks of
    changing size. Returns the output as interleaved stereo floats, or nothing
    when a call fails. */
std::vector<float> renderProgramme (PluginInstance& instance);

/** How two renders of the programme differ, sample by sample. */
struct RenderComparison
{
    bool sameLength = false;
    bool allFinite = false;
    size_t numSamples = 0;
    size_t numDiffering = 0;
    size_t firstDifference = 0;
    /** The largest difference in float steps of the larger sample, or of 1.0
        for quieter samples: the precision of a full-scale signal. */
    double maxFullScaleSteps = 0.0;
    float maxAbsoluteDifference = 0.0f;
    float peakLevel = 0.0f;
};

RenderComparison compareRenders (const std::vector<float>& reference, const std::vector<float>& rendered);

bool writeRender (const std::string& path, const std::vector<float>& samples);
std::vector<float> readRender (const std::string& path);
