#pragma once

#include "VectorMath.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ozl
{

// Slow RMS compressor ahead of the limiter: 250 ms mean square of the louder
// channel, 2:1 above the threshold with a 6 dB soft knee, a cap on what is
// applied and a 50 ms fade when it is switched on or off.
class SlowLeveller
{
public:
    struct ChannelState
    {
        std::vector<double> squares;
        double runningSum = 0.0;
        double freshSum = 0.0;
    };

    void prepare (double newSampleRate, std::int32_t numChannels);
    void reset() noexcept;

    // Scales the frame in place; returns the reduction applied, in dB (>= 0).
    double processFrame (double* frame) noexcept;

    // processFrame over numFrames frames of per-channel buffers, in place
    // (frame i is element i of each channel's buffer), writing each frame's
    // reduction to reductions[i]. The results are those of processFrame frame
    // by frame.
    void processBlock (double* const* channelData, std::int32_t numFrames, double* reductions) noexcept;

    // Target reduction in dB for a level this far above the threshold.
    static double targetReductionDb (double overDb) noexcept;

    std::array<ChannelState, 2> channelState;
    double sampleRate = 48000.0;
    std::int32_t channels = 2;
    std::int32_t windowSamples = 1;
    std::int32_t writeIndex = 0;
    std::int32_t refreshCount = 0;
    bool enabled = false;
    double enableRamp = 0.0;
    double rampStep = 1.0 / 2400.0;
    double thresholdDbfs = -18.0;
    double maxGrDb = 3.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double grDb = 0.0;
    double detectorDb = -300.0;

    // Build of the block loops; prepare picks the fastest the processor runs.
    VectorKernel kernel = VectorKernel::portable;

private:
    // Frames per pass: a block is worked through in runs of this many.
    static constexpr std::int32_t kRunFrames = 256;

    template <int Width>
    void processRun (double* const* channelData, std::int32_t numFrames, double* reductions) noexcept;

    // Per frame of the run: each channel's running sum of squares, the
    // detector level in dB and the target reduction.
    std::array<std::array<double, kRunFrames>, 2> runSums {};
    std::array<double, kRunFrames> runDetector {};
    std::array<double, kRunFrames> runTarget {};
};

} // namespace ozl
