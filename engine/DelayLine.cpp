/*
 * Implements the fixed delay's bulk path so that it leaves the ring and the output exactly as
 * per-sample process would. processBlock passes a zero delay straight through and otherwise cuts
 * the block into pieces of at most 256 samples. Each piece saves the outputs still held in the
 * ring, writes its own inputs into the ring, then fills its outputs from the saved values and from
 * its input shifted by the delay. prepare sizes the ring and must run first; reset refills it, so
 * the first delay outputs after a reset equal fill.
 */
#include "DelayLine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ozl
{

void DelayLine::prepare (std::size_t length, std::int32_t newDelay)
{
    buffer.assign (length, 0.0);
    writeIndex = 0;
    delay = newDelay;
}

void DelayLine::reset (double fill)
{
    std::fill (buffer.begin(), buffer.end(), fill);
    writeIndex = 0;
}

namespace
{
    // Bounds each piece so that its saved ring outputs fit in a fixed stack array rather than an
    // allocation.
    constexpr int kPiece = 256;

    // count values of a ring of `length` values from `start` on, into run.
    void readRing (const double* ring, std::size_t length, std::size_t start, double* run, std::size_t count) noexcept
    {
        const std::size_t first = std::min (count, length - start);
        std::memcpy (run, ring + start, first * sizeof (double));
        std::memcpy (run + first, ring, (count - first) * sizeof (double));
    }

    // count values of run (with the given stride) into a ring of `length`
    // values from `start` on.
    void writeRing (double* ring, std::size_t length, std::size_t start, const double* run, int stride, std::size_t count) noexcept
    {
        if (stride == 1)
        {
            const std::size_t first = std::min (count, length - start);
            std::memcpy (ring + start, run, first * sizeof (double));
            std::memcpy (ring, run + first, (count - first) * sizeof (double));
            return;
        }

        for (std::size_t k = 0, i = start; k < count; ++k)
        {
            ring[i] = run[static_cast<std::ptrdiff_t> (k) * stride];
            if (++i == length)
                i = 0;
        }
    }

    // One piece of at most kPiece samples.
    void delayPiece (DelayLine& line, const double* in, int inStride, double* out, int outStride, int count) noexcept
    {
        const int d = line.delay;
        const std::size_t length = line.buffer.size();
        double* ring = line.buffer.data();

        // The first outputs come from the line; read them before it takes the
        // newest inputs, which must be read before they are overwritten.
        std::array<double, kPiece> fromLine;
        const int early = std::min (d, count);
        // The start is delay steps behind the write position, wrapped: with length 8, writeIndex 2
        // and delay 3 it is index 7.
        readRing (ring, length, (line.writeIndex + length - static_cast<std::size_t> (d)) % length, fromLine.data(), static_cast<std::size_t> (early));

        // When a piece is longer than the ring, its earlier inputs would be overwritten anyway, so
        // only the last length of them are written; writeIndex still ends count steps on.
        const int kept = std::min (count, static_cast<int> (length));
        const std::size_t write = (line.writeIndex + static_cast<std::size_t> (count - kept)) % length;
        writeRing (ring, length, write, in + (count - kept) * inStride, inStride, static_cast<std::size_t> (kept));
        line.writeIndex = (write + static_cast<std::size_t> (kept)) % length;

        if (inStride == 1 && outStride == 1)
        {
            // Moving the shifted input first keeps in-place use working: the saved values then
            // overwrite only the front, whose inputs have already moved.
            std::memmove (out + early, in, static_cast<std::size_t> (count - early) * sizeof (double));
            std::memcpy (out, fromLine.data(), static_cast<std::size_t> (early) * sizeof (double));
            return;
        }

        for (int m = d; m < count; ++m)
            out[m * outStride] = in[(m - d) * inStride];
        for (int m = 0; m < early; ++m)
            out[m * outStride] = fromLine[static_cast<std::size_t> (m)];
    }
} // namespace

void DelayLine::processBlock (const double* in, int inStride, double* out, int outStride, int count) noexcept
{
    if (delay == 0)
    {
        if (in == out && inStride == outStride)
            return;
        for (int m = 0; m < count; ++m)
            out[m * outStride] = in[m * inStride];
        return;
    }

    for (int start = 0; start < count; start += kPiece)
        delayPiece (*this, in + start * inStride, inStride, out + start * outStride, outStride, std::min (kPiece, count - start));
}

} // namespace ozl
