/*
 * Tests Palette and LimiterLookAndFeel. It checks exact colours per palette field and the
 * framework colour-ID table in both palettes, including after switching back. It also covers how
 * `coloursFor` resolves a palette through the component hierarchy, the geometry of slider layout
 * and tooltip placement, and restyling of a slider's text box on a palette switch. Rendered-pixel
 * checks cover knobs, alert buttons and faders. `RotaryFixture` fixes a 160 x 122 dial whose
 * centre (80, 61) and radius 41 the tick and pointer probes hard-code. The final test saves
 * screenshots of each control in both palettes for visual inspection.
 */
#include "EditorTestSupport.h"

#include "LimiterLookAndFeel.h"

#include <cmath>
#include <functional>

namespace ozl::plugin
{
namespace
{

using test::PaletteHost;

// A pointer-to-member plus the expected ARGB of each variant, so one table checks both palettes,
// with `name` labelling failures.
struct Field
{
    const char* name;
    juce::Colour Palette::*member;
    juce::uint32 standard;
    juce::uint32 highContrast;
};

// Where both columns agree, high contrast leaves that colour as it is.
const Field kFields[] = {
    { "background", &Palette::background, 0xff202226, 0xff202226 },
    { "panel", &Palette::panel, 0xff17191d, 0xff17191d },
    { "outline", &Palette::outline, 0xff2e3238, 0xff6b737e },
    { "well", &Palette::well, 0xff090c10, 0xff000000 },
    { "gold", &Palette::gold, 0xffc4ab7b, 0xffc4ab7b },
    { "text", &Palette::text, 0xffeceff3, 0xffffffff },
    { "textDim", &Palette::textDim, 0xffa8b0bb, 0xffd8dee6 },
    { "accent", &Palette::accent, 0xff65c4d2, 0xff7fe6f5 },
    { "amber", &Palette::amber, 0xffe9a640, 0xffffbf4d },
    { "red", &Palette::red, 0xfff06a64, 0xfff06a64 },
    { "violet", &Palette::violet, 0xffa596f0, 0xffa596f0 },
    { "orange", &Palette::orange, 0xfff08a3c, 0xfff08a3c },
    { "grid", &Palette::grid, 0xff1c232b, 0xff35404c },
};

TEST (Palette, BothVariantsFieldByField)
{
    // Holds only while Palette consists of juce::Colour members, one per row, so adding a field
    // without a row here breaks the build.
    static_assert (sizeof (Palette) == sizeof (kFields) / sizeof (Field) * sizeof (juce::Colour),
                   "every palette field is in the table");
    const auto standard = Palette::standard();
    const auto high = Palette::highContrast();
    for (const auto& field : kFields)
    {
        EXPECT_EQ ((standard.*field.member).getARGB(), field.standard) << field.name;
        EXPECT_EQ ((high.*field.member).getARGB(), field.highContrast) << field.name;
    }
}

// Which palette colour each framework colour ID carries.
struct TableEntry
{
    int id;
    std::function<juce::Colour (const Palette&)> colour;
};

std::vector<TableEntry> colourTable()
{
    // Popup menus and tooltips use this fixed colour, which is not a palette field; the same value
    // is expected in both palettes.
    const juce::Colour menu (0xff121519);
    return {
        { juce::ResizableWindow::backgroundColourId, [] (const Palette& p) { return p.background; } },
        { juce::Label::textColourId, [] (const Palette& p) { return p.text; } },
        { juce::TextEditor::backgroundColourId, [] (const Palette& p) { return p.well; } },
        { juce::TextEditor::textColourId, [] (const Palette& p) { return p.accent; } },
        { juce::TextEditor::outlineColourId, [] (const Palette& p) { return p.outline; } },
        { juce::TextEditor::focusedOutlineColourId, [] (const Palette& p) { return p.accent; } },
        { juce::TextEditor::highlightColourId, [] (const Palette& p) { return p.accent.withAlpha (0.3f); } },
        { juce::CaretComponent::caretColourId, [] (const Palette& p) { return p.accent; } },
        { juce::ComboBox::backgroundColourId, [] (const Palette& p) { return p.well; } },
        { juce::ComboBox::textColourId, [] (const Palette& p) { return p.text; } },
        { juce::ComboBox::outlineColourId, [] (const Palette& p) { return p.outline; } },
        { juce::ComboBox::arrowColourId, [] (const Palette& p) { return p.textDim; } },
        { juce::PopupMenu::backgroundColourId, [menu] (const Palette&) { return menu; } },
        { juce::PopupMenu::textColourId, [] (const Palette& p) { return p.text; } },
        { juce::PopupMenu::headerTextColourId, [] (const Palette& p) { return p.gold; } },
        { juce::PopupMenu::highlightedBackgroundColourId, [] (const Palette& p) { return p.accent.withAlpha (0.22f); } },
        { juce::PopupMenu::highlightedTextColourId, [] (const Palette& p) { return p.text; } },
        { juce::TooltipWindow::backgroundColourId, [menu] (const Palette&) { return menu; } },
        { juce::TooltipWindow::textColourId, [] (const Palette& p) { return p.text; } },
        { juce::TooltipWindow::outlineColourId, [] (const Palette& p) { return p.gold.withAlpha (0.6f); } },
        { juce::AlertWindow::backgroundColourId, [] (const Palette& p) { return p.panel; } },
        { juce::AlertWindow::textColourId, [] (const Palette& p) { return p.text; } },
        { juce::AlertWindow::outlineColourId, [] (const Palette& p) { return p.gold; } },
        { juce::TextButton::buttonColourId, [] (const Palette& p) { return p.panel; } },
        { juce::TextButton::textColourOffId, [] (const Palette& p) { return p.textDim; } },
        { juce::TextButton::textColourOnId, [] (const Palette& p) { return p.accent; } },
        { juce::Slider::textBoxTextColourId, [] (const Palette& p) { return p.accent; } },
        { juce::Slider::textBoxBackgroundColourId, [] (const Palette& p) { return p.well; } },
        { juce::Slider::textBoxOutlineColourId, [] (const Palette& p) { return p.outline; } },
        { juce::Slider::textBoxHighlightColourId, [] (const Palette& p) { return p.accent.withAlpha (0.3f); } },
    };
}

// Compares full ARGB values, so alpha-derived entries such as `accent.withAlpha (0.3f)` must match
// exactly; failures print the colour ID in hex.
void expectColourTable (const LimiterLookAndFeel& lookAndFeel, const Palette& palette, const char* when)
{
    for (const auto& entry : colourTable())
        EXPECT_EQ (lookAndFeel.findColour (entry.id).getARGB(), entry.colour (palette).getARGB())
            << when << ", colour ID 0x" << juce::String::toHexString (entry.id);
}

// The switch must rewrite the colour table in both directions, not only the palette returned by
// getPalette.
TEST (LimiterLookAndFeel, HighContrastAndBackRestoresPaletteAndColourTable)
{
    LimiterLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.getPalette(), Palette::standard());
    expectColourTable (lookAndFeel, Palette::standard(), "new");

