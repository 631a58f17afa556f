/*
 * Test helpers that build multichannel signals, shaped as one vector of doubles per channel, and
 * run a LimiterEngine over them. The builders (silence, constant, noise, sine) all return channels
 * × n sample grids, and appendSilence pads every channel by the same count. render copies the
 * signal into Sample buffers, lets the engine process them in place block by block, and copies the
 * result back as doubles for peakOf to measure.
 */
#pragma once

// Signals and a block driver shared by the LimiterEngine tests.

#include "LimiterEngine.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace ozl::test
{

using Channels = std::vector<std::vector<double>>;

// Defaults are 4x oversampling, true peak on and two channels.
inline EngineConfiguration configurationFor (double rate, int factor = 4, bool truePeak = true, int channels = 2)
{
    EngineConfiguration config;
    config.sampleRate = rate;
    config.oversampling = factor;
    config.truePeakEnabled = truePeak;
    config.channels = channels;
    return config;
}

inline Channels silence (int channels, std::size_t n)
{
    return Channels (static_cast<std::size_t> (channels), std::vector<double> (n, 0.0));
}

inline Channels constant (int channels, std::size_t n, double value)
{
    return Channels (static_cast<std::size_t> (channels), std::vector<double> (n, value));
}

// Prepares the engine at 48 kHz with the default settings, bypassed or not.
inline EngineStatus prepareBypassed (LimiterEngine& engine, bool bypass)
{
    EngineSettings settings;
    settings.bypass = bypass;
    engine.setSettings (settings);
    // The settings are applied before prepare, which runs at 48 kHz with the other defaults of
    // configurationFor.
    return engine.prepare (configurationFor (48000.0));
}

inline Channels noise (int channels, std::size_t n, double amplitude, unsigned seed = 1)
{
    // The fixed seed gives identical noise on every run, and one generator fills the channels in
    // turn, so the channels differ from each other.
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
    auto result = silence (channels, n);
    for (auto& channel : result)
        for (auto& x : channel)
            x = uniform (random);
    return result;
}

inline Channels sine (int channels, std::size_t n, double frequency, double rate, double amplitude, double phase = 0.0)
{
    auto result = silence (channels, n);
    for (std::size_t c = 0; c < result.size(); ++c)
        for (std::size_t i = 0; i < n; ++i)
            result[c][i] = amplitude * std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / rate + phase * static_cast<double> (c + 1));
    return result;
}

inline void appendSilence (Channels& signal, std::size_t n)
{
    for (auto& channel : signal)
        channel.resize (channel.size() + n, 0.0);
}

// Runs the whole signal through the engine in host blocks of blockSize
// samples, as float or double. before (start, count) runs ahead of each
// block's process call, after (start, count) behind it.
template <typename Sample>
Channels render (LimiterEngine& engine, const Channels& input, int blockSize,
                 const std::function<void (int, int)>& before = {},
                 const std::function<void (int, int)>& after = {})
{
    // The length comes from the first channel, so input needs at least one channel and every
    // channel is taken to be this long.
    const auto n = static_cast<int> (input.front().size());
    std::vector<std::vector<Sample>> buffers (input.size());
    for (std::size_t c = 0; c < input.size(); ++c)
        buffers[c].assign (input[c].begin(), input[c].end());

    std::vector<Sample*> pointers (input.size());
    for (int start = 0; start < n; start += blockSize)
    {
        // The last block may be short: with n = 1000 and blockSize 512, the counts are 512 and
        // then 488.
        const int count = std::min (blockSize, n - start);
        for (std::size_t c = 0; c < input.size(); ++c)
            pointers[c] = buffers[c].data() + start;
        if (before)
            before (start, count);
        engine.process (pointers.data(), static_cast<int> (pointers.size()), count);
        if (after)
            after (start, count);
    }

    Channels output (input.size());
    for (std::size_t c = 0; c < input.size(); ++c)
        output[c].assign (buffers[c].begin(), buffers[c].end());
    return output;
}

inline double peakOf (const Channels& signal)
{
    // Starting at zero means an empty or silent signal reports a peak of 0.
    double peak = 0.0;
    for (const auto& channel : signal)
        for (double x : channel)
            peak = std::max (peak, std::abs (x));
    return peak;
}

} // namespace ozl::test
