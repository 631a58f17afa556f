#include "ProcessorTestFixture.h"

#include "FactoryPresets.h"
#include "ScriptedPlayHead.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace ozl::plugin::test
{
namespace
{

class ProcessorState : public ProcessorFixture
{
protected:
    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    // Two states that differ in values, stored fields and interface: the
    // session Qtractor restores, and one of the user's own on snapshot B.
    static std::array<PluginState, 2> twoStates()
    {
        std::array<PluginState, 2> states;
        auto& [session, mine] = states;
        session.values[*parameterIndex ("input_gain_db")] = 5.38f;
        session.values[*parameterIndex ("transient_pct")] = 25.0f;
        session.presetName = "Smooth Sustained";
        session.interface.scale = 92;
        session.ditherSeed = 17;

        mine.values[*parameterIndex ("ceiling_db")] = -3.0f;
        mine.values[*parameterIndex ("release_ms")] = 40.0f;
        mine.snapshots[1][0] = 2.0f;
        mine.activeSnapshot = 1;
        mine.presetName = "Of My Own";
        mine.presetOrigin = PresetOrigin::user;
        mine.interface = { 150, 1, 24, true, true, true };
        return states;
    }

    // Edits every kind of saved field away from its default.
    void editEverything()
    {
        processor->loadFactoryPreset (*findFactoryPreset ("Streaming -1 dBTP"));
        edit ("transient_pct", 61.5f);
        processor->selectSnapshot (1);
        edit ("input_gain_db", 4.25f);
        set ("bypass", 1.0f);
        set ("peak_lookahead_ms", 3.5f);
        set ("audio_oversampling", 1.0f);
        set ("true_peak_enabled", 0.0f);
        set ("dither_mode", 1.0f);
        processor->setInterfaceState ({ 150, 1, 24, true, false, true });
    }

    // The two states, as restoring them leaves the processor (with the reference it derives).
    std::array<PluginState, 2> twoWholeStates()
    {
        std::array<PluginState, 2> wholes;
        const auto states = twoStates();
        for (std::size_t i = 0; i < 2; ++i)
        {
            processor->applyState (states[i]);
            wholes[i] = processor->currentState();
        }
        return wholes;
    }

    // A change of the state that flips the processor between two states: how
    // to reach the first, and how to take step i; step 1 goes to the second
    // state, step 0 back to the first, and every step lands on one of them.
    struct Change
    {
        const char* what;
        std::function<void()> reachFirst;
        std::function<void (int)> step;
    };

    std::vector<Change> changes()
    {
        const auto [first, second] = twoStates();
        juce::MemoryBlock firstBlock, secondBlock;
        writeState (first, firstBlock);
        writeState (second, secondBlock);

        const auto& streaming = *findFactoryPreset ("Streaming -1 dBTP");
        const auto& transparent = *findFactoryPreset ("Transparent Start");

        return {
            { "restore",
              [this, firstBlock] { restore (firstBlock); },
              [this, firstBlock, secondBlock] (int i) { restore (i % 2 == 0 ? firstBlock : secondBlock); } },
            { "preset load",
              [this, &transparent] { processor->loadFactoryPreset (transparent); },
              [this, &transparent, &streaming] (int i) { processor->loadFactoryPreset (i % 2 == 0 ? transparent : streaming); } },
            { "snapshot switch",
              [this, &streaming] {
                  processor->selectSnapshot (1);
                  processor->loadFactoryPreset (streaming);
                  processor->selectSnapshot (0);
              },
              [this] (int i) { processor->selectSnapshot (i % 2); } },
            // Undo, redo, then the preset load again: the state redo reached,
            // and something to undo again once a restore has emptied the histories.
            { "undo and redo",
              [this, &streaming] { processor->loadFactoryPreset (streaming); },
              [this, &streaming] (int i) {
                  if (i % 3 == 0)
                      processor->loadFactoryPreset (streaming);
                  else if (i % 3 == 1)
                      processor->undo();
                  else
                      processor->redo();
              } },
        };
    }

    // From the default state to the change's first state, through the second
    // and back; gives the first and the second.
    std::array<PluginState, 2> startFlipping (const Change& change)
    {
        processor->applyState (PluginState {});
        change.reachFirst();
        const auto before = processor->currentState();
        change.step (1);
        const auto after = processor->currentState();
        change.step (0);
        EXPECT_NE (before, after) << change.what;
        EXPECT_EQ (processor->currentState(), before) << change.what;
        return { before, after };
    }

    struct Reads
    {
        int mixed = 0;
        int total = 0;
    };

    // Reads the state over and over on a thread of its own, as a host's
    // worker thread may, while `changing` runs on this one (given the count
    // of reads so far); counts the reads that are none of the whole states.
    Reads readWhile (const std::vector<PluginState>& wholes, const std::function<void (const std::atomic<int>&)>& changing)
    {
        std::atomic<bool> done { false };
        std::atomic<int> total { 0 };
        int mixed = 0;
        std::thread host ([&] {
            while (! done)
            {
                const auto seen = processor->currentState();
                mixed += std::find (wholes.begin(), wholes.end(), seen) == wholes.end() ? 1 : 0;
                ++total;
            }
        });

        while (total == 0)
            std::this_thread::yield();
        changing (total);

        done = true;
        host.join();
        return { mixed, total.load() };
    }
};

TEST_F (ProcessorState, SaveAndRestoreGiveTheSameStateWithFreshHistories)
{
    editEverything();
    const auto saved = processor->currentState();
    const auto block = save();

    PluginProcessor other (presetFolder);
    other.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (other.currentState(), saved);
    EXPECT_EQ (other.currentValues(), processor->currentValues());
    EXPECT_EQ (other.activeSnapshot(), 1);
    EXPECT_EQ (other.presetModified(), processor->presetModified());

    // Restoring into the edited processor clears both histories and tells the host nothing.
    edit ("ceiling_db", -7.0f);
    host.clear();
    restore (block);
    EXPECT_EQ (processor->currentState(), saved);
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (host.stateChanges, 0);
    EXPECT_FALSE (processor->canUndo());
    processor->selectSnapshot (0);
    EXPECT_FALSE (processor->canUndo());
}

// Every value comes back exactly, also near both ends of each range where the
// host's normalised float round trip is coarsest, so a plain save and restore
// changes nothing: no re-preparation is pending and the preset is unmodified.
TEST_F (ProcessorState, RestoreGivesBackEveryQuantisedValueExactly)
{
    ozl::test::ScriptedPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    const auto& specs = parameterSpecs();
    for (int step = 0; step < 240; ++step)
    {
        const auto offset = static_cast<float> (step / 2) * 1.7e-5f;
        const auto position = step % 2 == 0 ? 1.0f - offset : offset;
        for (const auto& spec : specs)
            if (spec.kind == ParameterKind::linear || spec.kind == ParameterKind::logarithmic)
                parameter (spec.id).setValueNotifyingHost (position);

        // Let the engine take the new configuration, then play: a restore now
        // could only leave a change pending.
        head.playing = false;
        processor->processBlock (buffer, midi);
        serviceWhileAudioFlows();
        head.playing = true;
        processor->processBlock (buffer, midi);

        const auto values = processor->currentValues();
        processor->loadUserPreset ({ "Mine", soundOf (values) });
        ASSERT_FALSE (processor->presetModified());

        // Moved away first, so that the restore has to set every value.
        const auto saved = save();
        for (const auto& spec : specs)
            if (spec.kind == ParameterKind::linear || spec.kind == ParameterKind::logarithmic)
                parameter (spec.id).setValueNotifyingHost (0.5f);
        restore (saved);

        const auto restored = processor->currentValues();
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ (restored[i], values[i]) << specs[i].id << " at position " << position;
        ASSERT_FALSE (processor->configurationPending()) << position;
        ASSERT_FALSE (processor->presetModified()) << position;
    }
    processor->setPlayHead (nullptr);
}

// A host may read the state on one thread while the processor changes it on
// another: Qtractor answers a restart on the plug-in's own thread by reading
// the state while its own thread restores the session. Each change below
// flips the processor between two states; every read meanwhile must give
// one of them whole, never one state's name or scale with another's values.
TEST_F (ProcessorState, ReadsDuringAChangeGiveTheStateBeforeOrAfterWhole)
{
    // The editor's changes call the host at once only from the message thread.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    for (const auto& change : changes())
    {
        const auto [before, after] = startFlipping (change);
        const auto reads = readWhile ({ before, after }, [&] (const std::atomic<int>& readsSoFar) {
            for (int i = 1; i <= 400 || readsSoFar < 200; ++i)
                change.step (i);
        });
        EXPECT_EQ (reads.mixed, 0) << change.what << ": of " << reads.total << " reads";
    }
}

// A host restores the state on a thread of its own while the user switches
// snapshots, undoes or loads presets on the message thread: each change runs
// whole before the next, so every read, and the end, is a state that the
// changes one after another reach.
TEST_F (ProcessorState, ChangesOnTheMessageThreadAndRestoresOnAnotherRunOneAtATime)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    const auto restored = twoWholeStates();
    std::array<juce::MemoryBlock, 2> blocks;
    for (std::size_t i = 0; i < 2; ++i)
        writeState (restored[i], blocks[i]);

    for (const auto& change : changes())
    {
        // Every state reached when the restores come in between steps at any
        // point: from the start, or from either restored state, at each phase
        // of the steps (they repeat every sixth).
        std::vector<PluginState> wholes;
        const auto reachedFrom = [&] (const std::function<void()>& reachStart) {
            for (int phase = 0; phase < 6; ++phase)
            {
                reachStart();
                for (int i = phase; i <= phase + 6; ++i)
                {
                    if (i > phase)
                        change.step (i);
                    if (const auto state = processor->currentState(); std::find (wholes.begin(), wholes.end(), state) == wholes.end())
                        wholes.push_back (state);
                }
            }
        };
        reachedFrom ([&] { startFlipping (change); });
        for (const auto& block : blocks)
            reachedFrom ([&] { restore (block); });

        startFlipping (change);
        std::atomic<bool> restoring { true };
        const auto reads = readWhile (wholes, [&] (const std::atomic<int>&) {
            // Each state twice in a row: the second is often an echo of the current state.
            std::thread host ([&] {
                for (int round = 0; round < 300; ++round)
                    restore (blocks[static_cast<std::size_t> (round / 2 % 2)]);
                restoring = false;
            });
            for (int i = 1; i <= 400 || (restoring && i <= 100000); ++i)
                change.step (i);
            host.join();
        });

        EXPECT_EQ (reads.mixed, 0) << change.what << ": of " << reads.total << " reads";
        EXPECT_NE (std::find (wholes.begin(), wholes.end(), processor->currentState()), wholes.end()) << change.what;
    }
}

// A change asked for on the message thread while a restore on the host's
// thread is halfway through the parameters waits for the restore to end, then
// runs whole on the state the restore left.
TEST_F (ProcessorState, AChangeWaitsForARestoreUnderWay)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    // From the first state (snapshot A) to the second (snapshot B, a ceiling of its own).
    const auto wholes = twoWholeStates();
    juce::MemoryBlock second;
    writeState (wholes[1], second);

    const std::pair<const char*, std::function<void()>> changes[] {
        { "snapshot switch", [this] { processor->selectSnapshot (0); } },
        { "snapshot copy", [this] { processor->copySnapshotToOther(); } },
        { "preset load", [this] { processor->loadFactoryPreset (*findFactoryPreset ("Streaming -1 dBTP")); } },
        { "user preset save", [this] { ASSERT_TRUE (processor->saveUserPreset ("Mine").wasOk()); } },
        { "interface settings", [this] { processor->setInterfaceState ({ 90, 0, 12, false, true, false }); } },
    };

    for (const auto& [what, change] : changes)
    {
        processor->applyState (wholes[0]);
        restore (second);
        change();
        const auto oneAfterTheOther = processor->currentState();

        processor->applyState (wholes[0]);
        PauseOnFirstChange pause;
        auto& ceiling = parameter ("ceiling_db");
        ceiling.addListener (&pause);
        std::thread host ([&] { restore (second); });
        pause.reached.get_future().wait();

        // The restore is held until well after the change could have run;
        // the change must not have run by then.
        std::atomic<bool> changed { false };
        bool changedDuringTheRestore = true;
        std::thread release ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            changedDuringTheRestore = changed;
            pause.resume.set_value();
        });
        change();
        changed = true;
        release.join();
        host.join();
        ceiling.removeListener (&pause);

        EXPECT_FALSE (changedDuringTheRestore) << what;
        EXPECT_EQ (processor->currentState(), oneAfterTheOther) << what;
    }
}

