#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "BandLimitFilter.h"
#include "FactoryPresets.h"
#include "OversamplingChain.h"
#include "RandomBits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ozl::plugin
{

namespace
{
const juce::String kPluginName { "Ozra's Limiter" };

// The rate JUCE's VST3 wrapper prepares at when a host activates the plug-in
// before it sets up processing.
constexpr double kRateBeforeProcessingSetup = 44100.0;

// The configuration timer's interval, and its interval while the output fades
// out for a change (the fade takes 5 ms).
constexpr int kConfigurationPollMs = 50;
constexpr int kFadeOutPollMs = 5;

// Audio that has not come for this long has stopped: a configuration change
// then waits for no fade-out.
constexpr double kAudioStoppedMs = 500.0;

// The host learns that something outside the parameters changed.
const auto kNonParameterChange = juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged (true);

// Keeps a counter raised for a scope, also when the scope is left by an exception.
class ScopedIncrement
{
public:
    explicit ScopedIncrement (std::atomic<std::int32_t>& counterToRaise) noexcept : counter (counterToRaise) { ++counter; }
    ~ScopedIncrement() { --counter; }

    ScopedIncrement (const ScopedIncrement&) = delete;
    ScopedIncrement& operator= (const ScopedIncrement&) = delete;

private:
    std::atomic<std::int32_t>& counter;
};

bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

juce::RangedAudioParameter& parameterAt (juce::AudioProcessorValueTreeState& tree, std::size_t index)
{
    auto* parameter = tree.getParameter (parameterSpecs()[index].id);
    jassert (parameter != nullptr);
    return *parameter;
}

// The normalised position whose value, as the processor quantises it, is
// exactly the given (quantised) value. Near the top of a range the plain
// float round trip can land one quantisation step away, so the neighbouring
// positions are tried as well.
float exactPosition (const juce::RangedAudioParameter& parameter, std::size_t index, float value)
{
    const auto first = parameter.convertTo0to1 (value);

    // The raw value the tree keeps for a position: the parameter stores the
    // value of the position, and the tree takes the value of its position again.
    const auto reaches = [&] (float position)
    {
        const auto raw = parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (position)));
        return static_cast<float> (physicalValue (index, raw)) == value;
    };

    if (reaches (first))
        return first;

    auto below = first, above = first;
    for (int step = 0; step < 64; ++step)
    {
        above = std::nextafter (above, 1.0f);
        if (above <= 1.0f && reaches (above))
            return above;

        below = std::nextafter (below, 0.0f);
        if (below >= 0.0f && reaches (below))
            return below;
    }

    return first;
}

// Sets a parameter to a value in its own unit and tells the host.
void setNotifyingHost (juce::RangedAudioParameter& parameter, std::size_t index, float value)
{
    parameter.setValueNotifyingHost (exactPosition (parameter, index, value));
}

// One host gesture around one parameter change.
void setInGesture (juce::RangedAudioParameter& parameter, std::size_t index, float value)
{
    parameter.beginChangeGesture();
    setNotifyingHost (parameter, index, value);
    parameter.endChangeGesture();
}

// Where the next playing block starts; a position near the end of the 64-bit
// range stays at its end rather than wrapping round.
std::int64_t positionAfter (std::int64_t position, int numSamples) noexcept
{
    constexpr auto last = std::numeric_limits<std::int64_t>::max();
    return position > last - numSamples ? last : position + numSamples;
}
} // namespace

class PluginProcessor::StateChange
{
public:
    explicit StateChange (PluginProcessor& processorToGuard)
        : owner (processorToGuard), oneAtATime (owner.changeLock)
    {
        owner.beginStateChange();
    }

    // The change lock is released after this, as the last member goes.
    ~StateChange() { owner.endStateChange(); }

    StateChange (const StateChange&) = delete;
    StateChange& operator= (const StateChange&) = delete;

private:
    PluginProcessor& owner;
    const juce::ScopedLock oneAtATime;
};

