/*
 * Tests the rotary Knob: where its slider and dial sit at several sizes, how it configures the
 * juce slider, the angles of its tick labels, and that repeated detail or dimming calls do not
 * repaint. Layout is checked through knobCentre and knobRadius, which are read back after setSize.
 * The last test renders both palettes and finds the pointer drawn at the slider's value.
 */
#include "EditorTestSupport.h"

#include "Widgets.h"

#include <cmath>

namespace ozl::plugin
{
namespace
{

// Five tick labels, enough to exercise the angle spacing.
const juce::StringArray kFiveLabels { "0", "25", "50", "75", "100" };

TEST (Knob, SliderTakesTheMiddleAndTheDialSitsAboveTheValueBox)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> slider;
        juce::Point<float> centre;
        float radius;
    };
    // At 186 high, the slider runs from y 20 to 170 below the title, leaving a 16-pixel detail
    // strip. Where the dial has no room, the radius comes back as -20 and the centre falls to the
    // slider's top edge. When the height is only 10, the slider starts at 10 with no height.
    const Case cases[] = {
        { 160, 186, { 0, 20, 160, 150 }, { 80.0f, 81.0f }, 41.0f },   // the main view's knob
        { 100, 186, { 0, 20, 100, 150 }, { 50.0f, 81.0f }, 30.0f },   // narrow: the width limits the dial
        { 160, 30, { 0, 20, 160, 0 }, { 80.0f, 20.0f }, -20.0f },     // title and detail take it all
        { 160, 60, { 0, 20, 160, 24 }, { 80.0f, 20.0f }, -20.0f },    // no room above the value box
        { 160, 10, { 0, 10, 160, 0 }, { 80.0f, 10.0f }, -20.0f },
    };

    for (const auto& c : cases)
    {
        Knob knob ("Release", kFiveLabels);
        knob.setSize (c.width, c.height);
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.width << " x " << c.height;
        EXPECT_EQ (knob.knobCentre(), c.centre) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (knob.knobRadius(), c.radius) << c.width << " x " << c.height;
    }
}

TEST (Knob, ConfiguresItsSliderAsARotaryControlWithAValueBoxBelow)
{
    Knob knob ("Transient", kFiveLabels);
    const auto rotary = knob.slider.getRotaryParameters();
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from straight up: 1.25 pi is 225 degrees and 2.75 pi is 495 degrees, a
    // sweep of 270 degrees.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 112);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 26);
    // Drag is linear rather than velocity-based, at a sensitivity of 0.4.
    EXPECT_FALSE (knob.slider.getVelocityBasedMode());
    EXPECT_DOUBLE_EQ (knob.slider.getVelocitySensitivity(), 0.4);
    EXPECT_EQ (knob.slider.getTitle(), "Transient");
    EXPECT_EQ (knob.getTitle(), "Transient");
    EXPECT_TRUE (knob.slider.isVisible());
}

TEST (Knob, LabelAnglesSpreadOverTheRotaryRange)
{
    struct Case
    {
        int count;
        std::vector<float> degrees; // clockwise from straight up
    };
    // With five labels, the 270-degree sweep is split into steps of 67.5 degrees. Three labels
    // give steps of 135 degrees, and a single label sits in the middle at 360.
    const Case cases[] = {
        { 5, { 225.0f, 292.5f, 360.0f, 427.5f, 495.0f } },
        { 3, { 225.0f, 360.0f, 495.0f } },
        { 1, { 360.0f } },
    };
    for (const auto& c : cases)
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR (juce::radiansToDegrees (Knob::tickLabelAngle (i, c.count)), c.degrees[(size_t) i], 1.0e-3)
                << i << " of " << c.count;
}

TEST (Knob, UnchangedDetailOrDimmingRepaintsNothing)
{
    Knob knob ("Attack", kFiveLabels);
    knob.setSize (160, 186);
    auto& repaints = test::RepaintRecorder::attach (knob);

    // A new detail repaints only the 16-pixel strip at the bottom, from 170 to 186.
    knob.setDetail ("Attack 1.2 ms");
    EXPECT_EQ (repaints.bounds(), juce::Rectangle<int> (0, 170, 160, 16)); // the detail strip only
    EXPECT_EQ (knob.getDetail(), "Attack 1.2 ms");

    repaints.clear();
    // Repeating the same detail, or undimming a knob that is not dimmed, repaints nothing.
    knob.setDetail ("Attack 1.2 ms");
    knob.setDimmed (false);
    EXPECT_FALSE (repaints.any());

    knob.setDimmed (true);
    EXPECT_TRUE (repaints.any());
    // The dimmed state is also stored as the slider's "dimmed" property.
    EXPECT_TRUE (static_cast<bool> (knob.slider.getProperties()["dimmed"]));

    repaints.clear();
    knob.setDimmed (true);
    EXPECT_FALSE (repaints.any());

    knob.setCachedComponentImage (nullptr);
}

TEST (Knob, ShotsInBothPalettesWithThePointerAtTheValue)
{
    test::forEachPalette ([] (bool highContrast, const juce::String& suffix)
    {
        test::PaletteHost host (highContrast);
        Knob knob ("Release", { "1", "10", "100", "1k", "3k" });
        knob.slider.setRange (0.0, 1.0);
        // A value at the top of the range places the pointer at kRotaryEnd.
        knob.slider.setValue (1.0);
        knob.setDetail ("auto 120 ms");
        host.hold (knob, 160, 186);

        const auto image = test::renderAndSave (host, "knob-" + suffix);
        // At the top of its range the pointer points lower right.
        const float angle = Knob::kRotaryEnd;
        // The probe point is 0.66 of 0.86 of the dial radius out from the centre.
        const float radius = 0.66f * 0.86f * knob.knobRadius();
        const auto centre = knob.knobCentre();
        const auto accent = host.lookAndFeel.getPalette().accent;
        // Because angles run clockwise from straight up, x grows with sin and y shrinks with cos.
        const auto probe = test::closestAround (image, (int) (centre.x + radius * std::sin (angle)),
                                                (int) (centre.y - radius * std::cos (angle)), accent);
        EXPECT_TRUE (test::colourIs (probe, accent, 8));

        knob.setDimmed (true);
        test::renderAndSave (host, "knob-dimmed-" + suffix);
    });
}

} // namespace
} // namespace ozl::plugin
