#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ozl
{

// Inter-sample peak of a host-rate stream: the larger of each frame's sample
// magnitudes and the values a 64-tap-per-phase windowed-sinc interpolator
// puts between the samples 32 and 31 frames back (8x up to 96 kHz, 4x below
// 176.4 kHz, 2x above).
class TruePeakMeter
{
public:
    static constexpr std::int32_t kTaps = 64;
    static constexpr std::int32_t kMaxLanes = 8;

    void prepare (double sampleRate, std::int32_t numChannels);
    void reset() noexcept;

    // Returns the frame's true-peak estimate as a linear magnitude (>= 0).
    double processFrame (const double* frame) noexcept;

    // Kernels for the fractional positions 1/factor ... (factor - 1)/factor,
    // each in reverse time order so that it lines up with the history.
    std::vector<std::vector<double>> phases;

    // Per channel, the last 64 samples written twice so that the window
    // ending at the newest sample is always one contiguous run.
    std::array<std::array<double, 2 * kTaps>, 2> history {};
    std::int32_t historyIndex = 0;
    std::int32_t factor = 1;
    std::int32_t channels = 2;

    // The kernels again, tap-major: entry [k * lanes + p] is phases[p][k],
    // padded with zero kernels up to the lane count, so one tap of every
    // phase is computed side by side while each phase's sum keeps its order.
    alignas (64) std::array<double, kTaps * kMaxLanes> tapMajor {};
    std::int32_t lanes = 0;

    // Whether the 4-wide (AVX2) variant runs; chosen in prepare from the
    // processor. Both variants give the same result to the last bit.
    bool wideVectors = false;
    static bool supportsWideVectors() noexcept;
};

} // namespace ozl