//==================================================================================================
void SharedConfiguration::store (const EngineConfiguration& configuration) noexcept
{
    const auto start = sequence.load (std::memory_order_relaxed);
    sequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    sampleRate.store (configuration.sampleRate, std::memory_order_relaxed);
    channels.store (configuration.channels, std::memory_order_relaxed);
    oversampling.store (configuration.oversampling, std::memory_order_relaxed);
    truePeakEnabled.store (configuration.truePeakEnabled, std::memory_order_relaxed);
    peakLookaheadMs.store (configuration.peakLookaheadMs, std::memory_order_relaxed);
    ditherMode.store (configuration.ditherMode, std::memory_order_relaxed);
    ditherSeed.store (configuration.ditherSeed, std::memory_order_relaxed);

    sequence.store (start + 2, std::memory_order_release);
}

EngineConfiguration SharedConfiguration::load() const noexcept
{
    EngineConfiguration result;

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        result.sampleRate = sampleRate.load (std::memory_order_relaxed);
        result.channels = channels.load (std::memory_order_relaxed);
        result.oversampling = oversampling.load (std::memory_order_relaxed);
        result.truePeakEnabled = truePeakEnabled.load (std::memory_order_relaxed);
        result.peakLookaheadMs = peakLookaheadMs.load (std::memory_order_relaxed);
        result.ditherMode = ditherMode.load (std::memory_order_relaxed);
        result.ditherSeed = ditherSeed.load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1) == 0 && sequence.load (std::memory_order_relaxed) == before)
            return result;
    }
}

//==================================================================================================
PluginProcessor::PluginProcessor (const juce::File& presetFolder)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "OZL_STATE", createParameterLayout()),
      presetStore (presetFolder),
      presetSound (defaultSound())
{
    snapshots.fill (defaultSound());

    const auto& specs = parameterSpecs();
    for (std::size_t i = 0; i < kNumParameters; ++i)
        rawValues[i] = parameters.getRawParameterValue (specs[i].id);

    bypassParameter = parameters.getParameter ("bypass");

    forEachSoundParameter (true);

    // The VST3 wrapper takes the latency it finds when it connects as known to
    // the host, and reports every later change. Until a host sets up
    // processing, the wrapper prepares at 44.1 kHz; a host that activates the
    // plug-in that early (Qtractor does, before it restores a session) would
    // otherwise get that report from the wrapper's own thread while its own
    // thread restores the state, and answer it with a stale state.
    setLatencySamples (LimiterEngine::latencyForSampleRate (kRateBeforeProcessingSetup));

    ditherSeed = freshRandomBits();

    engine.auditionEnabled.exchange (false);
    engine.auditionInput.exchange (false);

    pollConfigurationEvery (kConfigurationPollMs);
}

PluginProcessor::~PluginProcessor()
{
    stopTimer();
    forEachSoundParameter (false);
}

void PluginProcessor::forEachSoundParameter (bool add)
{
    for (std::size_t i = 0; i < kNumSoundParameters; ++i)
    {
        auto& parameter = parameterAt (parameters, i);
        if (add)
            parameter.addListener (this);
        else
            parameter.removeListener (this);
    }
}

//==================================================================================================
const juce::String PluginProcessor::getName() const { return kPluginName; }

void PluginProcessor::prepareToPlay (double newSampleRate, int)
{
    if (! (newSampleRate > 0.0))
        return;

    int latency = 0;
    {
        const juce::ScopedLock engineScope (engineLock);

        sampleRate.store (newSampleRate);
        channels.store (getTotalNumOutputChannels() >= 2 ? 2 : 1);

        const auto values = currentValues();
        const auto configuration = wantedConfiguration (values);
        activeConfiguration.store (configuration);

        engine.setSettings (toSettings (values));

        const auto integration = interfaceState().integration;
        engine.integrationMode.exchange (integration == 1 ? 1 : 0);

        prepared.store (engine.prepare (configuration) == EngineStatus::ready);
        // The host restarted processing: a fade-out for a change has nothing left to do.
        engine.fadeOutRequested.store (false);

        if (LimiterEngine::isSupportedSampleRate (newSampleRate))
            latency = LimiterEngine::latencyForSampleRate (newSampleRate);

        wasPlaying = false;
        expectedPosition = 0;
    }

    // Outside the lock: some hosts answer a latency change with calls back into the plug-in.
    setLatencySamples (latency);
}

void PluginProcessor::releaseResources() {}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processSamples (buffer); }

void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { processSamples (buffer); }

