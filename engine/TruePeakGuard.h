#pragma once

#include "DelayLine.h"
#include "PeakGainComputer.h"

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

    // Builds of the reconstruction sums. They give the same results bit for
    // bit; the AVX2 one is only taken on processors that support it.
    enum class Kernel : std::int32_t
    {
        portable,
        avx2,
    };

    struct Channel
    {
        // The last kHistory samples, each stored at k and k + kHistory so any
        // 65-sample window is contiguous.
        std::array<double, 2 * kHistory> samples {};
        std::array<double, 2 * kHistory> magnitudes {};
        DelayLine outputDelay;
    };

    // The fastest kernel this processor supports.
    static Kernel fastestKernel() noexcept;

    void prepare (double newSampleRate, std::int32_t numChannels);
    void setRecoveryMilliseconds (double ms);
    void reset();

    bool supportsMinimumCeiling (double ceiling, double peak) const noexcept;

    // Largest gain the channel's centre sample may get under the ceiling.
    double centreCap (const Channel& channel, double ceiling) noexcept;

    void processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept;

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
    Kernel kernel = fastestKernel();
};

} // namespace ozl