    lookAndFeel.setHighContrast (true);
    EXPECT_EQ (lookAndFeel.getPalette(), Palette::highContrast());
    expectColourTable (lookAndFeel, Palette::highContrast(), "high contrast");

    lookAndFeel.setHighContrast (false);
    EXPECT_EQ (lookAndFeel.getPalette(), Palette::standard());
    expectColourTable (lookAndFeel, Palette::standard(), "back to standard");
}

TEST (LimiterLookAndFeel, ColoursForFollowsTheInheritedLookAndFeelElseStandard)
{
    PaletteHost host (true);
    juce::Component child;
    host.addChildComponent (child);
    EXPECT_EQ (LimiterLookAndFeel::coloursFor (child), Palette::highContrast());
    // Same address: coloursFor hands back the host's own palette by reference, not a copy.
    EXPECT_EQ (&LimiterLookAndFeel::coloursFor (child), &host.lookAndFeel.getPalette());

    // While a high-contrast look-and-feel exists elsewhere, components outside
    // it still get the standard palette.
    juce::Component orphan;
    EXPECT_EQ (LimiterLookAndFeel::coloursFor (orphan), Palette::standard());

    juce::LookAndFeel_V4 other;
    orphan.setLookAndFeel (&other);
    // A look-and-feel of another type also falls back to the standard palette.
    EXPECT_EQ (LimiterLookAndFeel::coloursFor (orphan), Palette::standard());
    // `other` is declared after `orphan` and so is destroyed first; detaching here keeps `orphan`
    // from pointing at a destroyed look-and-feel.
    orphan.setLookAndFeel (nullptr);
}

TEST (LimiterLookAndFeel, SliderLayoutLeavesRoomForTheTextBox)
{
    struct Case
    {
        juce::Slider::SliderStyle style;
        int width, height, textBoxWidth, textBoxHeight;
        juce::Rectangle<int> expected;
    };
    // Each case gives a style, slider size and text-box size plus the expected slider bounds;
    // heights that leave no room produce a zero height, never a negative one.
    const Case cases[] = {
        { juce::Slider::LinearVertical, 100, 226, 80, 28, { 0, 12, 100, 160 } },         // ceiling fader
        { juce::Slider::RotaryHorizontalVerticalDrag, 160, 150, 112, 26, { 0, 0, 160, 122 } }, // knob
        { juce::Slider::LinearVertical, 100, 65, 80, 28, { 0, 12, 100, 0 } },             // too low
        { juce::Slider::Rotary, 160, 20, 112, 26, { 0, 0, 160, 0 } },
    };

    LimiterLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, juce::Slider::TextBoxBelow);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, c.textBoxWidth, c.textBoxHeight);
        slider.setSize (c.width, c.height);
        // The qualified call skips the override and yields the framework's own layout, so only
        // sliderBounds may differ from it.
        const auto standard = lookAndFeel.juce::LookAndFeel_V2::getSliderLayout (slider);
        const auto layout = lookAndFeel.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.expected) << c.width << " x " << c.height;
        EXPECT_EQ (layout.textBoxBounds, standard.textBoxBounds) << c.width << " x " << c.height;
    }

    // Other styles keep the framework's layout.
    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    horizontal.setSize (300, 24);
    const auto standard = lookAndFeel.juce::LookAndFeel_V2::getSliderLayout (horizontal);
    EXPECT_EQ (lookAndFeel.getSliderLayout (horizontal).sliderBounds, standard.sliderBounds);
}