// The audio road: no lock, no allocation.
template <typename Sample>
void PluginProcessor::processSamples (juce::AudioBuffer<Sample>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto bufferChannels = buffer.getNumChannels();
    const auto lastOutput = std::min (getTotalNumOutputChannels(), bufferChannels);
    for (auto channel = getTotalNumInputChannels(); channel < lastOutput; ++channel)
        buffer.clear (channel, 0, n);

    if (n <= 0)
        return;

    blocksProcessed.fetch_add (1, std::memory_order_relaxed);

    const auto run = [&]
    {
        if (resetPending.exchange (false))
            engine.reset();

        readTransport (n);
        engine.setSettings (toSettings (currentValues()));
        engine.process (buffer.getArrayOfWritePointers(), std::min (channels.load (std::memory_order_relaxed), bufferChannels), n);
    };

    if (! isNonRealtime())
    {
        run();
        return;
    }

    // Rendering offline, waiting and allocating cost nothing: a pending
    // configuration is applied before the block instead of suspending
    // processing, which would render the blocks meanwhile as silence.
    const juce::ScopedLock engineScope (engineLock);
    reprepareIfPending();
    run();
}

void PluginProcessor::readTransport (int numSamples) noexcept
{
    bool available = false;
    bool playing = false;
    bool jumped = false;
    bool resetNeeded = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            playing = position->getIsPlaying();
            const auto time = position->getTimeInSamples();

            if (playing && time.hasValue())
            {
                jumped = *time != expectedPosition;
                resetNeeded = jumped && ! wasPlaying;
                expectedPosition = positionAfter (*time, numSamples);
                available = true;
            }
            else
            {
                available = time.hasValue();
            }
        }
    }

    transportPlaying.store (playing);
    wasPlaying = playing;

    engine.setTransport (available, playing, jumped);
    if (resetNeeded)
        engine.reset();
}

bool PluginProcessor::supportsDoublePrecisionProcessing() const { return true; }

double PluginProcessor::getTailLengthSeconds() const
{
    // The oversampling chain's worst latency plus the band-limit filter's delay, whatever factor runs now.
    const auto rate = sampleRate.load();
    if (! (rate > 0.0))
        return 0.0;

    return (OversamplingChain::latencyForFactor (8) + BandLimitFilter::kDelay) / rate;
}

bool PluginProcessor::acceptsMidi() const { return false; }

bool PluginProcessor::producesMidi() const { return false; }

// Hosts may call this on the audio thread (the VST3 wrapper does so from
// setProcessing), so it never waits: when a preparation holds the engine, the
// reset is left to the audio road's next block.
void PluginProcessor::reset()
{
    const juce::ScopedTryLock engineScope (engineLock);
    if (! engineScope.isLocked())
    {
        resetPending.store (true);
        return;
    }

    resetPending.store (false);
    engine.reset();
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const { return bypassParameter; }

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }

bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }

int PluginProcessor::getCurrentProgram() { return 0; }

void PluginProcessor::setCurrentProgram (int) {}

const juce::String PluginProcessor::getProgramName (int) { return kPluginName; }

void PluginProcessor::changeProgramName (int, const juce::String&) {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto input = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.getMainInputChannelSet();
    const auto output = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.getMainOutputChannelSet();

    const bool monoOrStereo = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
    return monoOrStereo && input == output;
}

//==================================================================================================
ParameterValues PluginProcessor::currentValues() const noexcept
{
    ParameterValues values {};
    for (std::size_t i = 0; i < kNumParameters; ++i)
        values[i] = static_cast<float> (physicalValue (i, rawValues[i]->load (std::memory_order_relaxed)));
    return values;
}

SoundValues PluginProcessor::currentSound() const noexcept { return soundOf (currentValues()); }

bool PluginProcessor::sameConfiguration (const EngineConfiguration& a, const EngineConfiguration& b) noexcept
{
    return a.sampleRate == b.sampleRate
        && a.channels == b.channels
        && a.oversampling == b.oversampling
        && a.truePeakEnabled == b.truePeakEnabled
        && a.peakLookaheadMs == b.peakLookaheadMs
        && a.ditherMode == b.ditherMode
        && a.ditherSeed == b.ditherSeed;
}

EngineConfiguration PluginProcessor::wantedConfiguration (const ParameterValues& values) const noexcept
{
    return toConfiguration (values, sampleRate.load(), channels.load(), ditherSeed.load());
}

