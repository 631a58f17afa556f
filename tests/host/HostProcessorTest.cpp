#include "HostFixture.h"
#include "../plugin/ScriptedPlayHead.h"
#include "../support/MessageLoop.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{

using ozl::hosttest::componentOf;
using ozl::hosttest::findParameter;
using ozl::hosttest::loadPlugin;

constexpr int kBlockSize = 512;

using ozl::test::ScriptedPlayHead;

// Sets a parameter through the host and lets one block carry it to the plug-in.
void setHostParameter (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    auto* parameter = findParameter (plugin, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalised);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

// Runs blocks of silence and returns every output sample of the last block count.
std::vector<float> processSilence (juce::AudioPluginInstance& plugin, ScriptedPlayHead* head, int blocks)
{
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        if (head != nullptr && head->playing)
            head->time += kBlockSize;

        for (int channel = 0; channel < 2; ++channel)
            output.insert (output.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + kBlockSize);
    }
    return output;
}

// The latency the plug-in reports right now, asked the way a DAW asks after the
// plug-in's latency-changed notice (JUCE's host caches it until that notice
// has travelled through both message loops).
int reportedLatency (const juce::AudioPluginInstance& plugin)
{
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    auto* component = componentOf (plugin);
    if (component == nullptr
        || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor))
               != Steinberg::kResultOk)
        return -1;

    const auto latency = static_cast<int> (processor->getLatencySamples());
    processor->release();
    return latency;
}

// Counts the changes the plug-in reports (its restartComponent and setDirty
// reach a JUCE host as audioProcessorChanged, on the host's message loop).
class ChangeCounter : public juce::AudioProcessorListener
{
public:
    explicit ChangeCounter (juce::AudioProcessor& pluginToWatch) : plugin (pluginToWatch) { plugin.addListener (this); }
    ~ChangeCounter() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }

    int changes = 0;

private:
    juce::AudioProcessor& plugin;
};

// The plug-in's configuration timer (20 Hz) runs on its own message thread here, as in a DAW.
void letConfigurationTimerRun() { std::this_thread::sleep_for (std::chrono::milliseconds (250)); }

// Plays blocks of silence while the timer gets its turns, until the output
// passes the test or two seconds have gone by.
template <typename Test>
bool playUntil (juce::AudioPluginInstance& plugin, ScriptedPlayHead& head, Test&& test)
{
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (test (processSilence (plugin, &head, 1)))
            return true;
    }
    return false;
}

bool hasNoise (const std::vector<float>& samples)
{
    return std::any_of (samples.begin(), samples.end(), [] (float x) { return x != 0.0f; });
}

TEST (HostedProcessor, PresentsTheNineteenParametersInTableOrder)
{
    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    const std::array<const char*, 19> names { "Input", "Ceiling", "Transient", "Release", "Auto Release",
                                              "Stereo Link", "Peak Link", "Peak Release", "True Peak Recovery",
                                              "Leveller", "Leveller Threshold", "Leveller Max Reduction",
                                              "Leveller Attack", "Leveller Release", "Bypass", "Peak Lookahead",
                                              "Audio Oversampling", "True Peak", "Dither" };

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 19);

    for (int i = 0; i < 19; ++i)
    {
        SCOPED_TRACE (names[static_cast<std::size_t> (i)]);
        EXPECT_EQ (parameters[i]->getName (100), names[static_cast<std::size_t> (i)]);
        EXPECT_EQ (parameters[i]->isAutomatable(), i < 15);
    }

    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter(), parameters[14]);
}

TEST (HostedProcessor, ReportsLatencyPerRateAndTailOf152Samples)
{
    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    const std::pair<double, int> cases[] = { { 44100.0, 846 },  { 48000.0, 904 },  { 88200.0, 1507 },
                                             { 96000.0, 1624 }, { 176400.0, 2830 }, { 192000.0, 3064 } };

    for (const auto& [rate, latency] : cases)
    {
        plugin->prepareToPlay (rate, kBlockSize);
        EXPECT_EQ (reportedLatency (*plugin), latency) << rate;
        EXPECT_NEAR (plugin->getTailLengthSeconds() * rate, 152.0, 1e-6) << rate;
        plugin->releaseResources();
    }
}

