#pragma once

#include "VectorMath.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ozl
{

// Host-rate linear-phase lowpass that clears the band just below Nyquist
// before the peak stages; when inactive, a plain delay of the same length so
// the engine's latency never depends on the mode.
class BandLimitFilter
{
public:
    static constexpr int kTaps = 133;
    static constexpr int kDelay = 66;

    // The shared coefficients, designed once per process on first use.
    static const std::array<double, kTaps>& taps();

    void prepare (std::int32_t numChannels);
    void reset();
    void processFrame (double* frame) noexcept;

    // The same as processFrame on each of numFrames frames in turn, channel
    // by channel in place; channelData needs only the first `channels`
    // pointers.
    void processBlock (double* const* channelData, std::int32_t numFrames) noexcept;

    // Frames filtered per pass of processBlock.
    static constexpr int kRunFrames = 256;

    std::int32_t channels = 0;
    std::int32_t writeIndex = 0;
    bool active = true;

    // Each sample is stored at writeIndex and writeIndex + kTaps, so the
    // newest kTaps samples are always contiguous.
    std::array<std::vector<double>, 2> history;

    // processBlock's view of one channel: the previous kTaps - 1 samples,
    // oldest first, then the run's input.
    std::array<std::vector<double>, 2> window;
    VectorKernel kernel = VectorKernel::portable;
};

} // namespace ozl
