#pragma once

#include "wendle/VersionTag.h"

#include "editor/Knob.h"
#include "editor/LumettaEditor.h"
#include "editor/ResponseDisplay.h"
#include "editor/TextDrawing.h"
#include "processor/LumettaProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace juce
{
// The framework's message pump for one message, used to deliver the updates
// that other threads post to the message thread.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
/** Delivers every message that is already waiting on the message queue.
    Each pass serves every event source that is ready, so what was posted
    before the call has arrived after the first pass. A timer whose callback
    takes longer than its period (a slow sanitizer build painting a whole
    editor on each tick) is due again as soon as it returns, so the passes
    also stop after half a second. */
inline void deliverPendingMessages()
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 500.0;

    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true)
                    && juce::Time::getMillisecondCounterHiRes() < end;
         ++i)
    {
    }
}

//==============================================================================
/** A graphics context that draws nothing and writes down what was drawn, in
    device coordinates: every filled rectangle and path with its fill, and
    every glyph with its font, colour and origin (the point on its baseline
    where its advance starts). The embedded typefaces number their glyphs by
    character, so the glyphs spell out the texts drawn. */
class DrawRecorder final : public juce::LowLevelGraphicsContext
{
public:
    struct Fill
    {
        juce::Rectangle<float> bounds;
        juce::FillType fill;
        juce::Path path; // empty for a plain rectangle
    };

    struct Glyph
    {
        juce::juce_wchar character;
        juce::Point<float> origin;
        juce::Font font;
        juce::Colour colour;
    };

    std::vector<Fill> fills;
    std::vector<Glyph> glyphs;

    /** The glyphs of the first drawn text that spells text (blanks are not
        drawn, so they are left out of the comparison), on the given baseline
        if one is given. Empty when none does. */
    std::vector<Glyph> findText (const juce::String& text, std::optional<float> baseline = {}) const
    {
        const auto wanted = text.removeCharacters (" \n\t");

        for (size_t start = 0; start + (size_t) wanted.length() <= glyphs.size(); ++start)
        {
            bool matches = wanted.isNotEmpty() && (! baseline || glyphs[start].origin.y == *baseline);

            for (int i = 0; matches && i < wanted.length(); ++i)
            {
                const auto& glyph = glyphs[start + (size_t) i];
                const auto& first = glyphs[start];
                matches = glyph.character == wanted[i] && glyph.origin.y == first.origin.y && glyph.font == first.font;
            }

            if (matches)
                return { glyphs.begin() + (std::ptrdiff_t) start,
                         glyphs.begin() + (std::ptrdiff_t) (start + (size_t) wanted.length()) };
        }

        return {};
    }

    /** Every text drawn, as one string of its glyphs. */
    juce::String allText() const
    {
        juce::String text;

        for (auto& glyph : glyphs)
            text << juce::String::charToString (glyph.character);

        return text;
    }

    /** Fills whose bounds match within tolerance. */
    std::vector<Fill> fillsAt (juce::Rectangle<float> bounds, float tolerance = 0.01f) const
    {
        std::vector<Fill> result;

        for (auto& fill : fills)
            if (std::abs (fill.bounds.getX() - bounds.getX()) <= tolerance
                && std::abs (fill.bounds.getY() - bounds.getY()) <= tolerance
                && std::abs (fill.bounds.getWidth() - bounds.getWidth()) <= tolerance
                && std::abs (fill.bounds.getHeight() - bounds.getHeight()) <= tolerance)
                result.push_back (fill);

        return result;
    }

    /** Fills in exactly this colour. */
    std::vector<Fill> fillsInColour (juce::Colour colour) const
    {
        std::vector<Fill> result;

        for (auto& fill : fills)
            if (fill.fill.isColour() && fill.fill.colour == colour)
                result.push_back (fill);

        return result;
    }

