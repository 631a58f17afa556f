#pragma once

#include "EngineRecords.h"

#include <array>
#include <cstdint>

namespace ozl
{

// Last step of the output: TPDF dither of one step peak, then rounding to a
// 16- or 24-bit grid clamped to the PCM range. Each channel has its own
// xoshiro256** stream, so the dither after a reset is reproducible.
class DitherQuantizer
{
public:
    struct Stream
    {
        std::array<std::uint64_t, 4> state {};

        std::uint64_t next() noexcept;
    };

    // Reseeds both streams; mode and channels stay.
    void reset (std::uint64_t seed) noexcept;

    static double stepFor (DitherMode mode) noexcept;

    // One dither value for channel 0 or 1, drawn as processFrame draws it.
    double nextDither (std::int32_t channel) noexcept;

    void processFrame (double* frame) noexcept;

    std::array<Stream, 2> streams {};
    DitherMode mode = DitherMode::off;
    std::int32_t channels = 2;
};

} // namespace ozl
