// Renders the editor offscreen and writes two pictures into a folder:
//   editor-default.png  the editor as it opens, with no audio
//   editor-lift.png     the editor while a drum loop runs through the effect
//
// Usage: LumettaScreenshot <output folder>

#include "editor/LumettaEditor.h"
#include "processor/LumettaProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include <cmath>
#include <iostream>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr int samplesPerTick = 1200; // the editor's 25 ms timer at 48 kHz

/** A plain drum loop at 120 BPM: kick on 1 and 3, snare on 2 and 4, closed
    hats on every eighth note. */
class DrumLoop final
{
public:
    float nextSample()
    {
        const auto eighth = (int) (sampleRate * 0.25);
        const auto step = position / eighth;
        const auto t = (double) (position % eighth) / sampleRate;
        ++position;

        const auto beatStep = step % 8;

        if (t == 0.0)
            kickPhase = 0.0;

        auto sample = 0.12 * std::exp (-t * 90.0) * noise (random); // hat

        if (beatStep == 0 || beatStep == 4) // kick: a falling sine
        {
            kickPhase += juce::MathConstants<double>::twoPi * (50.0 + 90.0 * std::exp (-t * 30.0)) / sampleRate;
            sample += 0.7 * std::exp (-t * 12.0) * std::sin (kickPhase);
        }
        else if (beatStep == 2 || beatStep == 6) // snare: a tone and a burst of noise
        {
            sample += std::exp (-t * 25.0) * (0.25 * std::sin (juce::MathConstants<double>::twoPi * 190.0 * t)
                                              + 0.45 * noise (random));
        }

        return (float) sample;
    }

private:
    long long position = 0;
    double kickPhase = 0.0;
    std::mt19937 random { 11 };
    std::uniform_real_distribution<double> noise { -1.0, 1.0 };
};

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    return juce::PNGImageFormat().writeImageToStream (image, stream);
}

juce::Image snapshot (juce::Component& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

/** The editor as it opens, after half a second with no audio. */
bool writeDefaultPicture (const juce::File& file)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    LumettaEditor editor (processor);

    for (int tick = 0; tick < 20; ++tick)
        editor.timerCallback();

    return writePng (snapshot (editor), file);
}

/** The editor during a drum loop, caught just after a snare hit, with the
    timer stepping once every 25 ms of audio. */
bool writeLiftPicture (const juce::File& file)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    LumettaEditor editor (processor);

    DrumLoop drums;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int samplesToTick = samplesPerTick;

    // 3.5 beats and 50 ms: the second snare has just hit.
    const auto totalSamples = (int) (sampleRate * (1.5 + 0.05));

    for (int done = 0; done < totalSamples; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = drums.nextSample();
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }

        processor.processBlock (buffer, midi);

        if ((samplesToTick -= blockSize) <= 0)
        {
            samplesToTick += samplesPerTick;
            editor.timerCallback();
        }
    }

    return writePng (snapshot (editor), file);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: LumettaScreenshot <output folder>\n";
        return 2;
    }

    // The pictures show the plain version label: the editor's update check is
    // pointed at a closed local port, which also keeps its settings file untouched.
    setenv ("WENDLE_UPDATE_URL", "http://127.0.0.1:1/", 1);

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "Cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto ok = writeDefaultPicture (folder.getChildFile ("editor-default.png"))
                 && writeLiftPicture (folder.getChildFile ("editor-lift.png"));

    if (! ok)
    {
        std::cerr << "Cannot write the pictures into " << folder.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
