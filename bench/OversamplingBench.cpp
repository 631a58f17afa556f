/*
 * Times two engine stages on stereo 256-frame chunks of fixed uniform noise: the oversampling
 * chain's round trip up to a factor of 2, 4 or 8 and back down, and the musical limiter at 4x of
 * 48 kHz. Both stages get benchKernel after prepare. Both report frames at the 48 kHz host rate
 * with no multiply-add count, so only frames/s and realtime appear.
 */
#include "BenchSupport.h"
#include "MusicalLimiter.h"
#include "OversamplingChain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// Host frames per call, and the length of every noise buffer.
constexpr int kChunk = 256;

// A seeded generator gives the same buffer on every run; different seeds keep the two channels
// uncorrelated.
std::vector<double> noise (unsigned seed, double amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> s (kChunk);
    for (auto& x : s)
        x = distribution (generator);
    return s;
}

// Stereo 256-frame chunks up to the factor and back down, as the engine runs them.
void oversamplingRoundTrip (benchmark::State& state)
{
    const auto factor = static_cast<int> (state.range (0));
    ozl::OversamplingChain chain;
    // Two channels, the factor taken from the benchmark argument, and kChunk as the block length.
    chain.prepare (2, factor, kChunk);
    chain.kernel = ozlbench::benchKernel();

    const auto left = noise (1, 0.5);
    const auto right = noise (2, 0.5);
    std::vector<double> outLeft (kChunk), outRight (kChunk);
    const double* input[2] = { left.data(), right.data() };
    double* output[2] = { outLeft.data(), outRight.data() };

    for (auto _ : state)
    {
        // downsample takes no input, so it works from what the chain holds after upsample; the two
        // calls must stay in this order.
        chain.upsample (input, kChunk);
        chain.downsample (output, kChunk);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    ozlbench::reportRates (state, kChunk, 48000.0);
}
BENCHMARK (oversamplingRoundTrip)->Arg (2)->Arg (4)->Arg (8)->Apply (ozlbench::repeat);

// The musical limiter on stereo noise reaching 4 dB over a -1 dB ceiling, at
// 4x of 48 kHz, a 256-frame chunk at a time as the engine runs it; frames/s
// counts host frames (four top-rate frames each).
void musicalLimiter4x (benchmark::State& state)
{
    constexpr int kFactor = 4;
    ozl::MusicalLimiter limiter;
    limiter.prepare (kFactor * 48000.0, 2);
    limiter.setTransient (50.0);
    limiter.setRelease (150.0, true);
    limiter.kernel = ozlbench::benchKernel();

    // 10^(3/20) is about 1.41, or +3 dBFS, which is 4 dB over the -1 dB ceiling.
    const auto left = noise (3, std::pow (10.0, 3.0 / 20.0));
    const auto right = noise (4, std::pow (10.0, 3.0 / 20.0));
    std::vector<double> topLeft (kChunk * kFactor), topRight (kChunk * kFactor);
    double* top[2] = { topLeft.data(), topRight.data() };
    const std::vector<double> ceilingDb (kChunk, -1.0);
    std::vector<double> smallest (kChunk);

    for (auto _ : state)
    {
        // Each host sample is repeated kFactor times to fill the top-rate buffers. The buffers are
        // refilled every iteration because they are handed over as writable.
        for (int i = 0; i < kChunk * kFactor; ++i)
        {
            topLeft[static_cast<std::size_t> (i)] = left[static_cast<std::size_t> (i / kFactor)];
            topRight[static_cast<std::size_t> (i)] = right[static_cast<std::size_t> (i / kFactor)];
        }
        // Takes the host frame count and the factor, with one ceiling per host frame; smallest has
        // room for one value per host frame.
        limiter.processBlock (top, kChunk, kFactor, ceilingDb.data(), smallest.data());
        benchmark::DoNotOptimize (smallest.data());
        benchmark::ClobberMemory();
    }

    // frames counts host frames, so each counted frame stands for four limiter frames.
    ozlbench::reportRates (state, kChunk, 48000.0);
}
BENCHMARK (musicalLimiter4x)->Apply (ozlbench::repeat);

} // namespace