bool PluginProcessor::configurationPending() const
{
    if (! prepared.load())
        return false;

    return ! sameConfiguration (wantedConfiguration (currentValues()), activeConfiguration.load());
}

void PluginProcessor::timerCallback() { serviceConfiguration(); }

void PluginProcessor::serviceConfiguration()
{
    const juce::ScopedLock reconfigureScope (reconfigureLock);
    const bool flowing = audioFlows();

    if (! configurationPending() || (transportPlaying.load() && ! isNonRealtime()))
    {
        // Nothing to do, or the change waits for the transport: a fade-out
        // under way turns back into a fade-in.
        engine.fadeOutRequested.store (false);
        pollConfigurationEvery (kConfigurationPollMs);
        return;
    }

    if (isNonRealtime())
    {
        // Offline the audio road holds the engine lock for each block, so
        // taking it is enough, and no block comes out suspended.
        const juce::ScopedLock engineScope (engineLock);
        reprepareIfPending();
        pollConfigurationEvery (kConfigurationPollMs);
        return;
    }

    // Restarting the engine under audio that flows would cut it off and start
    // it again with a step at both ends: clicks whose inter-sample peaks pass
    // the ceiling. The output first fades to silence; the quick polls that
    // follow apply the change once it is silent, or once audio stops coming.
    const bool requested = engine.fadeOutRequested.load();
    if (flowing && ! (requested && engine.fadedOut.load()))
    {
        if (! requested)
        {
            engine.fadedOut.store (false);
            engine.fadeOutRequested.store (true);
        }
        pollConfigurationEvery (kFadeOutPollMs);
        return;
    }

    // From here on the framework keeps the audio callback out of processBlock
    // (a block in progress ends first), so prepare never overlaps process.
    suspendProcessing (true);
    {
        const juce::ScopedLock engineScope (engineLock);
        // The new preparation's output fades in as it arrives, after the latency.
        if (reprepareIfPending())
            engine.reset();
    }
    suspendProcessing (false);
    pollConfigurationEvery (kConfigurationPollMs);
}

bool PluginProcessor::audioFlows()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto blocks = blocksProcessed.load (std::memory_order_relaxed);
    if (blocks != blocksSeen)
    {
        blocksSeen = blocks;
        blocksLastMovedMs = now;
    }
    return now - blocksLastMovedMs < kAudioStoppedMs;
}

void PluginProcessor::pollConfigurationEvery (int milliseconds)
{
    if (configurationPollMs == milliseconds)
        return;

    configurationPollMs = milliseconds;
    startTimer (milliseconds);
}

bool PluginProcessor::reprepareIfPending()
{
    const auto values = currentValues();
    const auto wanted = wantedConfiguration (values);

    // prepareToPlay may have run since the caller looked and taken care of it.
    if (! prepared.load() || sameConfiguration (wanted, activeConfiguration.load()))
        return false;

    engine.setSettings (toSettings (values));
    prepared.store (engine.prepare (wanted) == EngineStatus::ready);
    activeConfiguration.store (wanted);
    engine.fadeOutRequested.store (false);
    return true;
}

//==================================================================================================
void PluginProcessor::parameterValueChanged (int, float) {}

void PluginProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex < 0 || parameterIndex >= static_cast<int> (kNumSoundParameters) || ! onMessageThread())
        return;

    auto& open = openGestures[static_cast<std::size_t> (parameterIndex)];

    // Starts are ignored while the processor applies a change of its own; an
    // end always closes a gesture that was counted, or a restore on another
    // thread would leave the depth raised for good.
    if (gestureIsStarting)
    {
        if (applyingDepth.load() != 0)
            return;

        ++open;
        if (gestureDepth++ == 0)
            gestureStartSound = currentSound();
        return;
    }

    if (open == 0)
        return;

    --open;
    if (--gestureDepth != 0 || applyingDepth.load() != 0)
        return;

    const auto after = currentSound();
    const juce::ScopedLock scope (stateLock);
    histories[activeSlot()].record (gestureStartSound, after);
}