TEST (LimiterLookAndFeel, TooltipOpensAwayFromTheCentreAndStaysInsideTheArea)
{
    LimiterLookAndFeel lookAndFeel;
    const juce::String tip = "Ceiling: the highest level a sample or true peak may reach.";
    const juce::Rectangle<int> area (100, 50, 1000, 800); // centre (600, 450)

    // The mouse is in the upper-left quarter, so the tip opens to the right and below, offset by
    // (+12, +18): (312, 218).
    const auto upperLeft = lookAndFeel.getTooltipBounds (tip, { 300, 200 }, area);
    const int tw = upperLeft.getWidth();
    const int th = upperLeft.getHeight();
    ASSERT_GT (tw, 18);
    ASSERT_LE (tw, 318); // wrapped at 300 px plus the margins
    ASSERT_GT (th, 14);
    EXPECT_EQ (upperLeft, juce::Rectangle<int> (312, 218, tw, th));

    struct Case
    {
        juce::Point<int> mouse;
        juce::Rectangle<int> area;
        juce::Rectangle<int> expected;
    };
    // In the right half the tip's right edge sits 12 px left of the mouse, and in the lower half
    // its bottom sits 8 px above it; the exact centre counts as upper-left.
    const Case cases[] = {
        { { 900, 200 }, area, { 900 - tw - 12, 218, tw, th } },         // right half: to the left
        { { 300, 700 }, area, { 312, 700 - th - 8, tw, th } },          // lower half: above
        { { 900, 700 }, area, { 900 - tw - 12, 700 - th - 8, tw, th } },
        { { 600, 450 }, area, { 612, 468, tw, th } },                   // on the centre: right and below
        { { 1090, 60 }, { 100, 50, 1000, th + 20 }, { 1090 - tw - 12, 50 + 20, tw, th } }, // clamped to the bottom
        { { 101, 51 }, { 100, 50, tw / 2, th / 2 }, { 100, 50, tw / 2, th / 2 } },         // larger than the area
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTooltipBounds (tip, c.mouse, c.area), c.expected) << c.mouse.toString();
}

