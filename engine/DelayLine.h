#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ozl
{

// Fixed delay of a stream of doubles. Lines are sized for the largest delay
// they can be given, so changing the delay never allocates.
struct DelayLine
{
    std::vector<double> buffer;
    std::size_t writeIndex = 0;
    std::int32_t delay = 0;

    void prepare (std::size_t length, std::int32_t newDelay);
    void reset (double fill);

    // process over count samples in bulk: in[m * inStride] goes in and the
    // sample of `delay` steps earlier comes out at out[m * outStride]. out may
    // be in itself when both strides are 1. Leaves the line as process would.
    void processBlock (const double* in, int inStride, double* out, int outStride, int count) noexcept;

    double process (double x) noexcept
    {
        if (delay == 0)
            return x;

        const auto length = buffer.size();
        const auto d = static_cast<std::size_t> (delay);
        const auto readIndex = writeIndex >= d ? writeIndex - d : writeIndex + length - d;
        buffer[writeIndex] = x;
        if (++writeIndex == length)
            writeIndex = 0;
        return buffer[readIndex];
    }
};

} // namespace ozl
