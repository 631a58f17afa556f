#pragma once

#include "DelayLine.h"
#include "PeakGainComputer.h"
#include "VectorMath.h"

#include <array>
#include <cstdint>

namespace ozl
{

// Last gain stage in true-peak mode: every output sample and the 15
// reconstructed points before it stay within the ceiling. The gain is found
// lookaheadSamples + 32 frames ahead of the output and changes by at most
// maxSlope per frame, which is what the per-sample caps are derived from. A
// sample that no gain of bounded slope can hold latches a fault that mutes the
// output until the next reset.
class TruePeakGuard
{
public:
    static constexpr int kHistory = 128;
    static constexpr int kCentreDelay = 32;

    struct Channel
    {
        // The last kHistory samples, each stored at k and k + kHistory so any
        // 65-sample window is contiguous.
        std::array<double, 2 * kHistory> samples {};
        std::array<double, 2 * kHistory> magnitudes {};
        DelayLine outputDelay;
    };

    void prepare (double newSampleRate, std::int32_t numChannels);
    void setRecoveryMilliseconds (double ms);
    void reset();

    bool supportsMinimumCeiling (double ceiling, double peak) const noexcept;

    // Largest gain the channel's centre sample may get under the ceiling.
    double centreCap (const Channel& channel, double ceiling) noexcept;

    void processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept;

    // processFrame on each of numFrames frames in turn, channel by channel
    // (output may be the input), with the ceiling and the gain of each frame;
    // the delayed ceilings are dropped. The widest build finds the caps of two
    // frames in one pass.
    void processBlock (const double* const* input, const double* ceilings, double* const* output, double* gains, std::int32_t numFrames) noexcept;

    std::array<Channel, 2> channelStates;
    PeakGainComputer gainComputer;
    DelayLine centreCeilingDelay;
    DelayLine ceilingDelay;
    bool fault = false;
    double sampleRate = 48000.0;
    double maxSlope = 1.0;
    double recoveryStep = 1.0;
    std::int32_t channels = 2;
    std::int32_t lookaheadSamples = 0;
    std::int32_t historyIndex = 0;
    // The build of the reconstruction sums; every build gives the same
    // results bit for bit.
    VectorKernel kernel = VectorKernel::portable;
};

} // namespace ozl