// Qtractor activates the plug-in while it loads a session before it sets up
// processing, so the plug-in prepares at the framework's default 44.1 kHz;
// then it restores the state and activates again at its own rate. Before an
// editor exists the plug-in's framework sends a latency change from a thread
// of its own, and Qtractor answers it there by reading the state and writing
// it back while its own thread restores it. That early activation (here at
// the 44.1 kHz JUCE's host sets up with) must send the host nothing.
TEST (HostedProcessor, ActivationAtTheDefaultRateSendsTheHostNothing)
{
    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    ChangeCounter host (*plugin);

    ASSERT_EQ (component->setActive (true), Steinberg::kResultOk);
    EXPECT_EQ (reportedLatency (*plugin), 846);
    EXPECT_FALSE (ozl::test::runMessages (500, [&] { return host.changes > 0; })) << "the plug-in reported a change";
    component->setActive (false);

    // The host's own rate is a real change, and the host hears of it.
    plugin->prepareToPlay (48000.0, kBlockSize);
    EXPECT_TRUE (ozl::test::runMessages (5000, [&] { return plugin->getLatencySamples() == 904; }));
}

TEST (HostedProcessor, UnsupportedRateReportsNoLatencyAndOutputsSilence)
{
    auto plugin = loadPlugin (32000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, kBlockSize);
    ASSERT_EQ (reportedLatency (*plugin), 904);
    plugin->releaseResources();

    plugin->prepareToPlay (32000.0, kBlockSize);
    EXPECT_EQ (reportedLatency (*plugin), 0);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int block = 0; block < 4; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        plugin->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, kBlockSize), 0.0f) << "block " << block;
    }
}

// Bypass keeps the timing: the dry signal comes out exactly one latency later.
TEST (HostedProcessor, BypassedImpulseComesOutOneLatencyLater)
{
    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, kBlockSize);
    const int latency = reportedLatency (*plugin);
    ASSERT_EQ (latency, 904);

    setHostParameter (*plugin, "Bypass", 1.0f);
    processSilence (*plugin, nullptr, 2); // past the 10 ms crossfade

    constexpr int impulseAt = 100;
    constexpr float height = 0.5f;
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        if (block == 0)
            buffer.setSample (0, impulseAt, height);
        plugin->processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlockSize);
    }

    for (int i = 0; i < static_cast<int> (left.size()); ++i)
        ASSERT_EQ (left[static_cast<std::size_t> (i)], i == impulseAt + latency ? height : 0.0f) << "sample " << i;
}

TEST (HostedProcessor, LoudInputStaysUnderTheCeiling)
{
    auto plugin = loadPlugin (44100.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, kBlockSize);
    const int latency = reportedLatency (*plugin);

    const double ceiling = std::pow (10.0, -1.0 / 20.0); // the default ceiling, -1 dB
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    float loudest = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < kBlockSize; ++i)
        {
            const auto n = block * kBlockSize + i;
            const auto tone = 4.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * n / 44100.0);
            buffer.setSample (0, i, static_cast<float> (tone + random.nextFloat() - 0.5f));
            buffer.setSample (1, i, static_cast<float> (-tone));
        }
        plugin->processBlock (buffer, midi);
        if ((block + 1) * kBlockSize > latency)
            loudest = std::max (loudest, buffer.getMagnitude (0, kBlockSize));
    }

    EXPECT_GT (loudest, 0.5f);
    EXPECT_LE (loudest, ceiling);
}

// A configuration change waits while the host plays in real time and reaches
// the engine once the transport stops; offline rendering takes it at once.
TEST (HostedProcessor, DitherChangeWaitsForTheTransportToStop)
{
    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    ScriptedPlayHead head;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, kBlockSize);

    head.playing = true;
    processSilence (*plugin, &head, 2);
    setHostParameter (*plugin, "Dither", 0.5f); // "TPDF 16-bit"
    letConfigurationTimerRun();

    for (const auto sample : processSilence (*plugin, &head, 8))
        ASSERT_EQ (sample, 0.0f) << "the engine changed while the transport played";

    head.playing = false;
    ASSERT_TRUE (playUntil (*plugin, head, hasNoise)) << "no dither noise after the transport stopped";
    processSilence (*plugin, &head, 1); // the output's 5 ms fade-in after the change

    const auto step = std::ldexp (1.0, -15);
    for (const auto sample : processSilence (*plugin, &head, 8))
    {
        const auto steps = sample / step;
        ASSERT_EQ (steps, std::round (steps)) << sample << " is off the 16-bit grid";
    }

    // Offline, the change back to no dither applies while the transport plays.
    head.playing = true;
    plugin->setNonRealtime (true);
    setHostParameter (*plugin, "Dither", 0.0f);
    EXPECT_TRUE (playUntil (*plugin, head, [] (const auto& samples) { return ! hasNoise (samples); }))
        << "offline rendering did not apply the change";
}

