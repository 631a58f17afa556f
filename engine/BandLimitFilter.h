#pragma once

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

    std::int32_t channels = 0;
    std::int32_t writeIndex = 0;
    bool active = true;

    // Each sample is stored at writeIndex and writeIndex + kTaps, so the
    // newest kTaps samples are always contiguous.
    std::array<std::vector<double>, 2> history;
};

} // namespace ozl
