#include "ProcessorTestFixture.h"
#include "ScriptedPlayHead.h"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace ozl::plugin::test
{
namespace
{

constexpr int kBlock = 256;

using ozl::test::ScriptedPlayHead;

class ProcessorLifecycle : public ProcessorFixture
{
protected:
    // One block of the given input; returns the largest output magnitude.
    template <typename Sample = float>
    Sample processBlock (Sample input, int samples = kBlock)
    {
        juce::AudioBuffer<Sample> buffer (2, samples);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), input, samples);

        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return samples > 0 ? buffer.getMagnitude (0, samples) : Sample (0);
    }

    // Plays one block at the head's position and moves the head on.
    void playBlock (ScriptedPlayHead& head, int samples = kBlock)
    {
        processBlock (0.0f, samples);
        head.time += samples;
    }
};

TEST_F (ProcessorLifecycle, ReportsLatencyAndTailPerRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, 846 },  { 48000.0, 904 },  { 88200.0, 1507 }, { 96000.0, 1624 },
                                             { 176400.0, 2830 }, { 192000.0, 3064 }, { 32000.0, 0 } };

    for (const auto& [rate, latency] : cases)
    {
        SCOPED_TRACE (rate);
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), latency);
        EXPECT_EQ (processor->isPrepared(), latency > 0);
        EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 152.0 / rate);
        EXPECT_EQ (processor->activeConfiguration.load().sampleRate, rate);
    }

    // The unsupported rate's engine outputs silence.
    EXPECT_EQ (processBlock (0.5f), 0.0f);
}

TEST_F (ProcessorLifecycle, IsSilentAndWithoutTailBeforeTheFirstPrepare)
{
    EXPECT_FALSE (processor->isPrepared());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    set ("dither_mode", 1.0f);
    EXPECT_FALSE (processor->configurationPending());
    EXPECT_EQ (processBlock (0.5f), 0.0f);
}

// JUCE's VST3 wrapper prepares at 44.1 kHz when a host activates the plug-in
// before setting up processing, and reports any latency other than the one it
// found at connection from its own thread. That early activation must change
// nothing the host would hear of; the host's own rate later does.
TEST_F (ProcessorLifecycle, ActivationBeforeProcessingSetupReportsNoLatencyChange)
{
    EXPECT_EQ (processor->getLatencySamples(), 846);
    processor->prepareToPlay (44100.0, 1024);
    EXPECT_EQ (host.latencyChanges, 0);

    processor->prepareToPlay (48000.0, 1024);
    EXPECT_EQ (host.latencyChanges, 1);
    EXPECT_EQ (processor->getLatencySamples(), 904);
}

TEST_F (ProcessorLifecycle, IgnoresRatesThatAreNotPositive)
{
    processor->prepareToPlay (48000.0, 512);

    for (const auto rate : { 0.0, -44100.0, std::nan ("") })
    {
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), 904);
        EXPECT_TRUE (processor->isPrepared());
        EXPECT_EQ (processor->activeConfiguration.load().sampleRate, 48000.0);
    }
}

TEST_F (ProcessorLifecycle, MonoLayoutPreparesOneChannel)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    ASSERT_TRUE (processor->setBusesLayout (mono));

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->activeConfiguration.load().channels, 1);

    juce::AudioProcessor::BusesLayout outputOnly;
    outputOnly.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor->checkBusesLayoutSupported (outputOnly));
}

// Both sample formats limit loud input to the ceiling after the latency.
TEST_F (ProcessorLifecycle, LimitsFloatAndDoubleBlocksToTheCeiling)
{
    processor->prepareToPlay (48000.0, 512);
    const auto ceiling = std::pow (10.0, -1.0 / 20.0);

    for (int block = 0; block < 8; ++block)
    {
        const auto outFloat = processBlock<float> (block % 2 == 0 ? 3.0f : -3.0f);
        const auto outDouble = processBlock<double> (block % 2 == 0 ? 3.0 : -3.0);
        EXPECT_LE (outFloat, ceiling);
        EXPECT_LE (outDouble, ceiling);
    }
    EXPECT_GT (processBlock (3.0f), 0.5f);
}