// Returns the slider's first Label child, which is taken as its text box, or nullptr if there is
// none.
juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

TEST (LimiterLookAndFeel, SliderTextBoxFollowsAPaletteSwitch)
{
    PaletteHost host;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    host.hold (slider, 160, 150);

    const auto expectTextBox = [&slider] (const Palette& p, const char* when)
    {
        auto* box = textBoxOf (slider);
        ASSERT_NE (box, nullptr) << when;
        EXPECT_EQ (box->findColour (juce::Label::textColourId), p.accent) << when;
        EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), p.well) << when;
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId), p.outline) << when;
        EXPECT_EQ (box->findColour (juce::TextEditor::textColourId), p.text) << when;
        EXPECT_EQ (box->findColour (juce::TextEditor::outlineColourId), p.accent) << when;
        EXPECT_EQ (box->findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha (0.3f)) << when;
        EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred)) << when;
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), 14.0f) << when;
    };

    expectTextBox (Palette::standard(), "standard");
    host.lookAndFeel.setHighContrast (true);
    // After the palette switch, sendLookAndFeelChange makes the slider restyle its text box with
    // the new colours.
    host.sendLookAndFeelChange();
    expectTextBox (Palette::highContrast(), "high contrast");
    host.lookAndFeel.setHighContrast (false);
    host.sendLookAndFeelChange();
    expectTextBox (Palette::standard(), "standard again");
}

// A knob-sized rotary slider rendered alone on a transparent image.
struct RotaryFixture
{
    explicit RotaryFixture (int width = 160, int dialHeight = 122)
    {
        // Sweep from 1.25π to 2.75π clockwise from straight up, so mid-range points straight up at
        // 2π.
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 112, 26);
        slider.setRange (0.0, 1.0);
        // The extra 28 px hold the 26 px text box; 160 x 150 in total matches the knob case in the
        // layout test, whose dial is 160 x 122.
        host.hold (slider, width, dialHeight + 28);
    }

    juce::Image dial() { return test::render (slider); }

    PaletteHost host;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
};

TEST (LimiterLookAndFeel, RotarySliderBelow56PixelsDrawsNothing)
{
    for (const int size : { 55, 56 })
    {
        RotaryFixture fixture (size, size);
        // Only the dial's own square is checked: 55 px must leave it blank, 56 px must paint
        // something.
        EXPECT_EQ (test::anyPainted (fixture.dial(), { 0, 0, size, size }), size >= 56) << size;
    }
}

// The strongest alpha of the top tick (straight up at the middle of the range).
int topTickAlpha (const juce::Image& image)
{
    // 160 x 122 dial: centre (80, 61), radius 41; the major tick runs 44..49 px above the centre.
    int strongest = 0;
    // Rows 13..16 and columns 78..81 cover the tip of the top tick around x 80.
    for (int y = 61 - 48; y <= 61 - 45; ++y)
        for (int x = 78; x <= 81; ++x)
            strongest = std::max (strongest, (int) image.getPixelAt (x, y).getAlpha());
    return strongest;
}

