/*
 * Plays a quiet 1 kHz stereo sine through the hosted plug-in in 512-sample blocks at 48 kHz, once
 * in float and once in double on the same instance, each run with its own prepare and release.
 * Every output sample must be finite, and the left channel's RMS after the warm-up, shifted by the
 * reported latency, must match the input's within 0.05 dB.
 */
#include "HostFixture.h"

#include <cmath>

namespace
{

// A quiet tone, well under the ceiling, comes out at the same level once the
// reported latency has passed, in both sample formats.
template <typename Sample>
void expectQuietTonePasses (juce::AudioPluginInstance& plugin)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocks = 24;
    // -20 dB gives an amplitude of 0.1.
    const double amplitude = std::pow (10.0, -20.0 / 20.0);

    // The precision is chosen before preparing, so the plug-in prepares for the format it will be
    // given.
    plugin.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                  : juce::AudioProcessor::singlePrecision);
    plugin.prepareToPlay (rate, blockSize);
    const int latency = plugin.getLatencySamples();

    juce::AudioBuffer<Sample> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;
    int measured = 0;

    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = block * blockSize + i;
            const auto x = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / rate);
            buffer.setSample (0, i, static_cast<Sample> (x));
            buffer.setSample (1, i, static_cast<Sample> (x));
            // The first eight blocks (4096 samples) are left out as warm-up.
            if (n >= blockSize * 8)
                inputEnergy += x * x;
        }

        plugin.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = block * blockSize + i;
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_TRUE (std::isfinite (static_cast<double> (buffer.getSample (channel, i))));

            // The output is measured from 4096 + latency on, so both sums cover the same stretch
            // of the tone; with a latency of 100, output counting starts at sample 4196.
            if (n >= blockSize * 8 + latency)
            {
                const auto y = static_cast<double> (buffer.getSample (0, i));
                outputEnergy += y * y;
                ++measured;
            }
        }
    }

    plugin.releaseResources();

    // The input sums run over 16 blocks, or 8192 samples. The output has fewer samples, which the
    // ratio tolerates because the tone is steady.
    const int inputCount = blockSize * (blocks - 8);
    const double inputRms = std::sqrt (inputEnergy / inputCount);
    const double outputRms = std::sqrt (outputEnergy / measured);
    EXPECT_NEAR (20.0 * std::log10 (outputRms / inputRms), 0.0, 0.05);
}

TEST (HostedBundle, QuietAudioPassesInFloatAndDouble)
{
    auto plugin = ozl::hosttest::loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->supportsDoublePrecisionProcessing());

    expectQuietTonePasses<float> (*plugin);
    expectQuietTonePasses<double> (*plugin);
}

} // namespace
