/*
 * Tests that drive the main view's controls as a user would and check what reaches the processor.
 * The inputs are clicks, a built double-click, key presses, combo-box selections and direct button
 * states. The checks cover parameter values, the undo history, host change gestures, the engine's
 * command atomics and the stored interface state. Tests that register a GestureCounter remove it
 * before they return. Checks on what the view shows in answer to processor state (enabled buttons,
 * copy direction) come after tick(), because the view picks that state up on its refresh.
 */
#include "MainViewTestFixture.h"

#include "FactoryPresets.h"

namespace ozl::plugin::test
{
namespace
{

using MainViewActions = MainViewFixture;

// Counts the change gestures the host sees.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only gesture begins are counted, so a test can compare the count with the number of user
    // edits. The two overrides above are pure virtual in the listener interface and ignore their
    // calls.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    int gestures = 0;
};

void doubleClick (juce::Slider& slider)
{
    const auto now = juce::Time::getCurrentTime();
    // The event has a click count of 2, no drag, empty positions and modifiers, and the current
    // time as both its event time and its mouse-down time.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &slider, &slider, now, {}, now, 2, false);
    // The handler is called directly, so the double-click needs no window and no real mouse.
    slider.mouseDoubleClick (event);
}

TEST_F (MainViewActions, TransientChoicesAreOneUndoStepEachAndNoneWhenUnchanged)
{
    GestureCounter host;
    processor->addListener (&host);

    // The start value is 50, as the final undo shows. The sequence ends back on B (50), so the
    // value ends where it began while the history still holds three steps.
    for (const auto& [index, expected] : { std::pair { 0, 25.0f }, std::pair { 2, 75.0f }, std::pair { 1, 50.0f } })
    {
        click (view->transientButtons[(std::size_t) index]);
        EXPECT_EQ (value ("transient_pct"), expected);
    }
    EXPECT_EQ (host.gestures, 3);

    // Clicking the choice already set is one more gesture but no edit.
    click (view->transientButtons[1]);
    // The three undos walk back through 75 and 25 to the starting 50, and canUndo is false after
    // them. If the repeated click on B had added a step, the first undo would leave 50 and every
    // later value would be one step off.
    processor->undo();
    EXPECT_EQ (value ("transient_pct"), 75.0f);
    processor->undo();
    EXPECT_EQ (value ("transient_pct"), 25.0f);
    processor->undo();
    EXPECT_EQ (value ("transient_pct"), 50.0f);
    EXPECT_FALSE (processor->canUndo());

    processor->removeListener (&host);
}

TEST_F (MainViewActions, ButtonsWriteTheEngineCommandFields)
{
    auto& engine = processor->engine;
    // The four engine fields are zeroed before each check, so a non-zero value can only come from
    // the click under test.
    const auto clearCommands = [&engine]
    {
        engine.commandFlags.store (0);
        engine.learnCommand.store (0);
        engine.auditionEnabled.store (false);
        engine.auditionInput.store (false);
    };

    for (auto* reset : { &view->resetButton, &view->overButton })
    {
        SCOPED_TRACE (reset->getButtonText());
        clearCommands();
        // The meters get a reading first, so a hold at the floor afterwards shows the reset button
        // cleared it.
        view->inputMeter.update (0.5, 0.5, 0.0, false);
        view->outputMeter.update (0.5, 0.5, 0.0, false);
        click (*reset);
        // RESET and OVER write the same command value and clear both meters' holds.
        EXPECT_EQ (engine.commandFlags.load(), 1);
        EXPECT_EQ (view->inputMeter.getHoldDb (0), LevelMeter::kFloorDb);
        EXPECT_EQ (view->outputMeter.getHoldDb (1), LevelMeter::kFloorDb);
    }

    clearCommands();
    click (view->learnButton);
    EXPECT_EQ (engine.learnCommand.load(), 1); // the engine is not learning

    click (view->matchButton);
    EXPECT_TRUE (engine.auditionEnabled.load());

    // The input is heard exactly while HOLD INPUT is held down.
    view->holdInputButton.setState (juce::Button::buttonDown);
    EXPECT_TRUE (engine.auditionInput.load());
    view->holdInputButton.setState (juce::Button::buttonOver);
    EXPECT_FALSE (engine.auditionInput.load());

    // HOLD INPUT is still down here, so RETURN must clear the held input as well as the match
    // audition and its toggle.
    view->holdInputButton.setState (juce::Button::buttonDown);
    click (view->returnButton);
    EXPECT_FALSE (engine.auditionEnabled.load());
    EXPECT_FALSE (engine.auditionInput.load());
    EXPECT_FALSE (view->matchButton.getToggleState());
}

TEST_F (MainViewActions, CopyNamesTheDirectionOfTheCopy)
{
    click (view->copyButton);
    EXPECT_EQ (view->hintLabel.getText(), "Copied A to B.");
    EXPECT_TRUE (view->hintLabel.isVisible());

    // The tick lets the view refresh the snapshot toggle and the copy button's direction from the
    // processor.
    click (view->snapshotBButton);
    tick();
    EXPECT_EQ (processor->activeSnapshot(), 1);
    EXPECT_TRUE (view->snapshotBButton.getToggleState());
    EXPECT_EQ (view->copyButton.getButtonText(), "COPY B>A");
    click (view->copyButton);
    EXPECT_EQ (view->hintLabel.getText(), "Copied B to A.");
}

TEST_F (MainViewActions, InterfaceButtonsGoThroughTheProcessorAndTheEditor)
{
    int editorCalls = 0;
    InterfaceState lastSeen;
    view->onInterfaceChange = [&] (const InterfaceState& s)
    {
        ++editorCalls;
        lastSeen = s;
    };

    // The loop order shows the cycle from the view's starting range: 24, then 6, then back to 12.
    // Each click writes the stored state, relabels the button, rescales the graph and calls the
    // editor callback once.
    for (const int expected : { 24, 6, 12 })
    {
        click (view->graphRangeButton);
        EXPECT_EQ (processor->interfaceState().graphRange, expected);
        EXPECT_EQ (view->graphRangeButton.getButtonText(), juce::String (expected) + " dB");
        EXPECT_EQ (view->historyGraph.getRangeDb(), (float) expected);
    }
    EXPECT_EQ (editorCalls, 3);
    EXPECT_EQ (lastSeen, processor->interfaceState());

    // A stored range the button does not offer starts the cycle again at 6.
    auto odd = processor->interfaceState();
    // 18 dB is not one of the button's ranges, so the click cannot step from it and falls back to
    // 6.
    odd.graphRange = 18;
    processor->setInterfaceState (odd);
    click (view->graphRangeButton);
    EXPECT_EQ (processor->interfaceState().graphRange, 6);

    click (view->advancedButton);
    EXPECT_TRUE (processor->interfaceState().advanced);
    EXPECT_TRUE (view->advancedPanel.isVisible());
    // Closing the panel clears the stored flag and the button's toggle as well as hiding the
    // panel.
    view->advancedPanel.onClose();
    EXPECT_FALSE (processor->interfaceState().advanced);
    EXPECT_FALSE (view->advancedPanel.isVisible());
    EXPECT_FALSE (view->advancedButton.getToggleState());

    // Combo-box item id 2 becomes integration value 1, in both the stored interface state and the
    // engine's atomic.
    view->integrationBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor->interfaceState().integration, 1);
    EXPECT_EQ (processor->engine.integrationMode.load(), 1);