// A read of the state never waits for a change under way: the host reads on
// a thread of its own, and a change may be held up for long (by the host's own
// parameter callbacks, which run inside it). Each change below is held at its
// first parameter change; a read on another thread must end meanwhile, with
// the state from before the change.
TEST_F (ProcessorState, AReadDoesNotWaitForAChangeHeldHalfway)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    // The first state on snapshot A, the second on B with A's slot at the default sound.
    const auto wholes = twoWholeStates();
    juce::MemoryBlock second;
    writeState (wholes[1], second);

    struct Case
    {
        const char* what;
        std::function<void()> reachStart, change;
    };
    const Case cases[] {
        { "restore", [&] { processor->applyState (wholes[0]); }, [&] { restore (second); } },
        { "preset load", [&] { processor->applyState (wholes[0]); },
          [&] { processor->loadFactoryPreset (*findFactoryPreset ("Streaming -1 dBTP")); } },
        { "snapshot switch", [&] { processor->applyState (wholes[1]); }, [&] { processor->selectSnapshot (0); } },
        { "undo", [&] { processor->applyState (wholes[0]); edit ("ceiling_db", -4.0f); }, [&] { processor->undo(); } },
    };

    // Long enough for any machine to read the state; a read that waits for the
    // change would wait for ever, so the change is let go after it.
    constexpr auto bound = std::chrono::seconds (5);

    for (const auto& c : cases)
    {
        c.reachStart();
        const auto before = processor->currentState();
        PauseOnFirstChange pause;
        for (auto* p : processor->getParameters())
            p->addListener (&pause);

        bool held = false, readEnded = false;
        std::optional<PluginState> read;
        std::thread host ([&] {
            held = pause.reached.get_future().wait_for (bound) == std::future_status::ready;
            if (! held)
            {
                pause.resume.set_value();
                return;
            }

            auto reading = std::async (std::launch::async, [this] {
                juce::MemoryBlock block;
                processor->getStateInformation (block);
                return readState (block.getData(), static_cast<int> (block.getSize()));
            });
            readEnded = reading.wait_for (bound) == std::future_status::ready;
            pause.resume.set_value();
            read = reading.get();
        });
        c.change();
        host.join();
        for (auto* p : processor->getParameters())
            p->removeListener (&pause);

        ASSERT_TRUE (held) << c.what << ": the change set no parameter";
        EXPECT_TRUE (readEnded) << c.what << ": the read waited for the change";
        ASSERT_TRUE (read.has_value()) << c.what;
        EXPECT_TRUE (*read == before) << c.what << ": the read got part of the change";
        EXPECT_FALSE (processor->currentState() == before) << c.what << ": the change did not happen";
    }
}

