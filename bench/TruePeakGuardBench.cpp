/*
 * Times the true-peak guard and the band-limit filter on 4800 frames of full-scale stereo noise,
 * each both frame by frame and through processBlock. The block variants first split the
 * interleaved frames into one contiguous array per channel, then feed them in runs. Every variant
 * reports frames/s, realtime and the share of the multiply-add peak, using a nominal multiply-add
 * count per stereo frame.
 */
#include "BandLimitFilter.h"
#include "BenchSupport.h"
#include "TruePeakGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace
{

constexpr double kSampleRate = 48000.0;
// A tenth of a second at 48 kHz. It is not a multiple of 256, so the guard's block variant ends on
// a shorter run.
constexpr int kFrames = 4800;

// Loud stereo noise: the guard works on nearly every frame.
std::vector<std::array<double, 2>> loudNoise()
{
    // Fixed seed, so every run processes identical noise.
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    std::vector<std::array<double, 2>> frames (kFrames);
    for (auto& frame : frames)
        frame = { unit (random), unit (random) };
    return frames;
}

// The guard's nominal work per stereo frame: 15 reconstruction sums and the
// slope sum of 65 taps for each channel.
constexpr double kGuardMultiplyAdds = 2.0 * 16.0 * 65.0;
// 133 multiply-adds per channel, times two channels: 266 per stereo frame.
constexpr double kBandLimitMultiplyAdds = 2.0 * 133.0;

// Frames per second, how many times faster than real time at 48 kHz, and
// the share of the core's multiply-add peak.
void addRateCounters (benchmark::State& state, double multiplyAdds)
{
    ozlbench::reportRates (state, kFrames, kSampleRate, multiplyAdds);
}

void prepareGuard (ozl::TruePeakGuard& guard)
{
    guard.prepare (kSampleRate, 2);
    guard.setRecoveryMilliseconds (50.0);
    // Set after prepare so the benchmark's kernel replaces the one prepare chose.
    guard.kernel = ozlbench::benchKernel();
}

void truePeakGuardStereo (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::TruePeakGuard guard;
    prepareGuard (guard);

    std::array<double, 2> output {};
    double delayedCeiling = 0.0;
    double gain = 0.0;
    for (auto _ : state)
    {
        for (const auto& frame : input)
        {
            // A constant ceiling of 0.5, well under the noise's peaks of up to 1, so the guard
            // reduces on most frames.
            guard.processFrame (frame.data(), 0.5, output.data(), delayedCeiling, gain);
            // Kept inside the frame loop so the output of every frame counts as used.
            benchmark::DoNotOptimize (output);
        }
    }

    // The nominal count is 2 x 16 x 65 = 2080 multiply-adds per stereo frame.
    addRateCounters (state, kGuardMultiplyAdds);
}

// The same through processBlock in runs of 256 frames, as the engine calls it.
void truePeakGuardStereoBlock (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::TruePeakGuard guard;
    prepareGuard (guard);

    std::array<std::vector<double>, 2> channels;
    for (std::size_t c = 0; c < 2; ++c)
        for (const auto& frame : input)
            channels[c].push_back (frame[c]);
    // One ceiling per frame, the same 0.5 as in the per-frame variant.
    const std::vector<double> ceilings (kFrames, 0.5);
    std::array<std::vector<double>, 2> outputs { std::vector<double> (kFrames), std::vector<double> (kFrames) };
    std::vector<double> gains (kFrames);

    constexpr int kRun = 256;
    for (auto _ : state)
    {
        for (int start = 0; start < kFrames; start += kRun)
        {
            // The last run is shorter: 18 runs of 256 cover 4608 frames, leaving 192.
            const int count = std::min (kRun, kFrames - start);
            const double* const in[2] { channels[0].data() + start, channels[1].data() + start };
            double* const out[2] { outputs[0].data() + start, outputs[1].data() + start };
            // Input, ceiling, output and gain pointers all move by start, so each run reads and
            // writes its own span.
            guard.processBlock (in, ceilings.data() + start, out, gains.data() + start, count);
        }
        benchmark::DoNotOptimize (outputs);
    }

    addRateCounters (state, kGuardMultiplyAdds);
}

void bandLimitFilterStereo (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::BandLimitFilter filter;
    filter.prepare (2);
    filter.kernel = ozlbench::benchKernel();

    for (auto _ : state)
    {
        // Each frame is taken by value, so processFrame changes a copy and input stays the same
        // across iterations.
        for (auto frame : input)
        {
            filter.processFrame (frame.data());
            benchmark::DoNotOptimize (frame);
        }
    }

    addRateCounters (state, kBandLimitMultiplyAdds);
}

void bandLimitFilterStereoBlock (benchmark::State& state)
{
    const auto input = loudNoise();
    std::array<std::vector<double>, 2> channels;
    for (std::size_t c = 0; c < 2; ++c)
        for (const auto& frame : input)
            channels[c].push_back (frame[c]);

    ozl::BandLimitFilter filter;
    filter.prepare (2);
    filter.kernel = ozlbench::benchKernel();
    auto buffers = channels;
    double* const data[2] { buffers[0].data(), buffers[1].data() };

    for (auto _ : state)
    {
        state.PauseTiming();
        // processBlock works in place, so the original samples are restored before each pass, with
        // timing paused so the copy is not counted.
        buffers = channels;
        state.ResumeTiming();
        // data still points into buffers, which keep their size, and the whole 4800 frames go in
        // one call.
        filter.processBlock (data, kFrames);
        benchmark::DoNotOptimize (buffers);
    }

    addRateCounters (state, kBandLimitMultiplyAdds);
}

} // namespace

BENCHMARK (truePeakGuardStereo)->Apply (ozlbench::repeat);
BENCHMARK (truePeakGuardStereoBlock)->Apply (ozlbench::repeat);
BENCHMARK (bandLimitFilterStereo)->Apply (ozlbench::repeat);
BENCHMARK (bandLimitFilterStereoBlock)->Apply (ozlbench::repeat);
