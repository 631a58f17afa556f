/*
 * Tests the advanced panel in two ways: its static text and layout builders (measurementLines,
 * engineLines, rightLineStrips) against exact strings and rectangles, and a live panel built on a
 * processor. The fixture makes a processor with its own temporary preset folder, builds the panel
 * on it and has a PaletteHost hold it at 1176 x 308, recording every InterfaceState the panel
 * hands over and every close. Live tests feed the processor a sine through play, call refresh,
 * then read the panel's left and right lines, drive its controls, or render it in both palettes
 * and probe pixels.
 */
#include "../support/CommaLocale.h"
#include "../support/TemporaryFolder.h"
#include "AdvancedPanel.h"
#include "DisplayScale.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace ozl::plugin::test
{
namespace
{

// Stands for a measurement the engine has not produced yet; the formatter shows such a value as
// dashes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A processor with its own preset folder and a panel on it at its size in the view.
class AdvancedPanelTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the folder, the processor and the host already
    // exist here and the panel can be built on the processor.
    AdvancedPanelTest()
    {
        panel = std::make_unique<AdvancedPanel> (*processor);
        panel->onInterfaceChange = [this] (const InterfaceState& s) { changes.push_back (s); };
        panel->onClose = [this] { ++closes; };
        host.hold (*panel, 1176, 308);
    }

    ~AdvancedPanelTest() override
    {
        // The panel is built on the processor, so it goes first; the processor then goes while the
        // folder it was given still exists.
        panel.reset();
        processor.reset();
    }

    // A host's preparation, then seconds of a 997 Hz sine at the amplitude,
    // with no play head.
    void play (double seconds, float amplitude)
    {
        // Prepares only on the first call, so later calls keep feeding the same engine and its
        // running measurements.
        if (! processor->isPrepared())
            processor->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Whole blocks only, truncated: 3.5 s gives 168000 / 512 = 328.125, so 328 blocks; 0.5 s
        // gives 46.
        const auto blocks = static_cast<int> (seconds * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                // Time comes from the sample's index within this call, so the sine runs on without
                // a jump from block to block.
                const auto t = static_cast<double> (b * 512 + i) / 48000.0;
                // An amplitude of 0.5 peaks at 20 log10 (0.5) = -6.02 dBFS, which the true-peak
                // line later checks.
                const auto v = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor->processBlock (buffer, midi);
        }
    }

    // Changes through this go the host's way, in normalised values; raw reads the plain value the
    // audio side sees.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }
    float raw (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    const ozl::test::TemporaryFolder temporaryFolder { "ozl-advanced-panel-test" };
    const juce::File presetFolder = temporaryFolder.get();
    // Declared after the folder it takes, since members are initialised in declaration order.
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor> (presetFolder);
    PaletteHost host;
    std::unique_ptr<AdvancedPanel> panel;
    std::vector<InterfaceState> changes;
    int closes = 0;
};

// Builds the expected StringArray so whole results compare with one EXPECT_EQ.
juce::StringArray lines (std::initializer_list<const char*> texts)
{
    juce::StringArray result;
    for (auto* t : texts)
        result.add (t);
    return result;
}

::testing::AssertionResult matches (const juce::String& text, const char* pattern)
{
    // regex_match must match the whole line, not just part of it.
    if (std::regex_match (text.toStdString(), std::regex (pattern)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" does not match " << pattern;
}

// Whether something (text) was drawn over the fill inside the area.
bool anyOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fill)
{
    // A tolerance of 12 lets slight variation of the fill pass, so only real drawing over it
    // counts.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (image.getPixelAt (x, y), fill, 12))
                return true;
    return false;
}

} // namespace

//==================================================================================================
TEST (AdvancedPanelText, MeasurementLinesFormatEachValueOrDashes)
{
    // With every field left at its default, each value reads as dashes.
    EngineMeasurements m;
    EXPECT_EQ (AdvancedPanel::measurementLines (m, false),
               lines ({ "Effective attack:  --", "Effective release:  --", "Ceiling requested / effective:  -- / --",
                        "Leveller detector:  --", "Momentary / short-term:  -- / --",
                        "Integrated output / input:  -- / --", "Loudness range:  --", "Input true peak max:  --",
                        "Reduction max  L / S1 / S2 / TP:  -- / -- / -- / --" }));

    m.effectiveAttackMs = 1.5;
    // Traced: 143.27 keeps two places, -23.44 rounds to -23.4, 1.26 to 1.3 and 0.126 to 0.13 for
    // the TP column.
    m.effectiveReleaseMs = 143.27;
    m.requestedCeilingDb = -1.0;
    m.effectiveCeilingDb = -1.2;
    m.levellerDetectorDb = -23.44;
    m.momentaryLufs = kNaN;
    m.shortTermLufs = -14.0;
    m.integratedLufs = kNaN;
    // An infinite value shows as dashes, the same as NaN.
    m.inputIntegratedLufs = std::numeric_limits<double>::infinity();
    m.loudnessRangeLu = 5.3;
    // This flag is what adds "(provisional)" to the loudness range.
    m.statusFlags = EngineStatusFlags::shortIntegration;
    // A linear peak of zero reads as the floor, -180.00 dBTP, not as dashes.
    m.inputTruePeakMax = 0.0;
    m.levellerGrMaxDb = 1.26;
    m.musicalGrMaxDb = 2.0;
    m.safePeakGrMaxDb = 0.0;
    m.guardGrMaxDb = 0.126;
    EXPECT_EQ (AdvancedPanel::measurementLines (m, true),
               lines ({ "Effective attack:  1.50 ms", "Effective release:  143.27 ms",
                        "Ceiling requested / effective:  -1.00 dB / -1.20 dB", "Leveller detector:  -23.4 dBFS",
                        "Momentary / short-term:  -- / -14.0 LUFS", "Integrated output / input:  -- / --",
                        "Loudness range:  5.3 LU  (provisional)", "Input true peak max:  -180.00 dBTP",
                        "Reduction max  L / S1 / S2 / TP:  1.3 / 2.0 / 0.0 / 0.13 dB" }));

    // Whole numbers lose their decimals when no places are asked for; the
    // range loses "(provisional)" once an integration is long enough.
    m.effectiveReleaseMs = 150.0;
    // 20 log10 (0.5) = -6.0206, shown as -6.02.
    m.inputTruePeakMax = 0.5;
    m.statusFlags = 0;
    const auto full = AdvancedPanel::measurementLines (m, true);
    EXPECT_EQ (full[1], "Effective release:  150 ms");
    EXPECT_EQ (full[6], "Loudness range:  5.3 LU");
    EXPECT_EQ (full[7], "Input true peak max:  -6.02 dBTP");

    // Numbers never take the user's locale.
    const ozl::test::ScopedCommaLocale commas;
    EXPECT_EQ (AdvancedPanel::measurementLines (m, true), full);
    AdvancedPanel::EngineFacts facts;
    facts.latencySamples = 3064;
    facts.preparedSampleRate = 192000.0;
    // 3064 / 192000 s = 15.958 ms, shown as 15.96 with a point even under the comma locale.
    EXPECT_EQ (AdvancedPanel::engineLines (facts)[0], "Latency:  3064 samples (15.96 ms)");
}

TEST (AdvancedPanelText, EngineLinesGiveTheMillisecondsOnlyAfterAPrepare)
{
    AdvancedPanel::EngineFacts facts;
    // With no prepared rate the latency has no milliseconds; the defaults read 4x with True Peak
    // on and no lookahead.
    EXPECT_EQ (AdvancedPanel::engineLines (facts),
               lines ({ "Latency:  0 samples", "Oversampling in use:  4x   True Peak:  on", "Peak stage lookahead:  0 samples" }));

    facts.latencySamples = 904;
    // 904 / 48000 s = 18.833 ms, hence 18.83.
    facts.preparedSampleRate = 48000.0;
    facts.configuration.oversampling = 8;
    facts.configuration.truePeakEnabled = false;
    facts.lookaheadSamples = 96;
    facts.configurationPending = true;
    // Each flag adds its own notice, after the pending one and in this order.
    facts.statusFlags = EngineStatusFlags::unsupportedSampleRate | EngineStatusFlags::invalidInput
                      | EngineStatusFlags::guardFault | EngineStatusFlags::noTransport;
    EXPECT_EQ (AdvancedPanel::engineLines (facts),
               lines ({ "Latency:  904 samples (18.83 ms)", "Oversampling in use:  8x   True Peak:  off",
                        "Peak stage lookahead:  96 samples",
                        "A configuration change is waiting for the transport to stop.",
                        "Unsupported sample rate: output is muted.",
                        "Non-finite input samples were replaced with silence.",
                        "True-peak stage fault latched: please report this session.",
                        "The host does not report its transport; metering runs continuously." }));
}

// The column has six 32-pixel strips; three lines and all five notices make
// eight, and each must show in full, none cut short or left out.
TEST_F (AdvancedPanelTest, EveryLineOfTheRightColumnIsReadableWithAllNotices)
{
    AdvancedPanel::EngineFacts facts;
    facts.latencySamples = 3064;
    facts.preparedSampleRate = 192000.0;
    facts.lookaheadSamples = 960;
    facts.configurationPending = true;
    // All fifteen low bits set, so every flag notice appears along with the pending one.
    facts.statusFlags = 0x7fff;
    const auto text = AdvancedPanel::engineLines (facts);
    ASSERT_EQ (text.size(), 8);

    const auto column = panel->rightTextColumn();
    // 214 pixels cannot take eight 32-pixel strips, so with this many lines they must be shorter.
    EXPECT_EQ (column, juce::Rectangle<int> (874, 40, 284, 214));
    const auto strips = AdvancedPanel::rightLineStrips (column, text.size());
    ASSERT_EQ (strips.size(), 8u);

    const auto font = uiFont (AdvancedPanel::kRightFontHeight, false);
    for (int i = 0; i < text.size(); ++i)
    {
        const auto& strip = strips[static_cast<std::size_t> (i)];
        EXPECT_TRUE (column.contains (strip)) << i;
        if (i > 0)
            EXPECT_FALSE (strip.intersects (strips[static_cast<std::size_t> (i - 1)])) << i;

        // Laid out as paint lays it out: every character arrives, inside the strip.
        juce::GlyphArrangement glyphs;
        // Up to two lines and no horizontal squeezing, so a line that does not fit loses
        // characters instead of shrinking.
        glyphs.addFittedText (font, text[i], (float) strip.getX(), (float) strip.getY(), (float) strip.getWidth(),
                              (float) strip.getHeight(), juce::Justification::topLeft, 2, 1.0f);
        int shown = 0;
        for (int g = 0; g < glyphs.getNumGlyphs(); ++g)
            shown += glyphs.getGlyph (g).isWhitespace() ? 0 : 1;
        // Counts drawn non-space glyphs against the text without spaces; a cut or elided line
        // counts fewer.
        EXPECT_EQ (shown, text[i].removeCharacters (" ").length()) << text[i];
        // Half a pixel of slack for antialiased edges.
        EXPECT_TRUE (strip.toFloat().expanded (0.5f).contains (glyphs.getBoundingBox (0, -1, true))) << text[i];
    }

    // The usual three lines keep their 32-pixel strips.
    const auto few = AdvancedPanel::rightLineStrips (column, 3);
    ASSERT_EQ (few.size(), 3u);
    // The third strip starts at 40 + 2 x 32 = 104.
    EXPECT_EQ (few[2], juce::Rectangle<int> (874, 104, 284, 32));
}

//==================================================================================================
TEST_F (AdvancedPanelTest, ShowsDashesUntilTheEngineMeasuredAndValuesAfter)
{
    // Before any processing the left column matches a default measurement set.
    EXPECT_EQ (panel->getLeftLines(), AdvancedPanel::measurementLines ({}, false));
    EXPECT_EQ (panel->getRightLines()[0], "Latency:  846 samples") << "what the host knows before the first prepare";

    // Loudness follows a transport the host does not report.
    auto state = processor->interfaceState();
    state.integration = 1;
    processor->setInterfaceState (state);
    // 3.5 s at 0.5 gives the -6.0x dBTP true-peak line checked below.
    play (3.5, 0.5f);
    panel->refresh();
    const auto& left = panel->getLeftLines();
    EXPECT_TRUE (matches (left[0], R"(Effective attack:  \d+\.\d\d ms)"));
    EXPECT_TRUE (matches (left[2], R"(Ceiling requested / effective:  -1\.00 dB / -\d+\.\d\d dB)"));
    EXPECT_TRUE (matches (left[4], R"(Momentary / short-term:  -\d+\.\d LUFS / -\d+\.\d LUFS)"));
    EXPECT_TRUE (matches (left[6], R"(Loudness range:  \d+\.\d LU  \(provisional\))"));
    EXPECT_TRUE (matches (left[7], R"(Input true peak max:  -6\.0\d dBTP)"));

    const auto& right = panel->getRightLines();
    // Three engine lines plus the no-transport notice, since play supplies no play head.
    ASSERT_EQ (right.size(), 4);
    EXPECT_EQ (right[0], "Latency:  904 samples (18.83 ms)");
    EXPECT_EQ (right[1], "Oversampling in use:  4x   True Peak:  on");
    EXPECT_TRUE (matches (right[2], R"(Peak stage lookahead:  [1-9]\d* samples)"));
    EXPECT_EQ (right[3], "The host does not report its transport; metering runs continuously.");

    // A configuration change waits: the column still shows what the engine runs with.
    auto& oversampling = parameter ("audio_oversampling");
    // Sets the oversampling parameter's plain value to 3; the engine keeps what it runs with until
    // the transport stops.
    oversampling.setValueNotifyingHost (oversampling.convertTo0to1 (3.0f));
    panel->refresh();
    ASSERT_EQ (panel->getRightLines().size(), 5);
    EXPECT_EQ (panel->getRightLines()[1], "Oversampling in use:  4x   True Peak:  on");
    // The pending notice takes index 3, ahead of the no-transport notice.
    EXPECT_EQ (panel->getRightLines()[3], "A configuration change is waiting for the transport to stop.");
}

TEST_F (AdvancedPanelTest, SilenceReadsAsMeasuredFloors)
{
    // Silence yields measured floors, not dashes.
    play (0.5, 0.0f);
    panel->refresh();
    EXPECT_EQ (panel->getLeftLines()[7], "Input true peak max:  -180.00 dBTP");
    EXPECT_EQ (panel->getLeftLines()[8], "Reduction max  L / S1 / S2 / TP:  0.0 / 0.0 / 0.0 / 0.00 dB");
}

//==================================================================================================
TEST_F (AdvancedPanelTest, InterfaceControlsFollowTheStateAndHandOverChanges)
{
    // Only the scales that fit a display can be chosen.
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.add (display.userArea);
    const auto largest = largestScalePercentFor (areas);
    // Item IDs are index + 1; an item is enabled only when its scale does not exceed the largest
    // one that fits.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (panel->scaleBox.isItemEnabled (k + 1), largest >= AdvancedPanel::scales[(size_t) k]) << k;

    // A dragged window's scale shows as text with no item; a stored range
    // that is none of the three shows as 12 dB.
    auto state = processor->interfaceState();
    // 88 is not one of the offered scales and 9 is not one of the three ranges.
    state.scale = 88;
    state.graphRange = 9;
    state.lowMotion = true;
    processor->setInterfaceState (state);
    panel->refresh();
    EXPECT_EQ (panel->scaleBox.getText(), "88%");
    EXPECT_EQ (panel->scaleBox.getSelectedItemIndex(), -1);
    EXPECT_EQ (panel->rangeBox.getText(), "12 dB");
    EXPECT_TRUE (panel->lowMotionButton.getToggleState());
    // Refresh sets the controls without notifying, so nothing is handed over.
    EXPECT_TRUE (changes.empty()) << "refreshing must not send changes";

    // Each control hands over a modified copy; the panel never stores it.
    panel->scaleBox.setSelectedId (2, juce::sendNotificationSync);
    panel->rangeBox.setSelectedId (3, juce::sendNotificationSync);
    panel->lowMotionButton.triggerClick();
    panel->highContrastButton.triggerClick();
    // triggerClick posts its click, so the messages must run before counting.
    pumpMessages();
    ASSERT_EQ (changes.size(), 4u);
    EXPECT_EQ (changes[0].scale, 100);
    // Each change is a copy of the processor's state with one field changed, so the stored 9
    // survives, not the 12 that was shown.
    EXPECT_EQ (changes[0].graphRange, 9);
    EXPECT_EQ (changes[1].graphRange, 24);
    // Toggled from the stored true.
    EXPECT_FALSE (changes[2].lowMotion);
    EXPECT_TRUE (changes[3].highContrast);
    // The panel only hands changes over; applying them is up to the callback's owner.
    EXPECT_EQ (processor->interfaceState(), state);

    EXPECT_EQ (closes, 0);
    panel->doneButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (closes, 1);
}

TEST_F (AdvancedPanelTest, DoubleClickOrAltClickReturnsEachRowToItsDefault)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto& specs = parameterSpecs();

    // In the same order as the panel's rows, so rows[i] holds ids[i].
    const std::array<const char*, 7> ids { "peak_lookahead_ms", "peak_link_pct", "peak_release_ms", "guard_release_ms",
                                           "leveller_max_gr_db", "leveller_attack_ms", "leveller_release_ms" };
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        auto& slider = panel->rows[i].slider;
        // Pushes the row to one end of its range so it is off its default before the gesture.
        parameter (ids[i]).setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.0f);
        // The spec's default is in plain units, as raw reads them.
        const auto defaultValue = specs[*parameterIndex (ids[i])].defaultValue;
        ASSERT_NE (raw (ids[i]), defaultValue) << ids[i];

        const auto at = slider.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const bool alt = i % 2 == 1;
        // Alt rows get a single click (count 1) with Alt held; the others a double click (count
        // 2).
        const juce::MouseEvent event (source, at, alt ? juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)
                                                      : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, at, now, alt ? 1 : 2, false);
        if (alt)
        {
            slider.mouseDown (event);
            slider.mouseUp (event);
        }
        else
        {
            slider.mouseDoubleClick (event);
        }
        EXPECT_FLOAT_EQ (raw (ids[i]), defaultValue) << ids[i];
    }

    // The text box shows the value with its unit.
    EXPECT_EQ (panel->rows[0].slider.getTextFromValue (panel->rows[0].slider.getValue()), "2.00 ms");
}

