#include "BandLimitFilter.h"
#include "TruePeakGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kFrames = 4800;

// Loud stereo noise: the guard works on nearly every frame.
std::vector<std::array<double, 2>> loudNoise()
{
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    std::vector<std::array<double, 2>> frames (kFrames);
    for (auto& frame : frames)
        frame = { unit (random), unit (random) };
    return frames;
}

// Frames per second, and how many times faster than real time at 48 kHz.
void addRateCounters (benchmark::State& state)
{
    const double frames = static_cast<double> (state.iterations()) * kFrames;
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter (frames / kSampleRate, benchmark::Counter::kIsRate);
}

// A stereo guard in the kernel the benchmark's argument names; false (and the
// benchmark skipped) when this processor cannot run it.
bool prepareGuard (ozl::TruePeakGuard& guard, benchmark::State& state)
{
    guard.prepare (kSampleRate, 2);
    guard.setRecoveryMilliseconds (50.0);
    guard.kernel = static_cast<ozl::VectorKernel> (state.range (0));
    if (guard.kernel > ozl::fastestVectorKernel())
    {
        state.SkipWithError ("this processor lacks the kernel's instructions");
        return false;
    }
    return true;
}

void truePeakGuardStereo (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::TruePeakGuard guard;
    if (! prepareGuard (guard, state))
        return;

    std::array<double, 2> output {};
    double delayedCeiling = 0.0;
    double gain = 0.0;
    for (auto _ : state)
    {
        for (const auto& frame : input)
        {
            guard.processFrame (frame.data(), 0.5, output.data(), delayedCeiling, gain);
            benchmark::DoNotOptimize (output);
        }
    }

    addRateCounters (state);
}

// The same through processBlock in runs of 256 frames, as the engine calls it.
void truePeakGuardStereoBlock (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::TruePeakGuard guard;
    if (! prepareGuard (guard, state))
        return;

    std::array<std::vector<double>, 2> channels;
    for (std::size_t c = 0; c < 2; ++c)
        for (const auto& frame : input)
            channels[c].push_back (frame[c]);
    const std::vector<double> ceilings (kFrames, 0.5);
    std::array<std::vector<double>, 2> outputs { std::vector<double> (kFrames), std::vector<double> (kFrames) };
    std::vector<double> gains (kFrames);

    constexpr int kRun = 256;
    for (auto _ : state)
    {
        for (int start = 0; start < kFrames; start += kRun)
        {
            const int count = std::min (kRun, kFrames - start);
            const double* const in[2] { channels[0].data() + start, channels[1].data() + start };
            double* const out[2] { outputs[0].data() + start, outputs[1].data() + start };
            guard.processBlock (in, ceilings.data() + start, out, gains.data() + start, count);
        }
        benchmark::DoNotOptimize (outputs);
    }

    addRateCounters (state);
}

void bandLimitFilterStereo (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::BandLimitFilter filter;
    filter.prepare (2);

    for (auto _ : state)
    {
        for (auto frame : input)
        {
            filter.processFrame (frame.data());
            benchmark::DoNotOptimize (frame);
        }
    }

    addRateCounters (state);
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
    auto buffers = channels;
    double* const data[2] { buffers[0].data(), buffers[1].data() };

    for (auto _ : state)
    {
        state.PauseTiming();
        buffers = channels;
        state.ResumeTiming();
        filter.processBlock (data, kFrames);
        benchmark::DoNotOptimize (buffers);
    }

    addRateCounters (state);
}

} // namespace

BENCHMARK (truePeakGuardStereo)->ArgName ("kernel")->DenseRange (static_cast<int> (ozl::VectorKernel::portable), static_cast<int> (ozl::VectorKernel::avx512));
BENCHMARK (truePeakGuardStereoBlock)->ArgName ("kernel")->DenseRange (static_cast<int> (ozl::VectorKernel::portable), static_cast<int> (ozl::VectorKernel::avx512));
BENCHMARK (bandLimitFilterStereo);
BENCHMARK (bandLimitFilterStereoBlock);