// Rendering offline right after a change of oversampling, true peak, lookahead
// or dither, or right after a restore with another oversampling: the output
// never goes silent for longer than the plug-in's latency while the plug-in's
// timer keeps ticking on its message thread.
TEST (HostedProcessor, OfflineRenderAfterAChangeIsNeverSilent)
{
    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock at8x;
    setHostParameter (*plugin, "Audio Oversampling", 1.0f);
    plugin->getStateInformation (at8x);
    setHostParameter (*plugin, "Audio Oversampling", 2.0f / 3.0f);

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (48000.0, kBlockSize);
    const int latency = reportedLatency (*plugin);
    ASSERT_EQ (latency, 904);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;
    std::int64_t position = 0;

    // Renders as fast as it can for at least the given wall time (the timer
    // ticks every 50 ms) and at least one second of audio.
    const auto render = [&] (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        for (int rendered = 0; rendered < 48000 || juce::Time::getMillisecondCounter() < until; rendered += kBlockSize)
        {
            for (int i = 0; i < kBlockSize; ++i, ++position)
            {
                const auto x = 0.25f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * static_cast<double> (position) / 48000.0));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            plugin->processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlockSize);
        }
    };

    const std::pair<const char*, float> changes[] {
        { "Audio Oversampling", 0.0f }, { "True Peak", 0.0f }, { "Peak Lookahead", 0.9f }, { "Dither", 0.5f },
    };

    render (0);
    for (const auto& [name, value] : changes)
    {
        auto* parameter = findParameter (*plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
        render (300);
    }
    plugin->setStateInformation (at8x.getData(), static_cast<int> (at8x.getSize()));
    render (300);

    const auto first = std::find_if (output.begin(), output.end(), [] (float x) { return x != 0.0f; });
    ASSERT_NE (first, output.end());
    std::size_t longest = 0, run = 0;
    for (auto sample = first; sample != output.end(); ++sample)
    {
        run = *sample == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    EXPECT_LE (longest, static_cast<std::size_t> (latency));
}

//==================================================================================================
// State saved by one host process loads in another. The parent saves a state,
// starts this test binary again for the restoring half, and compares the
// state the child saves back with its own.
constexpr const char* kStateInVariable = "OZL_HOST_STATE_IN";
constexpr const char* kStateOutVariable = "OZL_HOST_STATE_OUT";
constexpr float kSavedCeiling = 0.25f;   // normalised: -9 dB
constexpr float kSavedTransient = 0.8f;

TEST (HostedProcessor, StateSavedInOneProcessLoadsInAnother)
{
    juce::MemoryBlock saved;
    {
        auto plugin = loadPlugin (48000.0, kBlockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, kBlockSize);
        setHostParameter (*plugin, "Ceiling", kSavedCeiling);
        setHostParameter (*plugin, "Transient", kSavedTransient);
        plugin->getStateInformation (saved);
    }
    ASSERT_GT (saved.getSize(), 0u);

    const juce::TemporaryFile stateIn (".state");
    const juce::TemporaryFile stateOut (".state");
    ASSERT_TRUE (stateIn.getFile().replaceWithData (saved.getData(), saved.getSize()));

    setenv (kStateInVariable, stateIn.getFile().getFullPathName().toRawUTF8(), 1);
    setenv (kStateOutVariable, stateOut.getFile().getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=HostedProcessor.DISABLED_RestoresStateFromAnotherProcess", "--gtest_also_run_disabled_tests" }));
    const auto childOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));

    unsetenv (kStateInVariable);
    unsetenv (kStateOutVariable);

    ASSERT_EQ (child.getExitCode(), 0u) << childOutput;
    ASSERT_TRUE (childOutput.contains ("[  PASSED  ] 1 test")) << childOutput;

    juce::MemoryBlock echoed;
    ASSERT_TRUE (stateOut.getFile().loadFileAsData (echoed));
    EXPECT_EQ (echoed, saved) << "the restored instance saved a different state";
}

// The restoring half: disabled, so it runs only as the child of the test above,
// in a process of its own.
TEST (HostedProcessor, DISABLED_RestoresStateFromAnotherProcess)
{
    const auto* inPath = std::getenv (kStateInVariable);
    const auto* outPath = std::getenv (kStateOutVariable);
    if (inPath == nullptr || outPath == nullptr)
        GTEST_SKIP() << "runs as the child of StateSavedInOneProcessLoadsInAnother";

    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (juce::String (inPath)).loadFileAsData (saved));

    auto plugin = loadPlugin (48000.0, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, kBlockSize);
    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    processSilence (*plugin, nullptr, 1);

    EXPECT_NEAR (findParameter (*plugin, "Ceiling")->getValue(), kSavedCeiling, 1e-6f);
    EXPECT_NEAR (findParameter (*plugin, "Transient")->getValue(), kSavedTransient, 1e-6f);

    juce::MemoryBlock echoed;
    plugin->getStateInformation (echoed);
    ASSERT_TRUE (juce::File (juce::String (outPath)).replaceWithData (echoed.getData(), echoed.getSize()));
}

} // namespace