// Two host threads restoring at once (a session load and the echo of a
// restart) leave one of the two states whole.
TEST_F (ProcessorState, RestoresOnTwoThreadsAtOnceLeaveOneStateWhole)
{
    const auto [first, second] = twoStates();
    const auto wholes = twoWholeStates();

    int mixed = 0;
    for (int round = 0; round < 300; ++round)
    {
        processor->applyState (PluginState {});
        std::atomic<int> ready { 0 };
        const auto restoreOnceReady = [&] (const PluginState& state) {
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            processor->applyState (state);
        };
        std::thread one (restoreOnceReady, std::cref (first));
        std::thread other (restoreOnceReady, std::cref (second));
        one.join();
        other.join();

        const auto result = processor->currentState();
        mixed += result == wholes[0] || result == wholes[1] ? 0 : 1;
    }
    EXPECT_EQ (mixed, 0) << "of 300 rounds";
}

TEST_F (ProcessorState, RestoredSnapshotBIsSupersededByTheLiveSound)
{
    PluginState state;
    state.activeSnapshot = 1;
    state.snapshots[1][*parameterIndex ("ceiling_db")] = -8.0f;
    state.values[*parameterIndex ("ceiling_db")] = -4.0f;
    processor->applyState (state);

    EXPECT_EQ (processor->activeSnapshot(), 1);
    processor->selectSnapshot (0);
    processor->selectSnapshot (1);
    EXPECT_EQ (value ("ceiling_db"), -4.0f);
}

