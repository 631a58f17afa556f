#include "BenchSupport.h"
#include "DitherQuantizer.h"
#include "LoudnessMeter.h"
#include "SlowLeveller.h"
#include "TruePeakMeter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 4096;

// Interleaved stereo noise at about -12 dBFS, shared by every stage.
const std::vector<double>& noise()
{
    static const auto samples = [] {
        std::vector<double> v (2 * kFrames);
        std::mt19937_64 rng (7);
        std::uniform_real_distribution<double> dist (-0.25, 0.25);
        for (auto& s : v)
            s = dist (rng);
        return v;
    }();
    return samples;
}

// Runs one stage over the shared block again and again, frame by frame, as
// the engine does, and reports stereo frames per second.
template <typename Stage>
void runFrames (benchmark::State& state, Stage&& stage)
{
    const auto& input = noise();
    std::array<double, 2> frame {};

    for (auto _ : state)
    {
        for (std::size_t i = 0; i < kFrames; ++i)
        {
            frame = { input[2 * i], input[2 * i + 1] };
            stage (frame.data());
        }
        benchmark::DoNotOptimize (frame);
    }

    ozlbench::reportRates (state, kFrames, kRate);
}

// Runs a block stage over the shared block, de-interleaved, 256 frames at a
// time as the engine does, and reports stereo frames per second. The stage
// gets the chunk's channel pointers, its length and 256 values of output.
template <typename Stage>
void runChunks (benchmark::State& state, Stage&& stage, double multiplyAdds = 0.0)
{
    const auto& input = noise();
    std::array<std::vector<double>, 2> channels { std::vector<double> (kFrames), std::vector<double> (kFrames) };
    std::vector<double> results (kFrames);

    for (auto _ : state)
    {
        for (std::size_t i = 0; i < kFrames; ++i)
            for (std::size_t c = 0; c < 2; ++c)
                channels[c][i] = input[2 * i + c];
        for (std::size_t start = 0; start < kFrames; start += 256)
        {
            double* chunk[2] { channels[0].data() + start, channels[1].data() + start };
            stage (chunk, 256, results.data() + start);
        }
        benchmark::DoNotOptimize (results.data());
        benchmark::ClobberMemory();
    }

    ozlbench::reportRates (state, kFrames, kRate, multiplyAdds);
}

void SlowLevellerStereo48k (benchmark::State& state)
{
    ozl::SlowLeveller leveller;
    leveller.prepare (kRate, 2);
    leveller.enabled = true;
    leveller.thresholdDbfs = -30.0;
    leveller.reset();
    leveller.kernel = ozlbench::benchKernel();
    runChunks (state, [&] (double* const* chunk, int count, double* reductions) { leveller.processBlock (chunk, count, reductions); });
}

void DitherQuantizerStereo48k (benchmark::State& state)
{
    ozl::DitherQuantizer dither;
    dither.mode = ozl::DitherMode::tpdf16;
    dither.channels = 2;
    dither.reset (0);
    runFrames (state, [&] (double* frame) { dither.processFrame (frame); });
}

void LoudnessMeterStereo48k (benchmark::State& state)
{
    ozl::LoudnessMeter meter;
    meter.prepare (kRate, 2);
    // In blocks, as the engine feeds it.
    runChunks (state, [&] (double* const* chunk, int count, double*) { meter.processBlock (chunk, count); });
    benchmark::DoNotOptimize (meter.integratedLufs);
}

void TruePeakMeterStereo48k (benchmark::State& state)
{
    ozl::TruePeakMeter meter;
    meter.prepare (kRate, 2);
    meter.kernel = ozlbench::benchKernel();
    // 7 interpolating phases of 64 taps per channel.
    const double multiplyAdds = 2.0 * (meter.factor - 1) * ozl::TruePeakMeter::kTaps;
    runChunks (state, [&] (double* const* chunk, int count, double* peaks) { meter.processBlock (chunk, count, peaks); }, multiplyAdds);
}

} // namespace

BENCHMARK (SlowLevellerStereo48k)->Apply (ozlbench::repeat);
BENCHMARK (DitherQuantizerStereo48k)->Apply (ozlbench::repeat);
BENCHMARK (LoudnessMeterStereo48k)->Apply (ozlbench::repeat);
BENCHMARK (TruePeakMeterStereo48k)->Apply (ozlbench::repeat);
