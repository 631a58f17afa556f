#include "HostFixture.h"
#include "../engine/TruePeakReference.h"
#include "../support/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// A configuration change while live audio flows, as in a DAW with its
// transport stopped and its input monitored: the bundle runs on an audio
// thread of its own at real-time pace while the message loops run, so the
// plug-in's own timer applies the change. What comes out is judged by the
// tests' independent true-peak reference and by the size of the output's steps.
namespace
{

using ozl::hosttest::findParameter;
using ozl::hosttest::loadPlugin;

constexpr double kRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kCeilingDb = -1.0; // the default ceiling

double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-30)); }

// The largest magnitude of the band-limited wave between the samples
// [begin, end), by the engine tests' own independent reference.
double truePeak (const std::vector<double>& x, std::size_t begin, std::size_t end)
{
    static const ozl::test::ReferenceTruePeak reference;
    return reference.peakOf (x, static_cast<long> (begin), static_cast<long> (end)).magnitude;
}

// The largest second difference: a step or a kink shows far above a sine's.
double largestBend (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double largest = 0.0;
    for (auto n = std::max<std::size_t> (begin, 1); n + 1 < end; ++n)
        largest = std::max (largest, std::abs (static_cast<double> (x[n + 1]) - 2.0 * x[n] + x[n - 1]));
    return largest;
}

// The longest run of exact zeros.
std::size_t longestSilence (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    std::size_t longest = 0, run = 0;
    for (auto n = begin; n < end; ++n)
    {
        run = x[n] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

// A transport the test stops while the audio thread reads it.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        info.setTimeInSamples (time.load());
        return info;
    }

    std::atomic<bool> playing { false };
    std::atomic<juce::int64> time { 0 };
};

struct Change
{
    const char* name;
    const char* parameter;
    float before, after;  // normalised
    bool needsPreparation;
    bool whilePlaying;    // made while the transport rolls; applies at the stop
};

void PrintTo (const Change& change, std::ostream* out) { *out << change.name; }

class ConfigurationChangeWhileAudioFlows : public ::testing::TestWithParam<Change>
{
};

TEST_P (ConfigurationChangeWhileAudioFlows, MakesAShortGapWithoutAClickOrATruePeakOverTheCeiling)
{
    const auto& change = GetParam();
    auto plugin = loadPlugin (kRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    // A 1 kHz sine at -18 dBFS with 20 dB of input gain: 3 dB of limiting.
    auto* parameter = findParameter (*plugin, change.parameter);
    ASSERT_NE (parameter, nullptr) << change.parameter;
    findParameter (*plugin, "Input")->setValueNotifyingHost (44.0f / 48.0f);
    parameter->setValueNotifyingHost (change.before);

    TestPlayHead head;
    head.playing = change.whilePlaying;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (kRate, kBlockSize);

    const auto seconds = [] (double s) { return static_cast<std::size_t> (s * kRate); };
    const std::size_t total = seconds (change.whilePlaying ? 2.2 : 1.8) / kBlockSize * kBlockSize;
    std::vector<float> output (total, 0.0f);
    std::atomic<std::size_t> played { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        const double amplitude = std::pow (10.0, -18.0 / 20.0);
        auto deadline = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds (static_cast<long> (1.0e6 * kBlockSize / kRate));

        for (std::size_t start = 0; start < total; start += kBlockSize)
        {
            for (int i = 0; i < kBlockSize; ++i)
            {
                const auto x = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                         * static_cast<double> (start + static_cast<std::size_t> (i)) / kRate));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            plugin->processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), kBlockSize, output.begin() + static_cast<std::ptrdiff_t> (start));
            head.time += kBlockSize;
            played = start + kBlockSize;

            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    });

    const auto waitFor = [&] (std::size_t sample) { ozl::test::runMessages (10000, [&] { return played.load() >= sample; }); };

    waitFor (seconds (0.6));
    const auto changedAt = played.load();
    parameter->setValueNotifyingHost (change.after);

    std::size_t stoppedAt = 0;
    if (change.whilePlaying)
    {
        waitFor (seconds (1.1));
        stoppedAt = played.load();
        head.playing = false;
    }

    audio.join();
    plugin->releaseResources();

    // Judged from well after the start (latency, the limiter settling) to the end.
    const auto settled = seconds (0.3);
    const auto tail = total - seconds (0.2);
    const double ceiling = std::pow (10.0, kCeilingDb / 20.0);
    const std::vector<double> wave (output.begin(), output.end());
    const double peakBefore = truePeak (wave, settled, changedAt);
    const double steadyPeak = std::max (peakBefore, truePeak (wave, tail, total));
    const double peak = std::max (peakBefore, truePeak (wave, changedAt, total));
    const double bend = largestBend (output, changedAt, total) / largestBend (output, settled, changedAt);
    const auto gap = longestSilence (output, settled, total);

    std::printf ("%s: gap %.1f ms, true peak %.2f dBTP (steady %.2f), largest step %.1f x the steady sine's\n", change.name,
                 1000.0 * static_cast<double> (gap) / kRate, toDb (peak), toDb (steadyPeak), bend);

    EXPECT_LE (peak, std::max (ceiling, steadyPeak) * std::pow (10.0, 0.01 / 20.0))
        << "a true peak of " << toDb (peak) << " dBTP against a ceiling of " << kCeilingDb << " dB";
    EXPECT_LT (bend, 2.0) << "the output clicks";

    if (change.needsPreparation)
    {
        // Silence while the restarted engine's delays fill, and not much more
        // (about 25 ms here; the bound leaves room for a busy machine).
        EXPECT_GT (gap, seconds (0.015));
        EXPECT_LT (gap, seconds (0.25));
    }
    else
    {
        EXPECT_EQ (gap, 0u);
    }

    if (change.whilePlaying)
        EXPECT_EQ (longestSilence (output, settled, stoppedAt), 0u) << "the change did not wait for the transport";
}

INSTANTIATE_TEST_SUITE_P (
    HostedProcessor, ConfigurationChangeWhileAudioFlows,
    ::testing::Values (Change { "Oversampling4xTo2x", "Audio Oversampling", 2.0f / 3.0f, 1.0f / 3.0f, true, false },
                       Change { "TruePeakOnToOff", "True Peak", 1.0f, 0.0f, true, false },
                       Change { "TruePeakOffToOn", "True Peak", 0.0f, 1.0f, true, false },
                       Change { "PeakLookahead2To4ms", "Peak Lookahead", 1.75f / 4.75f, 3.75f / 4.75f, true, false },
                       Change { "DitherOffTo16Bit", "Dither", 0.0f, 0.5f, true, false },
                       Change { "OversamplingAtTheTransportStop", "Audio Oversampling", 2.0f / 3.0f, 1.0f, true, true },
                       // The control: a change the engine takes inside a block.
                       Change { "ReleaseNeedsNoPreparation", "Release", 0.5f, 0.2f, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