// Without a stored reference the factory preset of the stored name is the
// reference; failing that, the restored sound itself.
TEST_F (ProcessorState, ReferenceSoundFallsBackToTheFactoryPresetThenTheRestoredSound)
{
    PluginState state;
    state.values[*parameterIndex ("transient_pct")] = 20.0f;

    state.presetName = "Transparent Start";
    processor->applyState (state);
    EXPECT_TRUE (processor->presetModified());

    state.presetName = "Something Of My Own";
    processor->applyState (state);
    EXPECT_FALSE (processor->presetModified());

    state.presetSound = defaultSound();
    processor->applyState (state);
    EXPECT_TRUE (processor->presetModified());
}

// A restore while the transport stands reaches the engine at once (once the
// output has faded out, while audio flows); while the host plays in real time
// it waits for the timer like any configuration change.
TEST_F (ProcessorState, RestoredSeedReachesTheEngineAtOnceUnlessPlaying)
{
    PluginState state = processor->currentState();
    state.ditherSeed = 12345;

    processor->applyState (state);
    EXPECT_FALSE (processor->configurationPending()) << "nothing is pending before the first prepare";

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->engine.configuration.ditherSeed, 12345u);

    state.ditherSeed = 777;
    processor->applyState (state);
    EXPECT_FALSE (processor->configurationPending());
    EXPECT_EQ (processor->engine.configuration.ditherSeed, 777u);

    ozl::test::ScriptedPlayHead head;
    head.playing = true;
    processor->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    state.ditherSeed = 778;
    processor->applyState (state);
    EXPECT_TRUE (processor->configurationPending());
    EXPECT_EQ (processor->engine.configuration.ditherSeed, 777u);

    head.playing = false;
    serviceWhileAudioFlows();
    EXPECT_FALSE (processor->configurationPending());
    EXPECT_EQ (processor->engine.configuration.ditherSeed, 778u);
    processor->setPlayHead (nullptr);
}

