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
    // the delayed ceilings are dropped.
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

private:
    // Frames per pass: a block is worked through in runs of this many.
    static constexpr std::int32_t kRunFrames = 256;
    static constexpr std::int32_t kWindow = 65;

    void processRun (const double* const* input, const double* ceilings, double* const* output, double* gains, double* delayedCeilings, std::int32_t numFrames) noexcept;

    // Per channel, the 64 samples before the run followed by the run, so
    // that every frame's window is one contiguous stretch.
    std::array<std::array<double, kWindow - 1 + kRunFrames>, 2> runSamples {};

    // Per window of the run (c x kRunFrames + i for frame i, channel c): the
    // slope sum and then the room under the centre ceiling; the screen sum
    // and then the largest reconstructed magnitude where it is needed (else
    // 0); and the windows that need it, with their results.
    std::array<double, 2 * kRunFrames> rooms {};
    std::array<double, 2 * kRunFrames> peaks {};
    std::array<const double*, 2 * kRunFrames> pending {};
    std::array<std::int32_t, 2 * kRunFrames> pendingWindows {};
    std::array<double, 2 * kRunFrames> pendingPeaks {};

    // Per frame of the run: the ceiling that came with its centre sample (then
    // the delayed ceilings dropped by processBlock), and its gain.
    std::array<double, kRunFrames> runCeilings {};
    std::array<double, kRunFrames> runGains {};
};

} // namespace ozl
