#include "BypassCrossfader.h"

void BypassCrossfader::prepare (double sampleRate, int blockSize)
{
    maxBlockSize = juce::jmax (1, blockSize);

    // Every chunk writes the dry samples it reads, so the contents need no clearing.
    dryBuffer.setSize (2, maxBlockSize, false, false, true);

    const auto fadeSamples = juce::roundToInt (sampleRate * 0.02);
    gainStep = 1.0f / (float) juce::jmax (1, fadeSamples);

    gain = targetGain;
    prepared = true;
}