// A host that answers every notification of changed state by reading the
// state and writing it straight back at once, as Qtractor does. JUCE calls
// the listener on the notifying thread, before the notification returns (the
// VST3 wrapper, on the message thread, calls the host from there).
class RoundTripHost : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (! details.nonParameterStateChanged)
            return;

        juce::MemoryBlock block;
        processor->getStateInformation (block);
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        ++roundTrips;
    }

    int roundTrips = 0;
};

// Written straight back, the current state changes nothing: the undo steps
// and the audition survive every change that notifies the host, and the host
// reads each change whole (told inside it, it would write back the state from
// before it).
TEST_F (ProcessorState, HostRoundTripOfTheCurrentStateChangesNothing)
{
    RoundTripHost roundTrip;
    processor->addListener (&roundTrip);

    edit ("transient_pct", 25.0f);
    ASSERT_TRUE (processor->canUndo());
    processor->engine.auditionEnabled = true;
    processor->engine.auditionInput = true;
    host.clear();

    auto settings = processor->interfaceState();
    settings.advanced = true;
    processor->setInterfaceState (settings);

    EXPECT_EQ (roundTrip.roundTrips, 1);
    for (std::size_t i = 0; i < kNumParameters; ++i)
        EXPECT_NEAR (host.values[i], processor->getParameters()[static_cast<int> (i)]->getValue(), 1.0e-5f) << i;
    EXPECT_EQ (processor->interfaceState(), settings);
    EXPECT_TRUE (processor->engine.auditionEnabled.load());
    EXPECT_TRUE (processor->engine.auditionInput.load());
    ASSERT_TRUE (processor->canUndo());

    // The other notifying changes: a preset load, a copy, a snapshot switch and back.
    processor->loadFactoryPreset (*findFactoryPreset ("Streaming -1 dBTP"));
    processor->copySnapshotToOther();
    processor->selectSnapshot (1);
    processor->selectSnapshot (0);
    EXPECT_EQ (roundTrip.roundTrips, 5);
    EXPECT_TRUE (processor->engine.auditionEnabled.load());

    processor->undo();
    EXPECT_EQ (value ("transient_pct"), 25.0f) << "the preset load was undone";
    processor->undo();
    EXPECT_EQ (value ("transient_pct"), 50.0f);
    EXPECT_FALSE (processor->canUndo());

    // A user preset save: the host reads the saved preset, not the one before.
    ASSERT_TRUE (processor->presetModified());
    ASSERT_TRUE (processor->saveUserPreset ("Mine").wasOk());
    EXPECT_EQ (roundTrip.roundTrips, 6);
    EXPECT_EQ (processor->presetName(), juce::String ("Mine"));
    EXPECT_EQ (processor->currentState().presetOrigin, PresetOrigin::user);
    EXPECT_FALSE (processor->presetModified());
    EXPECT_TRUE (processor->canRedo());

    processor->removeListener (&roundTrip);
}

