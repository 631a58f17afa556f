#pragma once

#include "VectorMath.h"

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

    void prepare (double sampleRate, std::int32_t numChannels);
    void reset() noexcept;

    // Returns the frame's true-peak estimate as a linear magnitude (>= 0).
    double processFrame (const double* frame) noexcept;

    // processFrame over numFrames frames of per-channel buffers (frame i is
    // element i of each channel's buffer), writing each frame's estimate to
    // truePeaks[i]. The results are those of processFrame frame by frame.
    void processBlock (const double* const* channelData, std::int32_t numFrames, double* truePeaks) noexcept;

    // The larger of floor and every estimate processBlock would give for the
    // frames, with the same effect on the meter; interpolation is left out
    // wherever a bound shows it cannot reach floor.
    double blockPeak (const double* const* channelData, std::int32_t numFrames, double floor) noexcept;

    // Kernels for the fractional positions 1/factor ... (factor - 1)/factor,
    // each in reverse time order so that it lines up with the history.
    std::vector<std::vector<double>> phases;

    // Per channel, the last 64 samples written twice so that the window
    // ending at the newest sample is always one contiguous run.
    std::array<std::array<double, 2 * kTaps>, 2> history {};
    std::int32_t historyIndex = 0;
    std::int32_t factor = 1;
    std::int32_t channels = 2;

    // Build of the block loops; prepare picks the fastest the processor runs.
    VectorKernel kernel = VectorKernel::portable;

private:
    static constexpr std::int32_t kMaxPhases = 7;
    // Frames per pass: a block is worked through in runs of this many.
    static constexpr std::int32_t kRunFrames = 256;

    template <int Width, int Phases, int Channels, bool Screened>
    void processRun (const double* const* channelData, std::int32_t numFrames, double* truePeaks, double floor) noexcept;
    template <int Width, bool Screened>
    void processBlockWith (const double* const* channelData, std::int32_t numFrames, double* truePeaks, double floor) noexcept;
    void designScreen() noexcept;

    // The kernels again, padded to kMaxPhases, for the block loops.
    std::array<std::array<double, kTaps>, kMaxPhases> kernels {};

    // Per channel, the 64 samples before the run followed by the run, so
    // that every frame's window is one contiguous stretch.
    std::array<std::array<double, kTaps + kRunFrames>, 2> window {};

    // Per tap, its largest magnitude over the kernels; and the estimates of
    // one run for blockPeak.
    std::array<double, kTaps> screenBounds {};
    std::array<double, kRunFrames> runPeaks {};
};

} // namespace ozl
