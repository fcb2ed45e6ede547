#include "editor/LumettaEditor.h"
#include "editor/ResponseDisplay.h"
#include "processor/LumettaProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
/** A processor with a lift on its readouts and an editor on it, both alive
    for one benchmark inside a framework lifetime of their own. */
struct EditorFixture
{
    EditorFixture()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.liftDb.store (4.5f);
        processor.liftPeakDb.store (6.0f);
        processor.outputLevel.store (0.5f);
        editor.timerCallback();

        // The first paint makes the typefaces and fills the glyph cache; the
        // measured paints come after it.
        editor.createComponentSnapshot (editor.getLocalBounds());
    }

    /** The display the editor shows, found among its children. */
    juce::Component& findResponseDisplay()
    {
        for (auto* child : editor.getChildren())
            if (dynamic_cast<ResponseDisplay*> (child) != nullptr)
                return *child;

        return editor;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    LumettaProcessor processor;
    LumettaEditor editor { processor };
};

void paintIntoImage (juce::Component& component, benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true,
                       juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

// One repaint of the response display, both panels computed afresh (702 x 190).
void BM_ResponseDisplayPaint (benchmark::State& state)
{
    EditorFixture f;
    paintIntoImage (f.findResponseDisplay(), state);
}
BENCHMARK (BM_ResponseDisplayPaint)->Unit (benchmark::kMicrosecond);

// What one paint of the display computes, without drawing: the two tone
// sweeps (2 x 657 responses) and the delay sweep (329 group delays).
void BM_ResponseDisplayCurves (benchmark::State& state)
{
    EditorFixture f;
    auto& display = dynamic_cast<ResponseDisplay&> (f.findResponseDisplay());
    const juce::Rectangle<float> toneArea (36.0f, 8.0f, 656.0f, 112.0f);

    for (auto _ : state)
    {
        auto steady = display.buildResponsePath (toneArea, 48000.0, 0.25, 1.89, 1.0, 14.0);
        auto live = display.buildResponsePath (toneArea, 48000.0, 0.25, 4.5, 1.0, 14.0);
        auto delaySum = 0.0;

        for (int j = 0; j <= 656; j += 2)
            delaySum += ResponseDisplay::groupDelayMs (20.0 * std::pow (1000.0, j / 656.0), 1.0, 48000.0);

        benchmark::DoNotOptimize (steady);
        benchmark::DoNotOptimize (live);
        benchmark::DoNotOptimize (delaySum);
    }
}
BENCHMARK (BM_ResponseDisplayCurves)->Unit (benchmark::kMicrosecond);

// One full paint of the editor and all its children at 880 x 550.
void BM_EditorPaint (benchmark::State& state)
{
    EditorFixture f;
    paintIntoImage (f.editor, state);
}
BENCHMARK (BM_EditorPaint)->Unit (benchmark::kMicrosecond);
} // namespace