// What makes a state differ from the current one: every field counts, and a
// state without a reference sound always differs.
TEST_F (ProcessorState, OnlyTheCurrentStateIsLeftAlone)
{
    editEverything();
    const auto current = processor->currentState();

    const std::pair<const char*, std::function<void (PluginState&)>> changes[] {
        { "nothing", [] (PluginState&) {} },
        { "value", [] (PluginState& s) { s.values[*parameterIndex ("ceiling_db")] = -3.0f; } },
        { "bypass", [] (PluginState& s) { s.values[*parameterIndex ("bypass")] = 0.0f; } },
        { "stored snapshot", [] (PluginState& s) { s.snapshots[0][0] += 1.0f; } },
        { "active snapshot", [] (PluginState& s) { s.activeSnapshot = 0; } },
        { "preset name", [] (PluginState& s) { s.presetName = "Other"; } },
        { "origin", [] (PluginState& s) { s.presetOrigin = PresetOrigin::user; } },
        { "reference", [] (PluginState& s) { (*s.presetSound)[0] += 1.0f; } },
        { "no reference", [] (PluginState& s) { s.presetSound.reset(); } },
        { "seed", [] (PluginState& s) { s.ditherSeed ^= 1; } },
        { "interface", [] (PluginState& s) { s.interface.lowMotion = ! s.interface.lowMotion; } },
    };

    for (const auto& [what, change] : changes)
    {
        auto state = current;
        change (state);
        const bool same = std::string_view (what) == "nothing";

        // Back to the current state through one undo step, with the audition
        // on, to see what the restore keeps.
        auto before = current;
        before.values[*parameterIndex ("input_gain_db")] = 0.0f;
        processor->applyState (before);
        edit ("input_gain_db", current.values[*parameterIndex ("input_gain_db")]);
        ASSERT_EQ (processor->currentState(), current);
        processor->engine.auditionEnabled = true;
        host.clear();

        processor->applyState (state);
        EXPECT_EQ (processor->canUndo(), same) << what;
        EXPECT_EQ (processor->engine.auditionEnabled.load(), same) << what;
        EXPECT_EQ (host.parameterChanges, static_cast<int> (kNumParameters)) << what << ": every restore sets them all";
    }
}

// A host may set parameters on its own side and restore a state before the
// processor has seen those values; the restore still leaves the host at the
// state's values, and as an echo of the current state it keeps the rest.
TEST_F (ProcessorState, RestoreLeavesTheHostAtTheStateValues)
{
    editEverything();
    edit ("ceiling_db", -2.5f);
    processor->engine.auditionEnabled = true;
    const auto state = processor->currentState();
    ASSERT_TRUE (processor->canUndo());

    // The host's copies wander off; the processor's values stay.
    juce::Random random (0x1001);
    for (auto& v : host.values)
        v = random.nextFloat();
    ASSERT_EQ (processor->currentState(), state);

    processor->applyState (state);
    const auto& parameters = processor->getParameters();
    for (std::size_t i = 0; i < kNumParameters; ++i)
    {
        EXPECT_NEAR (host.values[i], parameters[static_cast<int> (i)]->getValue(), 1.0e-5f) << parameterSpecs()[i].id;
        EXPECT_EQ (processor->currentValues()[i], state.values[i]) << parameterSpecs()[i].id;
    }
    EXPECT_TRUE (processor->canUndo());
    EXPECT_TRUE (processor->engine.auditionEnabled.load());
}

