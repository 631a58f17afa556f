/*
 * Checks the main view as constructed and its first responses to stored state. A table of
 * ControlCase rows gives each control's expected text, accessibility title, tooltip, visibility,
 * enabled state and bounds, read back through textOf and tooltipOf, which choose a getter by the
 * component's dynamic type. Further tests check the initial layer and toggle states, the refresh
 * timer, the child order that decides what paints on top, and a second view opening from a changed
 * stored state. They also check that the ceiling's unit follows True Peak after one tick and that
 * largestScalePercent stays in 75..200 on any display.
 */
#include "MainViewTestFixture.h"

#include <functional>
#include <optional>

namespace ozl::plugin::test
{
namespace
{

using MainViewConstruction = MainViewFixture;

// One row of the table. The control is a function from the view to the component, so each row
// names a member without holding a reference to one view instance.
struct ControlCase
{
    const char* what;
    std::function<juce::Component&(MainView&)> control;
    const char* text; // button text or combo-box text; null: not checked
    // The title is always compared, so an empty string in a row requires the control's title to be
    // empty.
    const char* title;
    const char* tooltip; // null: not checked
    bool visible;
    bool enabled;
    // An empty optional skips the bounds check, for controls whose size depends on their content
    // or parent.
    std::optional<juce::Rectangle<int>> bounds;
};

// A button is tried before a combo box and a slider. A slider's text comes from its own formatter,
// so it includes the unit (for example "-1.00 dBTP", "50%"). Any other component yields an empty
// string.
juce::String textOf (juce::Component& c)
{
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText();
    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        return slider->getTextFromValue (slider->getValue());
    return {};
}

// Only components that implement TooltipClient have a tooltip here. Others give an empty string,
// which a row with a tooltip would then fail to match.
juce::String tooltipOf (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        return client->getTooltip();
    return {};
}

TEST_F (MainViewConstruction, ControlsShowTheirTextsTitlesTooltipsAndBounds)
{
    using R = juce::Rectangle<int>;
    // The expected bounds are in the view's own coordinates. Rows with the audition banner, the
    // return button, the hint and the Advanced panel expect them hidden at start.
    const std::vector<ControlCase> cases {
        { "preset box", [] (MainView& v) -> juce::Component& { return v.presetBox; }, "Transparent Start", "Preset",
          "Factory and user presets. A preset sets the 14 sound controls; oversampling, True Peak and dither stay as "
          "they are.", true, true, R (322, 14, 252, 30) },
        { "previous", [] (MainView& v) -> juce::Component& { return v.previousButton; }, nullptr, "Previous preset",
          "Previous preset.", true, true, R (296, 18, 22, 22) },
        { "next", [] (MainView& v) -> juce::Component& { return v.nextButton; }, nullptr, "Next preset",
          "Next preset.", true, true, R (578, 18, 22, 22) },
        { "snapshot A", [] (MainView& v) -> juce::Component& { return v.snapshotAButton; }, "A", "Snapshot A",
          "Snapshot A. Each snapshot holds its own sound and its own Undo history.", true, true, R (741, 14, 34, 30) },
        { "copy", [] (MainView& v) -> juce::Component& { return v.copyButton; }, "COPY A>B", "", nullptr, true, true,
          R (821, 14, 80, 30) },
        // Nothing to undo yet; the tooltips name this platform's command key.
        { "undo", [] (MainView& v) -> juce::Component& { return v.undoButton; }, "UNDO", "",
          "Undo the last edit in this snapshot (Ctrl-Z). Automation is never recorded.", true, false,
          R (907, 14, 52, 30) },
        { "redo", [] (MainView& v) -> juce::Component& { return v.redoButton; }, "REDO", "", "Redo (Shift-Ctrl-Z).",
          true, false, R (965, 14, 52, 30) },
        { "advanced", [] (MainView& v) -> juce::Component& { return v.advancedButton; }, "ADVANCED", "", nullptr,
          true, true, R (1101, 14, 84, 30) },
        { "range", [] (MainView& v) -> juce::Component& { return v.graphRangeButton; }, "12 dB", "", nullptr, true,
          true, R (942, 166, 58, 24) },
        { "leveller layer", [] (MainView& v) -> juce::Component& { return v.showLevellerButton; }, "LEVELLER", "",
          "Show the slow leveller's reduction (violet).", true, true, R (546, 166, 84, 24) },
        { "graph", [] (MainView& v) -> juce::Component& { return v.historyGraph; }, nullptr, "Limiting history",
          nullptr, true, true, R (22, 196, 980, 186) },
        { "true-peak readout", [] (MainView& v) -> juce::Component& { return v.truePeakReadout; }, nullptr, "",
          "Highest output true peak since the last reset, measured at 4x or more. Click RESET to clear.", true, true,
          R (348, 388, 326, 70) },
        { "audition banner", [] (MainView& v) -> juce::Component& { return v.auditionLabel; }, nullptr, "", nullptr,
          false, true, R (22, 196, 980, 26) },
        { "return", [] (MainView& v) -> juce::Component& { return v.returnButton; }, "RETURN TO PROCESSED", "",
          nullptr, false, true, R (848, 198, 150, 22) },
        // The hint's backing fits its text (MainViewPaint checks where it goes).
        { "hint", [] (MainView& v) -> juce::Component& { return v.hintLabel; }, nullptr, "", nullptr, false, true,
          std::nullopt },
        { "ceiling", [] (MainView& v) -> juce::Component& { return v.ceilingSlider; }, "-1.00 dBTP", "Ceiling",
          nullptr, true, true, R (1062, 186, 100, 226) },
        { "over", [] (MainView& v) -> juce::Component& { return v.overButton; }, "OVER", "", nullptr, true, true,
          R (1062, 418, 100, 24) },
        { "transient knob", [] (MainView& v) -> juce::Component& { return v.transientKnob; }, nullptr, "Transient",
          nullptr, true, true, R (265, 478, 160, 186) },
        { "transient knob value", [] (MainView& v) -> juce::Component& { return v.transientKnob.slider; }, "50%",
          "Transient", "How much of each transient's attack passes before the musical limiter responds. Higher keeps "
          "more punch.", true, true, std::nullopt },
        { "release knob value", [] (MainView& v) -> juce::Component& { return v.releaseKnob.slider; }, "150 ms",
          "Release", nullptr, true, true, std::nullopt },
        { "transient A", [] (MainView& v) -> juce::Component& { return v.transientButtons[0]; }, "A",
          "Transient Soft", "Transient Soft: 25%.", true, true, R (431, 519, 32, 24) },
        { "transient B", [] (MainView& v) -> juce::Component& { return v.transientButtons[1]; }, "B",
          "Transient Balanced", "Transient Balanced: 50%.", true, true, R (431, 547, 32, 24) },
        { "transient C", [] (MainView& v) -> juce::Component& { return v.transientButtons[2]; }, "C",
          "Transient Punch", "Transient Punch: 75%.", true, true, R (431, 575, 32, 24) },
        { "auto release", [] (MainView& v) -> juce::Component& { return v.autoReleaseButton; }, "AUTO", "", nullptr,
          true, true, R (662, 547, 48, 24) },
        // The leveller starts off.
        { "leveller on", [] (MainView& v) -> juce::Component& { return v.levellerOnButton; }, "OFF", "Leveller on",
          "Switch the slow leveller on or off.", true, true, R (897, 547, 48, 24) },
        { "integration", [] (MainView& v) -> juce::Component& { return v.integrationBox; }, "MANUAL",
          "Loudness integration", nullptr, true, true, R (78, 692, 114, 30) },
        { "oversampling", [] (MainView& v) -> juce::Component& { return v.oversamplingBox; }, "4x", "Oversampling",
          nullptr, true, true, R (366, 692, 64, 30) },
        { "true peak", [] (MainView& v) -> juce::Component& { return v.truePeakButton; }, "TRUE PEAK ON", "", nullptr,
          true, true, R (444, 692, 130, 30) },
        { "dither", [] (MainView& v) -> juce::Component& { return v.ditherBox; }, "OFF", "Dither", nullptr, true, true,
          R (642, 692, 80, 30) },
        // With dither off the word length shows but cannot be changed.
        { "word length", [] (MainView& v) -> juce::Component& { return v.wordLengthBox; }, "24 BIT",
          "Dither word length", nullptr, true, false, R (734, 692, 86, 30) },
        { "learn", [] (MainView& v) -> juce::Component& { return v.learnButton; }, "LEARN MATCH", "", nullptr, true,
          true, R (836, 692, 122, 30) },
        { "match", [] (MainView& v) -> juce::Component& { return v.matchButton; }, "MATCH", "", nullptr, true, true,
          R (966, 692, 80, 30) },
        { "hold input", [] (MainView& v) -> juce::Component& { return v.holdInputButton; }, "HOLD INPUT", "",
          "Hold to hear the loudness-matched input.", true, true, R (1054, 692, 122, 30) },
        { "advanced panel", [] (MainView& v) -> juce::Component& { return v.advancedPanel; }, nullptr, "Advanced",
          nullptr, false, true, R (12, 158, 1176, 308) },
    };

    // SCOPED_TRACE tags each failure with the row's name, and every check is non-fatal, so one
    // wrong row does not hide the rest.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& control = c.control (*view);
        if (c.text != nullptr)
            EXPECT_EQ (textOf (control), c.text);
        EXPECT_EQ (control.getTitle(), c.title);
        if (c.tooltip != nullptr)
            EXPECT_EQ (tooltipOf (control), c.tooltip);
        EXPECT_EQ (control.isVisible(), c.visible);
        EXPECT_EQ (control.isEnabled(), c.enabled);
        if (c.bounds)
            EXPECT_EQ (control.getBounds(), *c.bounds);
    }
}

TEST_F (MainViewConstruction, StartsWithEveryLayerOnTheSnapshotLitAndThePanelOnTop)
{
    for (auto* toggle : { &view->showLevellerButton, &view->showStage1Button, &view->showStage2Button,
                          &view->showTruePeakButton, &view->showLevelButton })
        EXPECT_TRUE (toggle->getToggleState()) << toggle->getButtonText();
    // A default-constructed Visibility must equal the graph's state, matching the five lit layer
    // toggles above.
    EXPECT_EQ (view->historyGraph.getVisibility(), HistoryGraph::Visibility {});

    EXPECT_TRUE (view->snapshotAButton.getToggleState());
    EXPECT_FALSE (view->snapshotBButton.getToggleState());
    EXPECT_TRUE (view->transientButtons[1].getToggleState());
    // The view refreshes every 33 ms by default. The stored low-motion setting raises this to 100
    // ms.
    EXPECT_EQ (view->getTimerInterval(), 33);

    // The Advanced panel lies over every control (only the tooltip window, which
    // places itself, comes later); the hint over the graph and the banner.
    const int n = view->getNumChildComponents();
    // Later children paint on top, so the Advanced panel second from last covers every control,
    // and only the tooltip window sits above it.
    EXPECT_EQ (view->getChildComponent (n - 2), &view->advancedPanel);
    EXPECT_EQ (view->getChildComponent (n - 1), &*view->tooltipWindow);
    // The hint must paint over the graph and the return button over the audition banner, or each
    // would be hidden behind the other.
    EXPECT_GT (view->getIndexOfChildComponent (&view->hintLabel), view->getIndexOfChildComponent (&view->historyGraph));
    EXPECT_GT (view->getIndexOfChildComponent (&view->returnButton),
               view->getIndexOfChildComponent (&view->auditionLabel));
}

TEST_F (MainViewConstruction, OpensWithTheAdvancedPanelWhenTheStoredStateSaysSo)
{
    auto s = processor->interfaceState();
    s.advanced = true;
    s.graphRange = 24;
    s.lowMotion = true;
    s.integration = 1;
    // Range, low motion, integration and the Advanced flag are all changed before the second view
    // exists, so each must be read when the view is built.
    processor->setInterfaceState (s);

    MainView second (*processor, lookAndFeel);
    EXPECT_TRUE (second.advancedPanel.isVisible());
    EXPECT_TRUE (second.advancedButton.getToggleState());
    EXPECT_EQ (second.graphRangeButton.getButtonText(), "24 dB");
    EXPECT_EQ (second.historyGraph.getRangeDb(), 24.0f);
    // Stored integration 1 shows TRANSPORT, where the default in the table shows MANUAL.
    EXPECT_EQ (second.integrationBox.getText(), "TRANSPORT");
    EXPECT_EQ (second.getTimerInterval(), 100);
}

TEST_F (MainViewConstruction, FaderUnitFollowsTruePeakAfterOneTick)
{
    click (view->truePeakButton);
    // The parameter changes at once on the click.
    EXPECT_EQ (value ("true_peak_enabled"), 0.0f);
    tick();
    // The button's label and the ceiling's unit change only after the tick; the same -1.00 then
    // reads in dBFS instead of dBTP.
    EXPECT_EQ (view->truePeakButton.getButtonText(), "TRUE PEAK OFF");
    EXPECT_EQ (view->ceilingSlider.getTextFromValue (view->ceilingSlider.getValue()), "-1.00 dBFS");

    click (view->truePeakButton);
    tick();
    EXPECT_EQ (view->ceilingSlider.getTextFromValue (view->ceilingSlider.getValue()), "-1.00 dBTP");
}

// A plain test without the fixture. The value depends on the displays of the machine the test runs
// on, so only its bounds are checked.
TEST (MainViewScale, LargestScaleComesFromTheDisplays)
{
    // Whatever display the run has, the result stays in the window's range.
    const int largest = MainView::largestScalePercent();
    EXPECT_GE (largest, 75);
    EXPECT_LE (largest, 200);
}

} // namespace
} // namespace ozl::plugin::test