void PluginProcessor::applySound (const SoundValues& target)
{
    const ScopedIncrement applying (applyingDepth);
    const auto current = currentSound();

    for (std::size_t i = 0; i < kNumSoundParameters; ++i)
    {
        if (current[i] == target[i])
            continue;

        setInGesture (parameterAt (parameters, i), i, target[i]);
    }
}

void PluginProcessor::notifyStateChanged() { updateHostDisplay (kNonParameterChange); }

int PluginProcessor::activeSnapshot() const
{
    const juce::ScopedLock scope (stateLock);
    return activeSnapshotIndex;
}

void PluginProcessor::selectSnapshot (int index)
{
    const auto target = index > 0 ? 1 : 0;
    {
        const StateChange change (*this);
        SoundValues sound;
        {
            const juce::ScopedLock scope (stateLock);
            if (activeSnapshotIndex == target)
                return;

            snapshots[activeSlot()] = currentSound();
            activeSnapshotIndex = target;
            sound = snapshots[activeSlot()];
        }

        applySound (sound);
    }
    // Only once the change is whole: a host may read the state at once.
    notifyStateChanged();
}

void PluginProcessor::copySnapshotToOther()
{
    {
        const StateChange change (*this);
        const juce::ScopedLock scope (stateLock);
        const auto live = currentSound();
        // The copy is a step of the snapshot it overwrites: its undo brings
        // back its own sound, not whatever its last step started from.
        const auto overwritten = 1 - activeSlot();
        histories[overwritten].record (snapshots[overwritten], live);
        snapshots.fill (live);
    }
    notifyStateChanged();
}

bool PluginProcessor::canUndo() const
{
    const juce::ScopedLock scope (stateLock);
    return histories[activeSlot()].canUndo();
}

bool PluginProcessor::canRedo() const
{
    const juce::ScopedLock scope (stateLock);
    return histories[activeSlot()].canRedo();
}

void PluginProcessor::undo() { stepHistory (false); }

void PluginProcessor::redo() { stepHistory (true); }

void PluginProcessor::stepHistory (bool forward)
{
    const StateChange change (*this);
    std::optional<SoundValues> sound;
    {
        const juce::ScopedLock scope (stateLock);
        auto& history = histories[activeSlot()];
        sound = forward ? history.redo() : history.undo();
    }
    if (sound)
        applySound (*sound);
}

void PluginProcessor::loadFactoryPreset (const FactoryPreset& preset)
{
    const juce::String name (juce::CharPointer_UTF8 (preset.name.data()), preset.name.size());
    loadPreset (name, soundFromSettings (preset.settings), PresetOrigin::factory);
}

void PluginProcessor::loadUserPreset (const UserPreset& preset) { loadPreset (preset.name, preset.sound, PresetOrigin::user); }

void PluginProcessor::loadPreset (const juce::String& name, const SoundValues& sound, PresetOrigin origin)
{
    {
        const StateChange change (*this);
        const auto before = currentSound();
        applySound (sound);
        // The reference is read back from the parameters, so a value the parameter
        // cannot hold exactly does not make the fresh preset look modified.
        const auto after = currentSound();

        const juce::ScopedLock scope (stateLock);
        histories[activeSlot()].record (before, after);
        currentPresetName = name;
        presetOrigin = origin;
        presetSound = after;
    }
    notifyStateChanged();
}

juce::Result PluginProcessor::saveUserPreset (const juce::String& name)
{
    auto result = juce::Result::ok();
    {
        // One change from reading the sound to naming the preset: a restore
        // meanwhile would leave a file and a reference of half of each sound.
        // The file work stays outside stateLock, so reads do not wait for the disk.
        const StateChange change (*this);
        const auto trimmed = name.trim();
        const UserPreset preset { trimmed, currentSound() };

        result = presetStore.save (preset);
        if (result.failed())
            return result;

        const juce::ScopedLock scope (stateLock);
        currentPresetName = trimmed;
        presetOrigin = PresetOrigin::user;
        presetSound = preset.sound;
    }
    notifyStateChanged();
    return result;
}

juce::String PluginProcessor::presetName() const
{
    const juce::ScopedLock scope (stateLock);
    return currentPresetName;
}

bool PluginProcessor::presetModified() const
{
    const auto live = currentSound();
    const juce::ScopedLock scope (stateLock);
    return live != presetSound;
}