TEST_F (ProcessorState, RestoreSwitchesAuditionOffAndSendsNoCommands)
{
    processor->engine.auditionEnabled = true;
    processor->engine.auditionInput = true;

    processor->applyState (PluginState {});
    EXPECT_FALSE (processor->engine.auditionEnabled.load());
    EXPECT_FALSE (processor->engine.auditionInput.load());
    EXPECT_EQ (processor->engine.commandFlags.load(), 0);
    EXPECT_EQ (processor->engine.learnCommand.load(), 0);
}

// Data that is no state of ours changes nothing, whatever it holds.
TEST_F (ProcessorState, UnreadableDataChangesNothing)
{
    editEverything();
    const auto before = processor->currentState();
    const auto valid = save();
    host.clear();

    auto expectUnchanged = [&] (const void* data, int size, const juce::String& what) {
        processor->setStateInformation (data, size);
        ASSERT_EQ (processor->currentState(), before) << what;
        ASSERT_EQ (host.parameterChanges, 0) << what;
    };

    expectUnchanged (nullptr, 0, "nothing");
    expectUnchanged (valid.getData(), 0, "zero bytes");

    // Every truncation that cuts into the document.
    for (int size = 1; size < static_cast<int> (valid.getSize()) - 1; ++size)
        expectUnchanged (valid.getData(), size, "truncated to " + juce::String (size));

    juce::Random random (11);
    for (int round = 0; round < 200; ++round)
    {
        juce::MemoryBlock noise (static_cast<size_t> (random.nextInt (4096)) + 1);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        expectUnchanged (noise.getData(), static_cast<int> (noise.getSize()), "random bytes");
    }

    // A hostile document inside a correct wrapper: deep nesting and a wrong root.
    const auto deep = "<OzrasLimiterState schema=\"quillfen.ozraslimiter.state\" version=\"2\">"
                    + juce::String::repeatedString ("<a>", 100000);
    for (const auto& text : { deep, juce::String ("<OzrasLimiterPreset schema=\"quillfen.ozraslimiter.preset\" version=\"1\"/>") })
    {
        juce::MemoryBlock wrapped;
        const auto utf8 = text.toUTF8();
        const auto length = static_cast<juce::uint32> (text.getNumBytesAsUTF8());
        wrapped.append ("\x56\x43\x32\x21", 4);
        wrapped.append (&length, 4);
        wrapped.append (utf8.getAddress(), length);
        wrapped.append ("", 1);
        expectUnchanged (wrapped.getData(), static_cast<int> (wrapped.getSize()), text.substring (0, 40));
    }
}

// Damaged copies of a valid state may be read in part, but never crash.
TEST_F (ProcessorState, DamagedStatesNeverCrash)
{
    editEverything();
    const auto valid = save();
    juce::Random random (5);

    for (int round = 0; round < 300; ++round)
    {
        auto damaged = valid;
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());
        for (int flips = random.nextInt (8) + 1; flips > 0; --flips)
            bytes[8 + random.nextInt (static_cast<int> (damaged.getSize()) - 8)] = static_cast<juce::uint8> (random.nextInt (256));

        restore (damaged);
        for (const auto v : processor->currentValues())
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST_F (ProcessorState, InterfaceSettingsNotifyOnlyWhenChanged)
{
    auto settings = processor->interfaceState();
    processor->setInterfaceState (settings);
    EXPECT_EQ (host.stateChanges, 0);

    settings.lowMotion = true;
    processor->setInterfaceState (settings);
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_EQ (processor->interfaceState(), settings);

    settings.integration = 1;
    processor->setInterfaceState (settings);
    EXPECT_EQ (processor->engine.integrationMode.load(), 1) << "at once, prepared or not";

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->engine.integrationMode.load(), 1);
}

} // namespace
} // namespace ozl::plugin::test
