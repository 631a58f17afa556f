/*
 * Adds triangular dither and rounds each channel of a frame to the step of the chosen bit depth,
 * or leaves the frame alone when dither is off. Every channel draws from its own xoshiro256**
 * stream. reset fills each stream's four words by SplitMix64 from the seed mixed with the channel
 * number, so channels get different sequences from one seed.
 */
#include "DitherQuantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ozl
{

namespace
{
    std::uint64_t splitMix64 (std::uint64_t& z) noexcept
    {
        z += 0x9e3779b97f4a7c15ULL;
        std::uint64_t v = z;
        v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
        v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
        return v ^ (v >> 31);
    }

    // Top 53 bits as a double in [0, 1).
    double uniform (DitherQuantizer::Stream& stream) noexcept
    {
        return static_cast<double> (stream.next() >> 11) * 0x1.0p-53;
    }

    // Triangular between -step and +step, strictly.
    double triangular (DitherQuantizer::Stream& stream, double step) noexcept
    {
        const double u1 = uniform (stream);
        const double u2 = uniform (stream);
        return (u1 - u2) * step;
    }
} // namespace

std::uint64_t DitherQuantizer::Stream::next() noexcept
{
    auto& s = state;
    const std::uint64_t result = std::rotl (s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;

    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl (s[3], 45);

    return result;
}

void DitherQuantizer::reset (std::uint64_t seed) noexcept
{
    for (std::size_t c = 0; c < streams.size(); ++c)
    {
        std::uint64_t z = seed ^ ((c + 1) * 0xd1b54a32d192ed03ULL);
        for (auto& word : streams[c].state)
            word = splitMix64 (z);
    }
}

double DitherQuantizer::stepFor (DitherMode mode) noexcept
{
    switch (mode)
    {
        // One least step of a 16-bit word on a -1 to 1 scale is 2 / 65536; 24-bit likewise gives
        // 2^-23.
        case DitherMode::tpdf16: return 0x1.0p-15;
        case DitherMode::tpdf24: return 0x1.0p-23;
        case DitherMode::off: break;
    }
    return 0.0;
}

double DitherQuantizer::nextDither (std::int32_t channel) noexcept
{
    // With dither off the step is 0, so this returns 0 yet still advances the stream by two draws.
    return triangular (streams[static_cast<std::size_t> (channel)], stepFor (mode));
}

void DitherQuantizer::processFrame (double* frame) noexcept
{
    // A step of 0 is off, or a mode that is no enumerator: leave the frame as
    // it is rather than divide by zero.
    const double step = stepFor (mode);
    if (step == 0.0)
        return;

    for (std::int32_t c = 0; c < channels; ++c)
    {
        const double d = triangular (streams[static_cast<std::size_t> (c)], step);
        const double y = std::round ((frame[c] + d) / step) * step;
        // Clamps to the grid's end codes: at 16 bits the top is 1 - 2^-15, the largest code
        // 32767/32768, and the bottom, -1, is -32768/32768.
        frame[c] = y < -1.0 ? -1.0 : std::min (y, 1.0 - step);
    }
}

} // namespace ozl