TEST_F (ProcessorLifecycle, EmptyBlockNeitherReadsTheTransportNorProcesses)
{
    ScriptedPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 512);

    processBlock (0.0f, 0);
    EXPECT_EQ (head.calls, 0);

    processBlock (0.0f);
    EXPECT_EQ (head.calls, 1);
}

// The engine is reset only when playback starts somewhere other than where it
// last stopped (after a prepare: sample 0); a jump during playback is only
// reported. Jumps show as a restart of transport-following loudness integration.
TEST_F (ProcessorLifecycle, ResetsTheEngineOnlyWhenPlaybackStartsAfterAJump)
{
    struct Case
    {
        const char* name;
        juce::int64 startAt;
        juce::int64 jumpDuringPlayTo; // -1: no jump
        bool reset;
        bool jumped;
    };
    const Case cases[] = {
        { "play from zero", 0, -1, false, false },
        { "play from one second", 48000, -1, true, true },
        { "loop during playback", 0, 96000, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedPlayHead head;
        processor->setPlayHead (&head);
        processor->setInterfaceState ({ 100, 1, 12, false, false, false }); // integration follows the transport
        processor->prepareToPlay (48000.0, 512);

        head.playing = true;
        head.time = c.startAt;
        playBlock (head, 32);
        if (c.jumpDuringPlayTo >= 0)
        {
            playBlock (head, 32);
            head.time = c.jumpDuringPlayTo;
            playBlock (head, 32);
        }

        EXPECT_EQ (processor->engine.fadeIn.value < 1.0, c.reset);
        EXPECT_EQ (processor->engine.integrationRestarted, c.jumped);
        EXPECT_TRUE (processor->engine.transportAvailable);
        EXPECT_TRUE (processor->engine.transportPlaying);
        processor->setPlayHead (nullptr);
    }
}

TEST_F (ProcessorLifecycle, ContinuousPlaybackAfterAStopDoesNotReset)
{
    ScriptedPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 512);

    head.playing = true;
    for (int block = 0; block < 4; ++block)
        playBlock (head);

    head.playing = false;
    playBlock (head);
    head.time -= kBlock; // a stopped transport does not move

    head.playing = true;
    playBlock (head, 32);
    EXPECT_EQ (processor->engine.fadeIn.value, 1.0);
}

TEST_F (ProcessorLifecycle, TransportWithoutPlayHeadOrPositionIsUnavailable)
{
    processor->prepareToPlay (48000.0, 512);
    processBlock (0.0f);
    EXPECT_FALSE (processor->engine.transportAvailable);
    EXPECT_FALSE (processor->engine.transportPlaying);

    ScriptedPlayHead head;
    head.knowsTime = false;
    head.playing = true;
    processor->setPlayHead (&head);
    processBlock (0.0f);
    EXPECT_FALSE (processor->engine.transportAvailable);
    EXPECT_TRUE (processor->engine.transportPlaying);
    processor->setPlayHead (nullptr);
}