TEST (LimiterLookAndFeel, DisabledOrDimmedKnobDrawsAtReducedAlpha)
{
    struct Case
    {
        bool enabled;
        bool dimmed;
        float factor;
    };
    // Disabled, dimmed or both all give the same 0.45 factor; the two do not compound.
    const Case cases[] = { { true, false, 1.0f }, { true, true, 0.45f }, { false, false, 0.45f }, { false, true, 0.45f } };

    RotaryFixture reference;
    const int full = topTickAlpha (reference.dial());
    ASSERT_GT (full, 100);

    for (const auto& c : cases)
    {
        RotaryFixture fixture;
        fixture.slider.setEnabled (c.enabled);
        // The "dimmed" property is read by the look-and-feel when it draws the knob.
        fixture.slider.getProperties().set ("dimmed", c.dimmed);
        // Allows ±3 alpha for rounding of the scaled alpha.
        EXPECT_NEAR (topTickAlpha (fixture.dial()), full * c.factor, 3.0) << c.enabled << c.dimmed;
    }
}

TEST (LimiterLookAndFeel, PointerFollowsTheRotaryRange)
{
    struct Case
    {
        double value;
        float angle; // clockwise from straight up
    };
    const float pi = juce::MathConstants<float>::pi;
    const Case cases[] = { { 0.0, 1.25f * pi }, { 0.5, 2.0f * pi }, { 1.0, 2.75f * pi } };

    for (const bool highContrast : { false, true })
        for (const auto& c : cases)
        {
            RotaryFixture fixture;
            fixture.host.lookAndFeel.setHighContrast (highContrast);
            fixture.slider.setValue (c.value);
            const auto image = fixture.dial();
            // About 23.3 px from the centre; for value 0 at 1.25π that lands near (63, 77), lower
            // left of the dial.
            const float radius = 0.66f * 0.86f * 41.0f; // middle of the pointer
            const int x = (int) (80.0f + radius * std::sin (c.angle));
            const int y = (int) (61.0f - radius * std::cos (c.angle));
            const auto accent = fixture.host.lookAndFeel.getPalette().accent;
            // Searches near the computed point for the closest accent pixel, allowing a distance
            // of 8 for anti-aliasing.
            EXPECT_TRUE (test::colourIs (test::closestAround (image, x, y, accent), accent, 8)) << c.value;
        }
}

TEST (LimiterLookAndFeel, AlertLightsAToggledButtonRed)
{
    PaletteHost host;
    juce::TextButton plain ("MATCH"), alert ("MATCH");
    // The "alert" property only changes how the button draws when it is toggled on.
    alert.getProperties().set ("alert", true);
    host.addAndMakeVisible (plain);
    host.addAndMakeVisible (alert);
    plain.setBounds (0, 0, 120, 28);
    alert.setBounds (0, 40, 120, 28);
    const auto& palette = host.lookAndFeel.getPalette();

    // Off, an alert button looks like any other.
    const auto plainOff = test::render (plain);
    const auto alertOff = test::render (alert);
    bool same = true;
    // Pixel-for-pixel equality across the whole 120 x 28 button.
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 120; ++x)
            same = same && plainOff.getPixelAt (x, y) == alertOff.getPixelAt (x, y);
    EXPECT_TRUE (same);

    plain.setToggleState (true, juce::dontSendNotification);
    alert.setToggleState (true, juce::dontSendNotification);
    // (1, 14) is on the left edge at mid-height.
    const auto plainEdge = test::render (plain).getPixelAt (1, 14);
    const auto alertEdge = test::render (alert).getPixelAt (1, 14);
    EXPECT_LT (test::rgbDistance (plainEdge, palette.accent), test::rgbDistance (plainEdge, palette.red));
    EXPECT_LT (test::rgbDistance (alertEdge, palette.red), test::rgbDistance (alertEdge, palette.accent));
}