void PluginProcessor::setDitherMode (DitherMode mode)
{
    const auto index = *parameterIndex ("dither_mode");
    setInGesture (parameterAt (parameters, index), index, ditherIndex (mode));
}

//==================================================================================================
InterfaceState PluginProcessor::interfaceState() const
{
    const juce::ScopedLock scope (stateLock);
    return interface;
}

void PluginProcessor::setInterfaceState (const InterfaceState& state)
{
    {
        const StateChange change (*this);
        {
            const juce::ScopedLock scope (stateLock);
            if (state == interface)
                return;
            interface = state;
        }

        engine.integrationMode.exchange (state.integration == 1 ? 1 : 0);
    }
    notifyStateChanged();
}

PluginState PluginProcessor::currentState() const
{
    const juce::ScopedLock scope (stateLock);
    return changesUnderWay > 0 ? stateBeforeChanges : liveState();
}

PluginState PluginProcessor::liveState() const
{
    PluginState state;
    state.values = currentValues();
    state.snapshots = snapshots;
    state.snapshots[activeSlot()] = soundOf (state.values);
    state.activeSnapshot = activeSnapshotIndex;
    state.presetName = currentPresetName;
    state.presetOrigin = presetOrigin;
    state.presetSound = presetSound;
    state.ditherSeed = ditherSeed;
    state.interface = interface;
    return state;
}

void PluginProcessor::beginStateChange()
{
    const juce::ScopedLock scope (stateLock);
    if (changesUnderWay++ == 0)
        stateBeforeChanges = liveState();
}

void PluginProcessor::endStateChange()
{
    const juce::ScopedLock scope (stateLock);
    --changesUnderWay;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destination) { writeState (currentState(), destination); }

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto state = readState (data, sizeInBytes))
        applyState (*state);
}

bool PluginProcessor::isCurrentState (const PluginState& state) const
{
    // The restore reads any active snapshot above A as B.
    auto asRestored = state;
    asRestored.activeSnapshot = state.activeSnapshot > 0 ? 1 : 0;

    const juce::ScopedLock scope (stateLock);
    return asRestored == liveState();
}

void PluginProcessor::applyState (const PluginState& state)
{
    if (! restoreState (state))
        return;

    // A restored configuration is applied now rather than on a later timer
    // tick, so that a render started right after loading a project has it
    // (while audio flows, the timer applies it once the output has faded
    // out); while the transport plays in real time it waits as any change
    // does. Outside the change: it waits for the audio callback.
    serviceConfiguration();
}

bool PluginProcessor::restoreState (const PluginState& state)
{
    const StateChange change (*this);

    // Some hosts answer every notification of changed state by reading the
    // state and writing it straight back. Such an echo must not cost the undo
    // histories or the audition, nor start configuration work. Decided inside
    // the change, so that no other change can come between.
    const bool echo = isCurrentState (state);

    if (! echo)
    {
        const juce::ScopedLock scope (stateLock);
        snapshots = state.snapshots;
        activeSnapshotIndex = state.activeSnapshot > 0 ? 1 : 0;
        currentPresetName = state.presetName;
        presetOrigin = state.presetOrigin;
        ditherSeed = state.ditherSeed;
        interface = state.interface;
        for (auto& history : histories)
            history.clear();
    }

    // Set even when the processor holds these values already: the host's own
    // copies may have moved on (values it set that have not reached the
    // processor yet), and a restore leaves the host at the state's values.
    {
        const ScopedIncrement applying (applyingDepth);
        for (std::size_t i = 0; i < kNumParameters; ++i)
            setNotifyingHost (parameterAt (parameters, i), i, state.values[i]);
    }

    if (echo)
        return false;

    {
        auto reference = currentSound();
        if (state.presetSound)
            reference = *state.presetSound;

        const juce::ScopedLock scope (stateLock);
        if (! state.presetSound)
            if (const auto* factory = findFactoryPreset (currentPresetName.toStdString()))
                reference = soundFromSettings (factory->settings);
        presetSound = reference;
    }

    engine.integrationMode.exchange (state.interface.integration == 1 ? 1 : 0);
    engine.auditionEnabled.exchange (false);
    engine.auditionInput.exchange (false);
    return true;
}

} // namespace ozl::plugin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ozl::plugin::PluginProcessor();
}