// A configuration parameter waits while the host plays in real time; a stopped
// transport or offline rendering lets the next timer tick re-prepare the engine.
TEST_F (ProcessorLifecycle, ConfigurationChangeWaitsForTheTransport)
{
    struct Case
    {
        const char* name;
        bool stopTransport;
        bool offline;
    };
    const Case cases[] = { { "transport stops", true, false }, { "offline rendering", false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedPlayHead head;
        head.playing = true;
        processor->setPlayHead (&head);
        processor->setNonRealtime (false);
        set ("audio_oversampling", 2.0f);
        processor->prepareToPlay (48000.0, 512);
        playBlock (head);

        set ("audio_oversampling", 3.0f); // 8x
        EXPECT_TRUE (processor->configurationPending());
        processor->serviceConfiguration();
        EXPECT_TRUE (processor->configurationPending());
        EXPECT_EQ (processor->engine.configuration.oversampling, 4);

        head.playing = ! c.stopTransport;
        processor->setNonRealtime (c.offline);
        playBlock (head);
        processor->serviceConfiguration();
        if (c.stopTransport)
        {
            // In real time the output fades out over the next block first.
            EXPECT_TRUE (processor->configurationPending());
            playBlock (head);
            processor->serviceConfiguration();
        }

        EXPECT_FALSE (processor->configurationPending());
        EXPECT_EQ (processor->activeConfiguration.load().oversampling, 8);
        EXPECT_EQ (processor->engine.configuration.oversampling, 8);
        EXPECT_TRUE (processor->isPrepared());
        EXPECT_EQ (processor->getLatencySamples(), 904);
        processor->setPlayHead (nullptr);
    }
}

// Restarting the engine under live input would cut the output off and start it
// again with a step at both ends. The output fades to silence before the
// preparation and fades in once the new preparation's output arrives; when
// audio stops coming meanwhile, the change does not wait for it.
TEST_F (ProcessorLifecycle, AChangeWhileAudioFlowsFadesOutBeforeAndInAfterThePreparation)
{
    const auto lastOf = [] (const juce::AudioBuffer<float>& buffer) { return buffer.getSample (0, buffer.getNumSamples() - 1); };
    const auto play = [this] (juce::AudioBuffer<float>& buffer)
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, buffer.getNumSamples());
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.25f, buffer.getNumSamples());
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    };

    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 4; ++i)
        play (block);
    ASSERT_NEAR (lastOf (block), 0.25f, 1e-3f);

    set ("audio_oversampling", 1.0f);
    processor->serviceConfiguration();
    ASSERT_TRUE (processor->configurationPending()) << "audio flows: the output fades out first";

    // 5 ms at 48 kHz: 240 samples down to silence, which then holds.
    play (block);
    EXPECT_NEAR (block.getSample (0, 119), 0.125f, 2e-3f);
    EXPECT_EQ (block.getSample (0, 239), 0.0f);
    EXPECT_EQ (block.getMagnitude (240, 272), 0.0f);
    processor->serviceConfiguration();
    ASSERT_FALSE (processor->configurationPending());
    EXPECT_EQ (processor->engine.configuration.oversampling, 2);

    // The restarted engine's output arrives after its latency and fades in over 5 ms.
    juce::AudioBuffer<float> restart (2, 904 + 480);
    play (restart);
    EXPECT_EQ (restart.getMagnitude (0, 904), 0.0f);
    EXPECT_GT (restart.getMagnitude (904, 240), 0.0f);
    EXPECT_LT (restart.getMagnitude (904, 24), 0.05f) << "no step: the first 24 samples come in at a tenth at most";
    EXPECT_NEAR (lastOf (restart), 0.25f, 1e-3f);

    // Audio that stops coming holds the change up no longer than half a second.
    set ("audio_oversampling", 3.0f);
    processor->serviceConfiguration();
    ASSERT_TRUE (processor->configurationPending());
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    processor->serviceConfiguration();
    EXPECT_FALSE (processor->configurationPending());
    EXPECT_EQ (processor->engine.configuration.oversampling, 8);
}

// Hosts may activate processing on a thread of their own while the
// configuration timer re-prepares on the message thread.
TEST_F (ProcessorLifecycle, PreparationsFromTwoThreadsLeaveAConsistentEngine)
{
    processor->prepareToPlay (48000.0, 512);

    std::thread hostThread ([this] {
        for (int i = 0; i < 100; ++i)
            processor->prepareToPlay (i % 2 == 0 ? 44100.0 : 48000.0, 512);
    });

    for (int i = 0; i < 100; ++i)
    {
        set ("audio_oversampling", static_cast<float> (i % 4));
        processor->serviceConfiguration();
    }
    hostThread.join();
    processor->serviceConfiguration();

    EXPECT_FALSE (processor->configurationPending());
    EXPECT_TRUE (PluginProcessor::sameConfiguration (processor->activeConfiguration.load(), processor->engine.configuration));
    EXPECT_EQ (processor->engine.status, EngineStatus::ready);
}