//==================================================================================================
TEST_F (AdvancedPanelTest, PaintsInBothPalettesWithLoudProgramme)
{
    // Loud input so the reduction readouts are busy; the oversampling change then makes the
    // pending notice appear in the fourth strip, at y 136 = 40 + 3 x 32.
    play (2.0, 0.9f);
    auto& oversampling = parameter ("audio_oversampling");
    oversampling.setValueNotifyingHost (oversampling.convertTo0to1 (3.0f));

    forEachPalette ([this] (bool highContrast, const juce::String& suffix)
    {
        host.lookAndFeel.setHighContrast (highContrast);
        panel->refresh();
        const auto image = renderAndSave (host, "advanced-panel-" + suffix);
        const auto& palette = host.lookAndFeel.getPalette();

        // Away from text: the fill inside the title strip's empty right end,
        // and the outline along the top edge.
        const auto fill = palette.background.overlaidWith (palette.panel.withAlpha (0.98f));
        EXPECT_TRUE (colourIs (pixel (image, 800, 22), fill, 3)) << suffix;
        // The outline is gold at 0.7 alpha over that fill.
        EXPECT_TRUE (colourIs (pixel (image, 600, 0), fill.overlaidWith (palette.gold.withAlpha (0.7f)), 4)) << suffix;
        // Text in the first measurement line and in the pending notice's strip.
        EXPECT_TRUE (anyOtherThan (image, { 472, 40, 390, 20 }, fill)) << suffix;
        EXPECT_TRUE (anyOtherThan (image, { 874, 136, 284, 32 }, fill)) << suffix;
    });
}

} // namespace ozl::plugin::test