TEST (LimiterLookAndFeel, FaderFillsFromTheCapDown)
{
    PaletteHost host;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 28);
    fader.setRange (0.0, 1.0);
    fader.setValue (0.5);
    // 100 x 226 matches the ceiling-fader layout case, whose track spans y 12..172.
    host.hold (fader, 100, 226);

    const auto image = test::render (fader);
    const auto& palette = host.lookAndFeel.getPalette();
    // At value 0.5 the cap sits partway down the track: above it stays empty and below it fills.
    EXPECT_TRUE (test::colourIs (image.getPixelAt (50, 30), palette.well));     // empty track above the cap
    EXPECT_TRUE (test::colourIs (image.getPixelAt (50, 150), palette.accent));  // filled below it
}

// One of each control the look-and-feel draws, for a person to look at.
struct Sampler : PaletteHost
{
    explicit Sampler (bool highContrast) : PaletteHost (highContrast)
    {
        // Each control is added before it is configured and positioned.
        for (auto* child : std::initializer_list<juce::Component*> { &off, &on, &alertOn, &disabled, &combo, &fader,
                                                                     &horizontal, &knob })
            addAndMakeVisible (child);

        on.setToggleState (true, juce::dontSendNotification);
        alertOn.setToggleState (true, juce::dontSendNotification);
        alertOn.getProperties().set ("alert", true);
        disabled.setEnabled (false);
        combo.addItem ("Transparent Start", 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        for (auto* slider : { &fader, &horizontal, &knob })
        {
            slider->setRange (0.0, 1.0);
            slider->setValue (0.6);
        }
        fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 28);
        knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 112, 26);

        setSize (520, 240);
        off.setBounds (10, 10, 100, 28);
        on.setBounds (120, 10, 100, 28);
        alertOn.setBounds (230, 10, 100, 28);
        disabled.setBounds (340, 10, 100, 28);
        combo.setBounds (10, 50, 210, 28);
        horizontal.setBounds (10, 90, 210, 24);
        fader.setBounds (240, 50, 100, 180);
        knob.setBounds (350, 50, 160, 150);
        // Sent after all children exist so each of them picks up the palette's colours.
        sendLookAndFeelChange();
    }

    juce::TextButton off { "LEARN" }, on { "MATCH" }, alertOn { "BYPASS" }, disabled { "REDO" };
    juce::ComboBox combo;
    juce::Slider fader { juce::Slider::LinearVertical, juce::Slider::TextBoxBelow };
    juce::Slider horizontal { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
};

TEST (LimiterLookAndFeel, ShotsOfEveryControlInBothPalettes)
{
    test::forEachPalette ([] (bool highContrast, const juce::String& suffix)
    {
        Sampler sampler (highContrast);
        const auto image = test::renderAndSave (sampler, "look-and-feel-" + suffix);
        // (515, 235) lies right of every child (the knob ends at x 510), so only the background
        // shows there.
        EXPECT_TRUE (test::colourIs (image.getPixelAt (515, 235), sampler.lookAndFeel.getPalette().background));

        // The tooltip is drawn straight into a transparent ARGB image, without a window.
        juce::Image tip (juce::Image::ARGB, 240, 60, true);
        {
            // Scoped so the Graphics context is released before the image is saved.
            juce::Graphics g (tip);
            sampler.lookAndFeel.drawTooltip (g, "Ceiling: the highest level a sample or true peak may reach.", 240, 60);
        }
        test::saveShot (tip, "tooltip-" + suffix);
        // Near the top edge the tooltip shows the same fixed menu colour as the colour table.
        EXPECT_TRUE (test::colourIs (tip.getPixelAt (120, 2), juce::Colour (0xff121519)));
    });
}

} // namespace
} // namespace ozl::plugin