// A host position near the end of the 64-bit range: the next expected
// position stays at the end instead of wrapping to a negative one, so a host
// that keeps reporting the last position is not seen to jump every block.
TEST_F (ProcessorLifecycle, PositionNearTheEndOfTheRangeDoesNotWrap)
{
    ScriptedPlayHead head;
    processor->setPlayHead (&head);
    processor->setInterfaceState ({ 100, 1, 12, false, false, false });
    processor->prepareToPlay (48000.0, 512);

    head.playing = true;
    head.time = std::numeric_limits<juce::int64>::max() - 100;
    processBlock (0.0f);
    EXPECT_TRUE (processor->engine.integrationRestarted);

    head.time = std::numeric_limits<juce::int64>::max();
    processor->engine.commandFlags.fetch_or (1); // clears the restart flag after the block
    processBlock (0.0f);
    processBlock (0.0f);
    EXPECT_FALSE (processor->engine.integrationRestarted);
    processor->setPlayHead (nullptr);
}

// A play head that, during an offline block (engine busy), asks for a reset
// from another thread, as a host deactivating processing would.
class ResettingPlayHead : public ScriptedPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (std::exchange (resetNow, false))
        {
            auto done = std::async (std::launch::async, [this] { processor->reset(); });
            resetReturned = done.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
        }
        return ScriptedPlayHead::getPosition();
    }

    PluginProcessor* processor = nullptr;
    mutable bool resetNow = false;
    mutable bool resetReturned = false;
};

TEST_F (ProcessorLifecycle, ResetNeverWaitsForABusyEngineAndStillTakesEffect)
{
    ResettingPlayHead head;
    head.processor = processor.get();
    processor->setPlayHead (&head);
    processor->setNonRealtime (true);
    processor->prepareToPlay (48000.0, 512);

    for (int block = 0; block < 40; ++block)
        processBlock (0.25f);
    ASSERT_EQ (processor->engine.fadeIn.value, 1.0);

    head.resetNow = true;
    processBlock (0.25f);
    EXPECT_TRUE (head.resetReturned);
    EXPECT_EQ (processor->engine.fadeIn.value, 1.0) << "the block in progress is not disturbed";

    processBlock (0.25f, 32);
    EXPECT_LT (processor->engine.fadeIn.value, 1.0) << "the next block starts from a reset engine";
    processor->setPlayHead (nullptr);
}

