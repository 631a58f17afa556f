#include "../support/CommaLocale.h"
#include "MainViewTestFixture.h"

#include <limits>
#include <tuple>

namespace ozl::plugin::test
{
namespace
{

using MainViewRefresh = MainViewFixture;

TEST (MainViewTexts, ReadoutsAndLinesFormatTheirNumbers)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<juce::String, const char*> cases[] {
        { truePeakText (0.0), "-- dBTP" },
        { truePeakText (1e-8), "-- dBTP" }, // -160 dB
        { truePeakText (0.5), "-6.02 dBTP" },
        { truePeakText (1.0), "0.00 dBTP" },
        { samplePeakText (0.0), "--" },
        { samplePeakText (1e-10), "-180.00" },
        { samplePeakText (0.5), "-6.02" },
        { loudnessText (-70.0), "--" },
        { loudnessText (nan), "--" },
        { loudnessText (-14.04), "-14.0" },
        { loudnessText (-0.01), "0.0" }, // never "-0.0"
        { integrationTimeText (3725.9), "62:05" },
        { integrationTimeText (59.9), "0:59" },
        { latencyTextFor (0, 0.0), "LATENCY 0" },
        { latencyTextFor (904, 48000.0), "LATENCY 904 / 18.8 ms" },
        { latencyTextFor (846, 44100.0), "LATENCY 846 / 19.2 ms" },
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ (actual, expected);

    // Numbers never take the user's locale.
    const ozl::test::ScopedCommaLocale commas;
    EXPECT_EQ (truePeakText (0.5), "-6.02 dBTP");
    EXPECT_EQ (loudnessText (-14.04), "-14.0");
    EXPECT_EQ (latencyTextFor (904, 48000.0), "LATENCY 904 / 18.8 ms");
}

TEST (MainViewTexts, StatusLineShowsTheMostImportantNotice)
{
    using F = EngineStatusFlags;
    const std::pair<std::uint32_t, const char*> cases[] {
        { 0, "" },
        { F::over | F::learning, "" },
        { F::bypassed, "Bypassed" },
        { F::bypassed | F::invalidInput, "Invalid input samples replaced" },
        { F::invalidInput | F::guardFault, "True-peak stage fault" },
        { F::unsupportedSampleRate | F::bypassed | F::guardFault, "Unsupported sample rate: output muted" },
    };
    for (const auto& [flags, expected] : cases)
        EXPECT_EQ (statusTextFor (flags), expected) << flags;
}

TEST_F (MainViewRefresh, NothingMeasuredShowsDashesThenTheMeasurementsShow)
{
    tick();
    EXPECT_EQ (view->reductionReadout.getValue(), "-- dB");
    EXPECT_EQ (view->reductionReadout.getDetail(), "max -- dB");
    EXPECT_EQ (view->truePeakReadout.getValue(), "-- dBTP");
    EXPECT_EQ (view->truePeakReadout.getDetail(), "sample peak max -- dBFS");
    EXPECT_EQ (view->integratedReadout.getValue(), "-- LUFS");
    EXPECT_FALSE (view->integratedReadout.getDetail().contains ("0:00"));
    EXPECT_EQ (view->transientKnob.getDetail(), "attack -- ms");
    EXPECT_EQ (view->latencyText, "LATENCY 846") << "what the host knows before the first prepare: the latency at 44.1 kHz";

    prepare();
    play (2.0, 48000 * 4);
    tick();
    EXPECT_EQ (view->latencyText, "LATENCY 904 / 18.8 ms");

    // Loud programme: limiting shows, and the true peak stays under the -1 dBTP ceiling.
    const auto truePeak = view->truePeakReadout.getValue();
    ASSERT_TRUE (truePeak.endsWith (" dBTP")) << truePeak;
    EXPECT_LE (truePeak.getDoubleValue(), -1.0);
    EXPECT_GT (truePeak.getDoubleValue(), -1.5);
    EXPECT_GT (view->reductionReadout.getValue().getDoubleValue(), 3.0);
    EXPECT_TRUE (view->integratedReadout.getValue().endsWith (" LUFS"));
    EXPECT_NE (view->integratedReadout.getValue(), "-- LUFS");
    EXPECT_TRUE (view->integratedReadout.getDetail().endsWith ("0:04")) << view->integratedReadout.getDetail();
    EXPECT_TRUE (view->transientKnob.getDetail().endsWith (" ms"));
    EXPECT_NE (view->transientKnob.getDetail(), "attack -- ms");
}

// Peaks and history that piled up while no view read them (the editor was
// closed) are not shown by the next view: it starts from the present.
TEST_F (MainViewRefresh, ANewViewStartsFromThePresent)
{
    view.reset();
    prepare();
    play (0.99, 48000 * 3);
    play (0.01, 4800);

    view = std::make_unique<MainView> (*processor, lookAndFeel);
    view->setBounds (0, 0, 1200, 750);
    tick();
    for (auto* meter : { &view->inputMeter, &view->outputMeter })
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_LT (meter->getLevelDb (channel), -60.0) << channel;
            EXPECT_LT (meter->getHoldDb (channel), -60.0) << channel;
        }
    EXPECT_EQ (view->historyGraph.getCount(), 0);

