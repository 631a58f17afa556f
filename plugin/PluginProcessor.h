#pragma once

#include "EditHistory.h"
#include "LimiterEngine.h"
#include "Parameters.h"
#include "PresetStore.h"
#include "StateSchema.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ozl
{
struct FactoryPreset;
}

namespace ozl::plugin
{

// The configuration the engine was last prepared with, readable from any
// thread while another stores it. Each field is an atomic of its own; the
// sequence counter lets a reader retry until it holds one whole store rather
// than a mix of two. Stores must not overlap (the processor serialises them).
class SharedConfiguration
{
public:
    SharedConfiguration() noexcept { store ({}); }

    void store (const EngineConfiguration& configuration) noexcept;
    EngineConfiguration load() const noexcept;

private:
    std::atomic<std::uint64_t> sequence { 0 };
    std::atomic<double> sampleRate;
    std::atomic<std::int32_t> channels;
    std::atomic<std::int32_t> oversampling;
    std::atomic<bool> truePeakEnabled;
    std::atomic<double> peakLookaheadMs;
    std::atomic<DitherMode> ditherMode;
    std::atomic<std::uint64_t> ditherSeed;
};

// The object the host talks to: parameters, the audio road into the engine,
// deferred reconfiguration, snapshots with undo, presets and the saved state.
class PluginProcessor : public juce::AudioProcessor,
                        private juce::Timer,
                        private juce::AudioProcessorParameter::Listener
{
public:
    // The preset folder is a parameter so that tests never touch the user's own.
    explicit PluginProcessor (const juce::File& presetFolder = PresetStore::defaultFolder());
    ~PluginProcessor() override;

    //==============================================================================================
    const juce::String getName() const override;

    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    //==============================================================================================
    // The 19 live values, quantised; lock-free, so the audio thread uses it too.
    ParameterValues currentValues() const noexcept;
    SoundValues currentSound() const noexcept;

    static bool sameConfiguration (const EngineConfiguration& a, const EngineConfiguration& b) noexcept;

    // A configuration parameter or a restored seed differs from what the engine runs with.
    bool configurationPending() const;
    // The configuration timer's work: re-prepares the engine while the transport stands.
    void serviceConfiguration();

    bool isPrepared() const noexcept { return prepared.load(); }
    // The rate of the last prepareToPlay; 0 before it.
    double preparedSampleRate() const noexcept { return sampleRate.load(); }

    //==============================================================================================
    // Snapshots, undo and presets (message thread).
    int activeSnapshot() const;
    void selectSnapshot (int index);
    void copySnapshotToOther();
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    void loadFactoryPreset (const FactoryPreset& preset);
    void loadUserPreset (const UserPreset& preset);
    juce::Result saveUserPreset (const juce::String& name);
    juce::String presetName() const;
    bool presetModified() const;
    void setDitherMode (DitherMode mode);

    //==============================================================================================
    // Interface settings and the saved state.
    InterfaceState interfaceState() const;
    void setInterfaceState (const InterfaceState& state);
    PluginState currentState() const;
    // A state equal to the current one only sets the parameters again, for the
    // host's sake: histories, audition and configuration stay as they are.
    void applyState (const PluginState& state);

    //==============================================================================================
    juce::AudioProcessorValueTreeState parameters;

private:
    std::array<std::atomic<float>*, kNumParameters> rawValues {};
    juce::AudioProcessorParameter* bypassParameter = nullptr;

public:
    LimiterEngine engine;
    SharedConfiguration activeConfiguration;
    PresetStore presetStore;

private:
    void timerCallback() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    template <typename Sample>
    void processSamples (juce::AudioBuffer<Sample>& buffer) noexcept;
    void readTransport (int numSamples) noexcept;

    // Takes no lock: the offline audio road asks too.
    EngineConfiguration wantedConfiguration (const ParameterValues& values) const noexcept;
    // Re-prepares the engine when the configuration differs and ends any fade-out
    // requested for it; true when it prepared. Call with engineLock held.
    bool reprepareIfPending();
    // Whether audio blocks have come lately, as far as the calls here have seen;
    // call with reconfigureLock held.
    bool audioFlows();
    // The configuration timer polls quickly while the output fades out; call with reconfigureLock held.
    void pollConfigurationEvery (int milliseconds);
    // Takes the stored fields and parameters of a state as one change; false
    // when the state is the current one, whose parameters alone were set again.
    bool restoreState (const PluginState& state);
    // The state is the live one, as a restore would read it.
    bool isCurrentState (const PluginState& state) const;
    // The state as the parameters and stored fields hold it now; call with stateLock held.
    PluginState liveState() const;

    // The one way into a change of the state (restore, preset load or save,
    // snapshot switch or copy, undo, redo, interface settings): changes run
    // one at a time, whatever thread asks, and while one is under way a read
    // of the state gets the state from before it, whole, rather than part of
    // each. Tell the host after the change has ended, not inside it.
    class StateChange;
    void beginStateChange();
    void endStateChange();
    void applySound (const SoundValues& target);
    void stepHistory (bool forward);
    // Index of the active snapshot's slot and history; call with stateLock held.
    std::size_t activeSlot() const noexcept { return static_cast<std::size_t> (activeSnapshotIndex); }
    void loadPreset (const juce::String& name, const SoundValues& sound, PresetOrigin origin);
    void notifyStateChanged();
    void forEachSoundParameter (bool add);

    juce::CriticalSection stateLock;
    std::array<SoundValues, 2> snapshots;
    std::int32_t activeSnapshotIndex = 0;
    juce::String currentPresetName { "Transparent Start" };
    PresetOrigin presetOrigin = PresetOrigin::factory;
    SoundValues presetSound;
    // Written under stateLock; atomic so that the offline audio road can read it.
    std::atomic<std::uint64_t> ditherSeed { EngineConfiguration {}.ditherSeed };
    InterfaceState interface;
    std::array<EditHistory<SoundValues>, 2> histories;
    // How deep the change under way is nested (a host may start one inside
    // another on the same thread), and the state from before it: what reads
    // get meanwhile.
    std::int32_t changesUnderWay = 0;
    PluginState stateBeforeChanges;

    // Held for a whole change, so that one from a host thread and one from
    // the message thread cannot interleave. Recursive: a host may restore the
    // state from inside a parameter callback of a change on the same thread.
    // Taken before stateLock, never after it; reads never wait for it.
    juce::CriticalSection changeLock;

    SoundValues gestureStartSound {};
    std::int32_t gestureDepth = 0;
    // Gestures counted per sound parameter, so that an end whose start was not
    // counted (it came while the processor applied a change) is not counted either.
    std::array<std::int32_t, kNumSoundParameters> openGestures {};
    std::atomic<std::int32_t> applyingDepth { 0 };

    // Serialises everything that prepares or resets the engine outside the
    // audio thread: hosts may activate processing on a thread of their own
    // while the configuration timer runs on the message thread. The audio road
    // holds it for each block only while the host renders offline.
    juce::CriticalSection engineLock;
    // One re-preparation at a time (timer, state restore), so that one cannot
    // end the suspension of processing while another still prepares.
    juce::CriticalSection reconfigureLock;
    // Non-empty blocks processed, counted by the audio road; the configuration
    // work notes when it last saw the count move (under reconfigureLock).
    std::atomic<std::uint64_t> blocksProcessed { 0 };
    std::uint64_t blocksSeen = 0;
    double blocksLastMovedMs = -1.0e12;
    int configurationPollMs = 0;
    // A reset that found the engine busy; the audio road carries it out.
    std::atomic<bool> resetPending { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<std::int32_t> channels { 2 };
    std::atomic<bool> prepared { false };

    std::atomic<bool> transportPlaying { false };
    bool wasPlaying = false;
    std::int64_t expectedPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

} // namespace ozl::plugin
