#include "BandLimitFilter.h"
#include "TruePeakGuard.h"

#include <benchmark/benchmark.h>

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

void truePeakGuardStereo (benchmark::State& state)
{
    const auto input = loudNoise();
    ozl::TruePeakGuard guard;
    guard.prepare (kSampleRate, 2);
    guard.setRecoveryMilliseconds (50.0);
    guard.kernel = static_cast<ozl::TruePeakGuard::Kernel> (state.range (0));
    if (guard.kernel == ozl::TruePeakGuard::Kernel::avx2 && ozl::TruePeakGuard::fastestKernel() != guard.kernel)
    {
        state.SkipWithError ("this processor has no AVX2");
        return;
    }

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

} // namespace

BENCHMARK (truePeakGuardStereo)->ArgName ("avx2")->Arg (static_cast<int> (ozl::TruePeakGuard::Kernel::portable))->Arg (static_cast<int> (ozl::TruePeakGuard::Kernel::avx2));
BENCHMARK (bandLimitFilterStereo);