    // The history layers belong to the window alone.
    const auto before = processor->interfaceState();
    // The layer toggle changes only the graph's visibility: stage 1 goes dark, stage 2 stays on,
    // and the stored interface state compares equal to its value before the click.
    click (view->showStage1Button);
    EXPECT_FALSE (view->historyGraph.getVisibility().stage1);
    EXPECT_TRUE (view->historyGraph.getVisibility().stage2);
    EXPECT_EQ (processor->interfaceState(), before);
}

TEST_F (MainViewActions, DitherBoxesWriteAndFollowTheParameter)
{
    GestureCounter host;
    processor->addListener (&host);

    struct Step
    {
        juce::ComboBox* box;
        int id;
        float written;
        const char* wordLength;
        bool wordLengthEnabled;
    };
    // The written values show the parameter's coding: 0 is off, 1 is TPDF at 16 bit and 2 is TPDF
    // at 24 bit. The word-length box is enabled only while dither is on.
    const Step steps[] {
        { &view->ditherBox, 2, 2.0f, "24 BIT", true },      // TPDF at the word length shown
        { &view->wordLengthBox, 1, 1.0f, "16 BIT", true },  // 16 bit
        { &view->ditherBox, 1, 0.0f, "16 BIT", false },     // off keeps the last word length
        { &view->ditherBox, 2, 1.0f, "16 BIT", true },      // and on restores it
    };
    int gestures = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.id);
        step.box->setSelectedId (step.id, juce::sendNotificationSync);
        EXPECT_EQ (value ("dither_mode"), step.written);
        // Each box selection adds exactly one gesture.
        EXPECT_EQ (host.gestures, ++gestures);
        EXPECT_EQ (view->wordLengthBox.getText(), step.wordLength);
        EXPECT_EQ (view->wordLengthBox.isEnabled(), step.wordLengthEnabled);
    }

    // From outside (host control, restored state): the boxes follow, nothing is written back.
    for (const auto& [mode, dither, wordLength] : { std::tuple { 2.0f, "TPDF", "24 BIT" },
                                                    std::tuple { 0.0f, "OFF", "24 BIT" },
                                                    std::tuple { 1.0f, "TPDF", "16 BIT" } })
    {
        // At 0.0 the word-length box keeps the 24 BIT left by the previous 2.0, matching "off
        // keeps the last word length".
        hostSet ("dither_mode", mode);
        EXPECT_EQ (view->ditherBox.getText(), dither);
        EXPECT_EQ (view->wordLengthBox.getText(), wordLength);
        EXPECT_EQ (value ("dither_mode"), mode);
    }
    // No gestures were added by the host-driven changes, so the boxes only followed the parameter
    // and wrote nothing back.
    EXPECT_EQ (host.gestures, gestures);

    processor->removeListener (&host);
}