// Rendering offline right after a configuration change or a restore: the
// output never goes silent for longer than the engine's own delay, also while
// a timer keeps servicing the configuration as the host's message thread does.
TEST_F (ProcessorLifecycle, OfflineRenderStaysAudibleThroughConfigurationChanges)
{
    struct Case
    {
        const char* name;
        const char* id; // nullptr: restore a state with another oversampling
        float value;
    };
    const Case cases[] = {
        { "oversampling", "audio_oversampling", 0.0f },
        { "true peak", "true_peak_enabled", 0.0f },
        { "lookahead", "peak_lookahead_ms", 4.5f },
        { "dither", "dither_mode", 1.0f },
        { "restore", nullptr, 3.0f },
    };

    constexpr int latency = 904;
    constexpr int blockSize = 512;
    constexpr int seconds = 2;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("audio_oversampling", 2.0f);
        set ("true_peak_enabled", 1.0f);
        set ("peak_lookahead_ms", 2.0f);
        set ("dither_mode", 0.0f);
        auto restored = processor->currentState();
        restored.values[*parameterIndex ("audio_oversampling")] = c.value;

        processor->setNonRealtime (true);
        processor->prepareToPlay (48000.0, blockSize);

        std::atomic<bool> rendering { true };
        std::thread timer ([&] {
            while (rendering.load())
            {
                processor->serviceConfiguration();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        std::vector<float> output;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < seconds * 48000; start += blockSize)
        {
            if (start == 48000 / blockSize * blockSize)
            {
                if (c.id != nullptr)
                    set (c.id, c.value);
                else
                    processor->applyState (restored);
            }

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, 0.25f * std::sin (0.1f * static_cast<float> (start + i)));

            // As the VST3 wrapper does: silence while processing is suspended.
            {
                const juce::ScopedLock callback (processor->getCallbackLock());
                if (processor->isSuspended())
                    buffer.clear();
                else
                    processor->processBlock (buffer, midi);
            }
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        rendering = false;
        timer.join();

        const auto first = std::find_if (output.begin(), output.end(), [] (float x) { return x != 0.0f; });
        ASSERT_NE (first, output.end());
        int longestSilence = 0, silence = 0;
        for (auto sample = first; sample != output.end(); ++sample)
        {
            silence = *sample == 0.0f ? silence + 1 : 0;
            longestSilence = std::max (longestSilence, silence);
        }

        EXPECT_LE (longestSilence, latency);
        EXPECT_FALSE (processor->configurationPending());
        processor->setNonRealtime (false);
    }
}

// Hosts build instances on several threads at once while they load a
// session; each instance still draws a dither seed of its own.
TEST (ProcessorSeed, InstancesBuiltOnSeveralThreadsAtOnceHaveDistinctSeeds)
{
    constexpr int threadCount = 8;
    constexpr int instancesPerThread = 16;
    const ozl::test::TemporaryFolder root { "ozl-seed-test" };

    std::vector<std::unique_ptr<PluginProcessor>> instances (threadCount * instancesPerThread);
    std::atomic<int> waiting { threadCount };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&, t] {
            // All threads start building at the same moment.
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();

            for (int i = 0; i < instancesPerThread; ++i)
                instances[static_cast<std::size_t> (t * instancesPerThread + i)] = std::make_unique<PluginProcessor> (root.get());
        });
    for (auto& thread : threads)
        thread.join();

    std::set<std::uint64_t> seeds;
    for (const auto& instance : instances)
        seeds.insert (instance->currentState().ditherSeed);
    EXPECT_EQ (seeds.size(), instances.size());
    EXPECT_EQ (seeds.count (EngineConfiguration {}.ditherSeed), 0u) << "every seed is drawn, none left at the default";
}

// A reader sees one whole stored configuration, never a mix of two.
TEST (SharedConfiguration, ReadersNeverSeeATornConfiguration)
{
    const EngineConfiguration first;
    const EngineConfiguration second { 96000.0, 1, 8, false, 0.5, DitherMode::tpdf24, 42 };
    SharedConfiguration shared;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 0; i < 20000; ++i)
            shared.store (i % 2 == 0 ? second : first);
        done = true;
    });

    int reads = 0;
    int torn = 0;
    while (! done || reads < 1000)
    {
        const auto seen = shared.load();
        torn += PluginProcessor::sameConfiguration (seen, first) || PluginProcessor::sameConfiguration (seen, second) ? 0 : 1;
        ++reads;
    }
    writer.join();
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
}

TEST (SameConfiguration, ComparesEveryFieldAndNeverMatchesNaN)
{
    const EngineConfiguration base;
    EXPECT_TRUE (PluginProcessor::sameConfiguration (base, base));

    auto nan = base;
    nan.sampleRate = std::nan ("");
    EXPECT_FALSE (PluginProcessor::sameConfiguration (nan, nan));

    auto seed = base;
    seed.ditherSeed ^= 1;
    EXPECT_FALSE (PluginProcessor::sameConfiguration (base, seed));

    auto lookahead = base;
    lookahead.peakLookaheadMs = 2.000001;
    EXPECT_FALSE (PluginProcessor::sameConfiguration (base, lookahead));
}

} // namespace
} // namespace ozl::plugin::test
