#include "BandLimitFilter.h"

#include "KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ozl
{
namespace
{

std::array<double, BandLimitFilter::kTaps> design()
{
    constexpr double beta = 8.2;
    constexpr double cutoff = 2.9955548998514923; // 2 pi x 21025 / 44100 rad/sample
    constexpr double centreValue = 0.953514739229025; // cutoff / pi

    std::array<double, BandLimitFilter::kTaps> h {};
    double sum = 0.0;

    for (int i = 0; i < BandLimitFilter::kTaps; ++i)
    {
        const int b = i - BandLimitFilter::kDelay;
        const double w = kaiserWindow (static_cast<double> (b) / BandLimitFilter::kDelay, beta);
        const double s = b == 0 ? centreValue : std::sin (b * cutoff) / (b * std::numbers::pi);
        h[static_cast<std::size_t> (i)] = w * s;
        sum += h[static_cast<std::size_t> (i)];
    }

    for (auto& tap : h)
        tap /= sum;

    // Exact symmetry keeps the phase strictly linear.
    for (std::size_t k = 0; k < BandLimitFilter::kDelay; ++k)
        h[BandLimitFilter::kTaps - 1 - k] = h[k];

    return h;
}

// Frames side by side: lane j of a vector sums frame f + j, adding its taps
// one by one from the newest sample to the oldest, exactly as processFrame
// does. Several vectors per pass keep independent chains of additions in
// flight. w[kTaps - 1 + f] is the sample of frame f.
template <int Width>
[[gnu::always_inline]] inline void filterRun (const double* h, const double* w, double* output, int numFrames) noexcept
{
    using L = vectormath::Lanes<Width>;
    using Real = typename L::Real;
    constexpr int kChains = 8;
    constexpr int kStride = kChains * Width;
    const double* newest = w + BandLimitFilter::kTaps - 1;

    int f = 0;
    for (; f + kStride <= numFrames; f += kStride)
    {
        Real acc[kChains];
        for (auto& a : acc)
            a = L::splat (0.0);
        for (int m = 0; m < BandLimitFilter::kTaps; ++m)
        {
            const Real tap = L::broadcast (h + m);
            for (int v = 0; v < kChains; ++v)
                acc[v] += tap * L::load (newest + f + v * Width - m);
        }
        for (int v = 0; v < kChains; ++v)
            L::store (output + f + v * Width, acc[v]);
    }

    vectormath::forLanes<Width> (numFrames - f, [&]<typename V> (int i) OZL_ALWAYS_INLINE {
        auto acc = V::splat (0.0);
        for (int m = 0; m < BandLimitFilter::kTaps; ++m)
            acc += h[m] * V::load (newest + f + i - m);
        V::store (output + f + i, acc);
    });
}

} // namespace

const std::array<double, BandLimitFilter::kTaps>& BandLimitFilter::taps()
{
    static const auto table = design();
    return table;
}

void BandLimitFilter::prepare (std::int32_t numChannels)
{
    taps();
    channels = std::clamp (numChannels, 1, 2);
    for (auto& ring : history)
        ring.assign (2 * kTaps, 0.0);
    for (auto& run : window)
        run.assign (kTaps - 1 + kRunFrames, 0.0);
    writeIndex = 0;
    kernel = fastestVectorKernel();
}

void BandLimitFilter::reset()
{
    for (auto& ring : history)
        std::fill (ring.begin(), ring.end(), 0.0);
    writeIndex = 0;
}

void BandLimitFilter::processFrame (double* frame) noexcept
{
    const auto& h = taps();
    const auto p = static_cast<std::size_t> (writeIndex);

    for (int c = 0; c < channels; ++c)
    {
        auto& ring = history[static_cast<std::size_t> (c)];
        ring[p] = ring[p + kTaps] = frame[c];
    }

    if (channels > 0)
    {
        if (active)
        {
            // Both channels in one loop (a mono filter's second ring stays
            // silent): each sum still adds its taps one by one, newest sample
            // first, but the two chains of additions run side by side.
            const double* left = history[0].data() + p + kTaps;
            const double* right = history[1].data() + p + kTaps;
            double y0 = 0.0;
            double y1 = 0.0;
            for (std::size_t m = 0; m < kTaps; ++m)
            {
                y0 += h[m] * *(left - m);
                y1 += h[m] * *(right - m);
            }
            frame[0] = y0;
            if (channels > 1)
                frame[1] = y1;
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                frame[c] = history[static_cast<std::size_t> (c)][p + kDelay + 1];
        }
    }

    if (++writeIndex == kTaps)
        writeIndex = 0;
}

void BandLimitFilter::processBlock (double* const* channelData, std::int32_t numFrames) noexcept
{
    const auto& h = taps();

    for (std::int32_t start = 0; start < numFrames; start += kRunFrames)
    {
        const int count = std::min (kRunFrames, numFrames - start);
        const auto n = static_cast<std::size_t> (count);
        const auto p = static_cast<std::size_t> (writeIndex);

        for (int c = 0; c < channels; ++c)
        {
            const auto ci = static_cast<std::size_t> (c);
            auto& ring = history[ci];
            auto& w = window[ci];
            double* data = channelData[c] + start;

            // Elements p + 1 .. p + kTaps - 1 of the ring are the previous
            // samples, oldest first.
            std::copy (ring.begin() + static_cast<std::ptrdiff_t> (p + 1), ring.begin() + static_cast<std::ptrdiff_t> (p + kTaps), w.begin());
            std::copy (data, data + n, w.begin() + (kTaps - 1));

            if (active)
                withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { filterRun<Width> (h.data(), w.data(), data, count); });
            else
                std::copy (w.begin() + (kTaps - 1 - kDelay), w.begin() + static_cast<std::ptrdiff_t> (kTaps - 1 - kDelay + n), data);

            // Only the run's last kTaps samples stay in the ring, where frame
            // by frame writes would have left them.
            for (std::size_t i = n > kTaps ? n - kTaps : 0; i < n; ++i)
            {
                const std::size_t q = (p + i) % kTaps;
                ring[q] = ring[q + kTaps] = w[kTaps - 1 + i];
            }
        }

        writeIndex = static_cast<std::int32_t> ((p + n) % kTaps);
    }
}

} // namespace ozl