    play (0.01, 4800);
    tick();
    EXPECT_NEAR (view->inputMeter.getLevelDb (0), -40.0, 1.0);
    EXPECT_GE (view->historyGraph.getCount(), 9);
    for (int i = 0; i < view->historyGraph.getCount(); ++i)
        EXPECT_LT (view->historyGraph.at (i).outputPeakDb, -39.0) << i;
}

// The meters get every peak since the previous tick, not only the last block's.
TEST_F (MainViewRefresh, APeakBetweenTwoTicksReachesTheMeters)
{
    prepare();
    play (0.5, 512);
    silence (512 * 8); // the output follows after the latency
    tick();
    EXPECT_NEAR (view->inputMeter.getHoldDb (0), -6.02, 0.05);
    EXPECT_NEAR (view->inputMeter.getHoldDb (1), -6.02, 0.05);
    EXPECT_NEAR (view->outputMeter.getHoldDb (0), -6.02, 0.1);
}

// Each meter row shows its own channel and the output meter the limited
// output: a left channel 6 dB over full scale and a right one 12 dB under it.
TEST_F (MainViewRefresh, EachMeterRowShowsItsOwnChannelBeforeAndAfterTheLimiter)
{
    prepare();
    playStereo (2.0, 0.25, 48000);
    tick();
    EXPECT_NEAR (view->inputMeter.getHoldDb (0), 6.02, 0.05);
    EXPECT_NEAR (view->inputMeter.getHoldDb (1), -12.04, 0.05);

    // The left output sits at the -1 dBTP ceiling; the right one comes out no
    // louder than it went in.
    EXPECT_LE (view->outputMeter.getHoldDb (0), -1.0);
    EXPECT_GT (view->outputMeter.getHoldDb (0), -2.0);
    EXPECT_LE (view->outputMeter.getHoldDb (1), -12.0);
    EXPECT_GT (view->outputMeter.getHoldDb (1), -40.0);
    for (const auto* meter : { &view->inputMeter, &view->outputMeter })
        for (const int channel : { 0, 1 })
            EXPECT_EQ (meter->getLevelDb (channel), meter->getHoldDb (channel)) << meter->getName() << " " << channel;
}

// A steady tick repaints the live parts only; the whole canvas only when the
// latency line (or the pending notice) changes.
TEST_F (MainViewRefresh, ATickRepaintsTheWholeViewOnlyWhenItsLinesChange)
{
    tick();
    auto& repaints = RepaintRecorder::attach (*view);
    repaints.clear();
    tick();
    EXPECT_TRUE (repaints.any());
    EXPECT_FALSE (repaints.bounds().intersects (juce::Rectangle<int> (12, 676, 1176, 62))) << repaints.bounds().toString();

    prepare();
    repaints.clear();
    tick();
    EXPECT_EQ (repaints.bounds(), view->getLocalBounds());

    view->setCachedComponentImage (nullptr);
}

TEST_F (MainViewRefresh, HistoryPointsArePushedOldestFirstInOneTick)
{
    prepare();
    for (int k = 0; k < 30; ++k)
        play (0.01 + 0.01 * k, 480, 480); // one 10 ms interval each, rising
    tick();

    const auto& graph = view->historyGraph;
    ASSERT_EQ (graph.getCount(), 30);
    for (int i = 0; i + 1 < 30; ++i)
        EXPECT_GE (graph.at (i).outputPeakDb, graph.at (i + 1).outputPeakDb) << i;
    EXPECT_GT (graph.at (0).outputPeakDb, graph.at (20).outputPeakDb);

    tick();
    EXPECT_EQ (graph.getCount(), 30);
}

TEST_F (MainViewRefresh, TransientButtonsLightOnlyCloseToTheirValue)
{
    const std::pair<float, int> cases[] { { 25.0f, 0 }, { 49.97f, 1 }, { 50.06f, -1 }, { 75.0f, 2 }, { 60.0f, -1 } };
    for (const auto& [v, lit] : cases)
    {
        hostSet ("transient_pct", v);
        tick();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (view->transientButtons[(std::size_t) i].getToggleState(), i == lit) << v << " button " << i;
    }
}

TEST_F (MainViewRefresh, TicksCountAtMostHalfASecondAndNeverBackwards)
{
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

    view->showHint ("Hint");
    view->lastTickSeconds = now() - 3.0; // the editor was blocked
    tick();
    EXPECT_DOUBLE_EQ (view->hintSecondsLeft, 6.5);

    view->lastTickSeconds = now() + 10.0; // a clock that went backwards
    tick();
    EXPECT_DOUBLE_EQ (view->hintSecondsLeft, 6.5);

    // Seven seconds of ticks in all: the hint goes on the tick that reaches 0.
    view->showHint ("Hint");
    for (int i = 1; i <= 14; ++i)
    {
        view->lastTickSeconds = now() - 1.0;
        tick();
        EXPECT_EQ (view->hintLabel.isVisible(), i < 14) << i;
    }

    view->showHint ("Hint");
    view->showHint ({});
    EXPECT_FALSE (view->hintLabel.isVisible());
}

TEST_F (MainViewRefresh, LowMotionSlowsTheRefreshAtOnce)
{
    auto s = processor->interfaceState();
    s.lowMotion = true;
    view->changeInterface (s);
    EXPECT_EQ (view->getTimerInterval(), 100);
    s.lowMotion = false;
    view->changeInterface (s);
    EXPECT_EQ (view->getTimerInterval(), 33);
}

TEST_F (MainViewRefresh, ControlsFollowTheProcessor)
{
    hostSet ("input_gain_db", 3.0f);
    hostSet ("leveller_enabled", 1.0f);
    hostSet ("auto_release", 0.0f);
    tick();
    EXPECT_EQ (view->presetBox.getText(), "Transparent Start *");
    EXPECT_EQ (view->levellerOnButton.getButtonText(), "ON");
    EXPECT_EQ (view->levellerKnob.getDetail(), "reducing -- dB");
    EXPECT_EQ (view->releaseKnob.getDetail(), "manual");
    EXPECT_EQ (view->stereoLinkKnob.getDetail(), "limiter channel link");
    EXPECT_EQ (view->inputGainKnob.getDetail(), "into the limiter");
    EXPECT_TRUE (view->undoButton.isEnabled() == processor->canUndo());

    hostSet ("leveller_enabled", 0.0f);
    tick();
    EXPECT_EQ (view->levellerKnob.getDetail(), "off");
    EXPECT_TRUE (view->levellerKnob.slider.getProperties()["dimmed"]);
}

// A click on a menu item selects it in the combo box, whose handler hears of
// it as a later message and reads the box then. A refresh tick may come first.
TEST_F (MainViewRefresh, AMenuChoiceOutlivesATickBeforeItsHandler)
{
    auto state = processor->interfaceState();
    state.advanced = true;
    view->changeInterface (state);

    const std::tuple<juce::ComboBox*, int, std::function<bool()>> choices[] {
        { &view->presetBox, 3, [this] { return processor->presetName() == "Smooth Sustained"; } },
        { &view->advancedPanel.rangeBox, 3, [this] { return processor->interfaceState().graphRange == 24; } },
        { &view->advancedPanel.scaleBox, 1, [this] { return processor->interfaceState().scale == 75; } },
    };
    for (const auto& [box, id, chosen] : choices)
    {
        box->setSelectedId (id); // as the menu's answer does
        tick();
        pumpMessages();
        EXPECT_TRUE (chosen()) << box->getTitle() << " went back to " << box->getText();

        tick(); // and the box follows what the choice did
        EXPECT_EQ (box->getSelectedId(), id) << box->getTitle();
    }
}

TEST_F (MainViewRefresh, StatusLineAndBypass)
{
    prepare();
    play (0.3, 4800);
    tick();
    EXPECT_EQ (view->statusText, "");

    click (view->bypassButton);
    play (0.3, 4800);
    tick();
    EXPECT_EQ (view->statusText, "Bypassed");
}

TEST_F (MainViewRefresh, AnUnsupportedRateMeasuresNothingAndSaysSo)
{
    prepare (12345.0);
    play (0.5, 4800);
    tick();
    EXPECT_EQ (view->latencyText, "LATENCY 0 / 0.0 ms");
    EXPECT_EQ (view->statusText, "Unsupported sample rate: output muted");
    EXPECT_EQ (view->reductionReadout.getValue(), "-- dB");
    EXPECT_EQ (view->integratedReadout.getValue(), "-- LUFS");
}

// Learn, then audition the matched sound: the footer and the banner follow the engine.
TEST_F (MainViewRefresh, LoudnessMatchingFollowsTheEngine)
{
    prepare();
    click (view->learnButton);
    ASSERT_EQ (processor->engine.learnCommand.load(), 1);
    play (0.3, 48000 * 3);
    tick();
    EXPECT_TRUE (view->learnButton.getButtonText().startsWith ("LEARNING ")) << view->learnButton.getButtonText();
    EXPECT_TRUE (view->learnButton.getButtonText().endsWith ("%"));
    EXPECT_TRUE (view->learnButton.getToggleState());

    // While learning, the same button stops it.
    click (view->learnButton);
    EXPECT_EQ (processor->engine.learnCommand.load(), 2);
    processor->engine.learnCommand.store (0);

    play (0.3, 48000 * 9);
    tick();
    ASSERT_EQ (view->learnButton.getButtonText(), "RE-LEARN");
    EXPECT_TRUE (view->matchButton.isEnabled());
    EXPECT_FALSE (view->holdInputButton.isEnabled());

    click (view->matchButton);
    play (0.3, 4800);
    tick();
    EXPECT_TRUE (view->auditionLabel.isVisible());
    EXPECT_TRUE (view->returnButton.isVisible());
    EXPECT_TRUE (view->holdInputButton.isEnabled());
    EXPECT_TRUE (view->auditionLabel.getText().startsWith ("  AUDITION: PROCESSED, loudness matched (input "))
        << view->auditionLabel.getText();
    EXPECT_TRUE (view->auditionLabel.getText().endsWith (" dB). The ceiling is not guaranteed."));
    saveShot (render (*view), "main-view-audition");

    click (view->returnButton);
    play (0.3, 4800);
    tick();
    EXPECT_FALSE (view->auditionLabel.isVisible());
    EXPECT_FALSE (view->matchButton.getToggleState());
}

} // namespace
} // namespace ozl::plugin::test