TEST_F (MainViewActions, DoubleClickReturnsEachControlToItsDefault)
{
    const std::pair<juce::Slider*, const char*> sliders[] {
        { &view->ceilingSlider, "ceiling_db" },
        { &view->inputGainKnob.slider, "input_gain_db" },
        { &view->transientKnob.slider, "transient_pct" },
        { &view->releaseKnob.slider, "release_ms" },
        { &view->levellerKnob.slider, "leveller_threshold_dbfs" },
        { &view->stereoLinkKnob.slider, "sustain_link_pct" },
    };
    for (const auto& [slider, id] : sliders)
    {
        SCOPED_TRACE (id);
        // The spec gives both the minimum used to move the control and the default that the
        // double-click must restore.
        const auto& spec = parameterSpecs()[*parameterIndex (id)];
        hostSet (id, spec.minimum);
        // The assert stops this row if the host value did not take, because the default check
        // would then prove nothing.
        ASSERT_EQ (value (id), spec.minimum);
        doubleClick (*slider);
        // The float comparison allows a few units of rounding between the restored value and the
        // spec's default.
        EXPECT_FLOAT_EQ (value (id), spec.defaultValue);
    }
}

// The buttons take the same road as the keys; each lights once the processor
// has something for it (the refresh tick enables them).
TEST_F (MainViewActions, UndoAndRedoButtonsStepBackAndForth)
{
    click (view->transientButtons[0]);
    click (view->transientButtons[2]);
    tick();
    ASSERT_TRUE (view->undoButton.isEnabled());
    ASSERT_FALSE (view->redoButton.isEnabled());

    // The two clicks gave 25 and then 75, so one undo returns to 25.
    click (view->undoButton);
    EXPECT_EQ (value ("transient_pct"), 25.0f);
    tick();
    ASSERT_TRUE (view->redoButton.isEnabled());

    // There is no tick between these clicks, so the enabled states from the last tick stay in
    // force. Undo returns to 50, then two redos replay 25 and 75.
    click (view->undoButton);
    EXPECT_EQ (value ("transient_pct"), 50.0f);
    click (view->redoButton);
    EXPECT_EQ (value ("transient_pct"), 25.0f);
    click (view->redoButton);
    EXPECT_EQ (value ("transient_pct"), 75.0f);
}

TEST_F (MainViewActions, CommandZUndoesAndShiftCommandZRedoes)
{
    click (view->transientButtons[2]);
    ASSERT_EQ (value ("transient_pct"), 75.0f);

    // Alt-Z and Command-Y are not consumed (false) and leave the value unchanged.
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (value ("transient_pct"), 75.0f);

    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (value ("transient_pct"), 50.0f);
    // The redo key arrives as capital Z with Shift held, the form this test sends for
    // Shift-Command-Z.
    EXPECT_TRUE (view->keyPressed (
        juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (value ("transient_pct"), 75.0f);
}

} // namespace
} // namespace ozl::plugin::test
