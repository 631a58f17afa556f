#include "ProcessorTestFixture.h"

#include "FactoryPresets.h"

#include <atomic>
#include <future>
#include <thread>

namespace ozl::plugin::test
{
namespace
{

TEST (EditHistory, KeepsTheNewestHundredSteps)
{
    EditHistory<int> history;
    for (int i = 0; i <= 100; ++i)
        history.record (i, i + 1);

    for (int expected = 100; expected >= 1; --expected)
        ASSERT_EQ (history.undo(), expected);
    EXPECT_EQ (history.undo(), std::nullopt);
    EXPECT_FALSE (history.canUndo());

    // Redo walks forward again, and the stacks together never exceed the limit.
    EXPECT_EQ (history.redo(), 2);
    EXPECT_EQ (history.undoStack.size() + history.redoStack.size(), 100u);
}

TEST (EditHistory, ANewStepEndsTheRedoBranchAndNoChangeRecordsNothing)
{
    EditHistory<int> history;
    history.record (1, 2);
    history.record (2, 3);
    ASSERT_EQ (history.undo(), 2);
    ASSERT_TRUE (history.canRedo());

    history.record (2, 2);
    EXPECT_TRUE (history.canRedo()) << "an unchanged value is no step";

    history.record (2, 5);
    EXPECT_FALSE (history.canRedo());
    EXPECT_EQ (history.undo(), 2);
    EXPECT_EQ (history.undo(), 1);
    EXPECT_EQ (history.undo(), std::nullopt);
}

class ProcessorSnapshots : public ProcessorFixture
{
protected:
    const FactoryPreset& factory (std::string_view name) { return *findFactoryPreset (name); }
};

TEST_F (ProcessorSnapshots, AGestureRecordsOneUndoStep)
{
    edit ("ceiling_db", -3.0f);
    ASSERT_TRUE (processor->canUndo());

    processor->undo();
    EXPECT_EQ (value ("ceiling_db"), -1.0f);
    EXPECT_FALSE (processor->canUndo());
    EXPECT_TRUE (processor->canRedo());

    processor->redo();
    EXPECT_EQ (value ("ceiling_db"), -3.0f);
    EXPECT_EQ (host.stateChanges, 0) << "undo and redo announce nothing beyond the parameters";
}

TEST_F (ProcessorSnapshots, OverlappingGesturesMakeOneStepWhenTheLastEnds)
{
    auto& ceiling = parameter ("ceiling_db");
    auto& transient = parameter ("transient_pct");

    ceiling.beginChangeGesture();
    set ("ceiling_db", -4.0f);
    transient.beginChangeGesture();
    ceiling.endChangeGesture();
    EXPECT_FALSE (processor->canUndo());
    set ("transient_pct", 80.0f);
    transient.endChangeGesture();

    ASSERT_TRUE (processor->canUndo());
    processor->undo();
    EXPECT_EQ (value ("ceiling_db"), -1.0f);
    EXPECT_EQ (value ("transient_pct"), 50.0f);
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (ProcessorSnapshots, RecordsNothingWithoutAChangeOrOffTheMessageThread)
{
    auto& ceiling = parameter ("ceiling_db");
    ceiling.beginChangeGesture();
    ceiling.endChangeGesture();
    EXPECT_FALSE (processor->canUndo());

    set ("ceiling_db", -2.0f); // automation: no gesture
    EXPECT_FALSE (processor->canUndo());

    std::thread other ([this] { edit ("ceiling_db", -6.0f); });
    other.join();
    EXPECT_EQ (value ("ceiling_db"), -6.0f);
    EXPECT_FALSE (processor->canUndo());

    // Bypass and the configuration parameters are outside the sound.
    edit ("bypass", 1.0f);
    edit ("dither_mode", 2.0f);
    EXPECT_FALSE (processor->canUndo());
}

// A host restores the state on a thread of its own while the user drags a
// knob: every gesture end must still close its gesture, or no later edit is
// ever recorded.
TEST_F (ProcessorSnapshots, RestoresOnAnotherThreadDoNotStrandAGesture)
{
    // Gestures count only on the message thread.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    // A state other than the current one (and than any value the gestures
    // below leave), so that each restore runs.
    auto state = processor->currentState();
    state.values[*parameterIndex ("ceiling_db")] = -4.0f;
    auto& ceiling = parameter ("ceiling_db");

    // First exactly the fault: the gesture ends while the restore sets the parameters.
    {
        // Holds the restore inside its first parameter change until the gesture has ended.
        PauseOnFirstChange pause;

        auto& first = parameter (parameterSpecs()[0].id);
        first.addListener (&pause);
        ceiling.beginChangeGesture();
        std::thread host ([&] { processor->applyState (state); });
        pause.reached.get_future().wait();
        ceiling.endChangeGesture();
        pause.resume.set_value();
        host.join();
        first.removeListener (&pause);

        edit ("ceiling_db", -5.0f);
        EXPECT_TRUE (processor->canUndo());
        processor->applyState (state);
    }

    // Then many gestures against restores in a loop.
    std::atomic<bool> gesturing { true };
    std::thread host ([&] {
        while (gesturing.load())
            processor->applyState (state);
    });

    for (int i = 0; i < 3000; ++i)
    {
        ceiling.beginChangeGesture();
        set ("ceiling_db", i % 2 == 0 ? -2.0f : -3.0f);
        ceiling.endChangeGesture();
    }

    gesturing = false;
    host.join();
    set ("ceiling_db", -2.0f);
    processor->applyState (state); // a different state: fresh histories

    edit ("ceiling_db", -5.0f);
    ASSERT_TRUE (processor->canUndo());
    processor->undo();
    EXPECT_FALSE (processor->canUndo()) << "one edit, one step";
    EXPECT_EQ (value ("ceiling_db"), state.values[*parameterIndex ("ceiling_db")]);
}

TEST_F (ProcessorSnapshots, APresetLoadIsOneStepAndNoneWhenTheSoundIsUnchanged)
{
    const auto& preset = factory ("Gentle Peak Control");
    processor->loadFactoryPreset (preset);

    EXPECT_EQ (processor->presetName(), "Gentle Peak Control");
    EXPECT_EQ (processor->currentState().presetOrigin, PresetOrigin::factory);
    EXPECT_EQ (processor->currentSound(), soundFromSettings (preset.settings));
    EXPECT_FALSE (processor->presetModified());
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_EQ (host.gestures, host.parameterChanges) << "each changed parameter is its own gesture";

    // Undo brings the sound back but keeps the preset's name: it now reads as modified.
    processor->undo();
    EXPECT_EQ (processor->currentSound(), defaultSound());
    EXPECT_EQ (processor->presetName(), "Gentle Peak Control");
    EXPECT_TRUE (processor->presetModified());
    EXPECT_FALSE (processor->canUndo());

    // Loading the sound already in place records nothing but still names it and tells the host.
    host.clear();
    processor->loadFactoryPreset (factory ("Transparent Start"));
    EXPECT_FALSE (processor->canUndo());
    EXPECT_TRUE (processor->canRedo()) << "no step was recorded, so the redo branch stays";
    EXPECT_EQ (processor->presetName(), "Transparent Start");
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_EQ (host.parameterChanges, 0);
}

TEST_F (ProcessorSnapshots, UserPresetValuesAreReadBackAsTheReference)
{
    UserPreset preset { "Odd Values", defaultSound() };
    preset.sound[*parameterIndex ("release_ms")] = 150.1234567f;
    preset.sound[*parameterIndex ("transient_pct")] = 33.333333f;

    processor->loadUserPreset (preset);
    EXPECT_EQ (processor->presetName(), "Odd Values");
    EXPECT_EQ (processor->currentState().presetOrigin, PresetOrigin::user);
    EXPECT_FALSE (processor->presetModified());
}

TEST_F (ProcessorSnapshots, EachSnapshotKeepsItsOwnSoundAndHistory)
{
    edit ("ceiling_db", -5.0f);
    const auto editedA = processor->currentSound();

    processor->selectSnapshot (5);
    EXPECT_EQ (processor->activeSnapshot(), 1);
    EXPECT_EQ (processor->currentSound(), defaultSound());
    EXPECT_FALSE (processor->canUndo()) << "B has a history of its own";
    EXPECT_EQ (host.stateChanges, 1);

    edit ("transient_pct", 70.0f);
    EXPECT_TRUE (processor->canUndo());

    processor->selectSnapshot (-1);
    EXPECT_EQ (processor->activeSnapshot(), 0);
    EXPECT_EQ (processor->currentSound(), editedA);
    ASSERT_TRUE (processor->canUndo());
    processor->undo();
    EXPECT_EQ (value ("ceiling_db"), -1.0f);
    EXPECT_EQ (value ("transient_pct"), 50.0f);

    // Selecting the snapshot already active does nothing at all.
    host.clear();
    processor->selectSnapshot (0);
    EXPECT_EQ (host.stateChanges, 0);
    EXPECT_EQ (host.parameterChanges, 0);
}

TEST_F (ProcessorSnapshots, CopyMakesBothSnapshotsTheLiveSound)
{
    edit ("input_gain_db", 6.0f);
    host.clear();

    processor->copySnapshotToOther();
    EXPECT_EQ (host.stateChanges, 1);

    processor->selectSnapshot (1);
    EXPECT_EQ (host.parameterChanges, 0);
    EXPECT_EQ (value ("input_gain_db"), 6.0f);

    const auto state = processor->currentState();
    EXPECT_EQ (state.snapshots[0], state.snapshots[1]);
}

// In both directions: the snapshot overwritten by a copy gets one step, from
// its own sound to the copied one; the snapshot copied from keeps its history.
class SnapshotCopyDirection : public ProcessorSnapshots, public ::testing::WithParamInterface<int>
{
};

TEST_P (SnapshotCopyDirection, IsOneUndoableStepOfTheSnapshotItOverwrites)
{
    const int from = GetParam();
    const int to = 1 - from;

    // The target's history ends on a step from 0 to +14 dB; the source sits at +20 dB.
    processor->selectSnapshot (to);
    edit ("input_gain_db", 14.0f);
    processor->selectSnapshot (from);
    edit ("input_gain_db", 20.0f);
    ASSERT_TRUE (processor->canUndo());

    processor->copySnapshotToOther();
    EXPECT_TRUE (processor->canUndo()) << "the copied-from snapshot keeps its history";
    EXPECT_FALSE (processor->canRedo());

    processor->selectSnapshot (to);
    EXPECT_EQ (value ("input_gain_db"), 20.0f);
    EXPECT_FALSE (processor->canRedo());

    processor->undo();
    EXPECT_EQ (value ("input_gain_db"), 14.0f) << "undo brings back the sound the snapshot had before the copy";
    processor->redo();
    EXPECT_EQ (value ("input_gain_db"), 20.0f) << "redo brings back the copy";
    processor->undo();
    processor->undo();
    EXPECT_EQ (value ("input_gain_db"), 0.0f) << "then the snapshot's own earlier step";
    EXPECT_FALSE (processor->canUndo());

    processor->selectSnapshot (from);
    EXPECT_EQ (value ("input_gain_db"), 20.0f);
    processor->undo();
    EXPECT_EQ (value ("input_gain_db"), 0.0f);
    EXPECT_FALSE (processor->canUndo()) << "the copy recorded nothing here";
}

INSTANTIATE_TEST_SUITE_P (Snapshots, SnapshotCopyDirection, ::testing::Values (0, 1),
                          [] (const auto& info) { return info.param == 0 ? std::string ("AToB") : std::string ("BToA"); });

TEST_F (ProcessorSnapshots, SavesTheLiveSoundAsAUserPresetUnderTheTrimmedName)
{
    edit ("ceiling_db", -2.5f);
    host.clear();

    const auto result = processor->saveUserPreset ("  Loud Master  ");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (processor->presetName(), "Loud Master");
    EXPECT_EQ (processor->currentState().presetOrigin, PresetOrigin::user);
    EXPECT_FALSE (processor->presetModified());
    EXPECT_EQ (host.stateChanges, 1);

    const auto file = presetFolder.getChildFile ("Loud Master.ozlpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto loaded = processor->presetStore.load (file);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->sound, processor->currentSound());

    host.clear();
    const auto blank = processor->saveUserPreset ("   ");
    EXPECT_TRUE (blank.failed());
    EXPECT_EQ (blank.getErrorMessage(), "The preset needs a name.");
    EXPECT_EQ (processor->presetName(), "Loud Master");
    EXPECT_EQ (host.stateChanges, 0);
}

TEST_F (ProcessorSnapshots, SetDitherModeIsOneHostGesture)
{
    processor->setDitherMode (DitherMode::tpdf24);
    EXPECT_EQ (value ("dither_mode"), 2.0f);
    EXPECT_EQ (host.gestures, 1);
    EXPECT_FALSE (processor->canUndo());
}

} // namespace
} // namespace ozl::plugin::test