    //==============================================================================
    bool isVectorDevice() const override { return true; }
    void setOrigin (juce::Point<int> origin) override { addTransform (juce::AffineTransform::translation (origin.toFloat())); }
    void addTransform (const juce::AffineTransform& t) override { state.transform = t.followedBy (state.transform); }
    float getPhysicalPixelScaleFactor() override { return 1.0f; }

    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { -100000, -100000, 200000, 200000 }; }
    bool isClipEmpty() const override { return false; }

    void saveState() override { stack.push_back (state); }
    void restoreState() override
    {
        if (! stack.empty())
        {
            state = stack.back();
            stack.pop_back();
        }
    }

    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType& fill) override { state.fill = fill; }
    void setOpacity (float opacity) override { state.fill.setOpacity (opacity); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>& r, bool) override { fillRect (r.toFloat()); }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        fills.push_back ({ r.transformedBy (state.transform), state.fill, {} });
    }

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (auto& r : list)
            fillRect (r);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        auto devicePath = path;
        devicePath.applyTransform (t.followedBy (state.transform));
        fills.push_back ({ devicePath.getBounds(), state.fill, devicePath });
    }

    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}

    void setFont (const juce::Font& font) override { state.font = font; }
    const juce::Font& getFont() override { return state.font; }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto origin = juce::Point<float>().transformedBy (t.followedBy (state.transform));
        glyphs.push_back ({ (juce::juce_wchar) glyphNumber, origin, state.font, state.fill.colour });
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
        juce::Font font;
    };

    State state;
    std::vector<State> stack;
};

/** Records one paint of a component and its children, as the framework paints them. */
inline void recordPaint (juce::Component& component, DrawRecorder& recorder)
{
    juce::Graphics g (recorder);
    component.paintEntireComponent (g, true);
}

//==============================================================================
/** Where a drawn text starts and ends: from the first glyph's origin to the
    end of the last glyph's advance, without the trailing tracking. */
struct TextExtent
{
    float left = 0.0f, right = 0.0f, baseline = 0.0f;
};

inline TextExtent extentOf (const std::vector<DrawRecorder::Glyph>& glyphs)
{
    if (glyphs.empty())
        return {};

    const auto& last = glyphs.back();
    const auto advance = last.font.getStringWidthFloat (juce::String::charToString (last.character))
                         - getTrailingTracking (last.font);
    return { glyphs.front().origin.x, last.origin.x + advance, glyphs.front().origin.y };
}

//==============================================================================
/** A processor with an editor on it, as a host opens one. */
struct EditorFixture
{
    template <typename ComponentType>
    std::vector<ComponentType*> childrenOfType()
    {
        std::vector<ComponentType*> result;

        for (auto* child : editor->getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                result.push_back (typed);

        return result;
    }

    Knob& knob (int index) { return *childrenOfType<Knob>().at ((size_t) index); }
    Knob& loContourKnob() { return knob (0); }
    Knob& processKnob() { return knob (1); }
    Knob& definitionKnob() { return knob (2); }
    Knob& mixKnob() { return knob (3); }
    Knob& outputKnob() { return knob (4); }

    juce::TextButton& button (const juce::String& name)
    {
        for (auto* button : childrenOfType<juce::TextButton>())
            if (button->getName() == name)
                return *button;

        throw std::runtime_error ("no such button");
    }

    juce::TextButton& trackButton() { return button ("Track"); }
    juce::TextButton& busButton() { return button ("Bus"); }
    ResponseDisplay& responseDisplay() { return *childrenOfType<ResponseDisplay>().at (0); }
    wendle::VersionTag& versionTag() { return *childrenOfType<wendle::VersionTag>().at (0); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }
    float rawValue (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    DrawRecorder record()
    {
        DrawRecorder recorder;
        recordPaint (*editor, recorder);
        return recorder;
    }

    LumettaProcessor processor;
    std::unique_ptr<LumettaEditor> editor { dynamic_cast<LumettaEditor*> (processor.createEditor()) };
};

//==============================================================================
/** A mouse event on a component, at a point in its own coordinates. */
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                                      juce::Point<float> downPosition, int clicks, bool dragged,
                                      juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                             clicks, dragged);
}

/** Presses the left button at from, drags to to and lets go. */
inline void dragOn (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    component.mouseDown (mouseEventOn (component, from, from, 1, false));
    component.mouseDrag (mouseEventOn (component, to, from, 1, true));
    component.mouseUp (mouseEventOn (component, to, from, 1, true, juce::ModifierKeys()));
}

//==============================================================================
/** Host-side record of parameter notifications. */
struct HostNotifications final : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.add ("value " + juce::String (index) + " " + juce::String (value, 3));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }

    juce::StringArray events;
};

//==============================================================================
/** Colour distance: the largest difference of the four channels. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

/** c1 over c0, as the renderer blends a fill of c1 onto an opaque c0. */
inline juce::Colour over (juce::Colour base, juce::Colour top)
{
    return base.overlaidWith (top);
}
} // namespace editortest
