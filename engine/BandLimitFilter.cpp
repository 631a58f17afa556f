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
    writeIndex = 0;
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

} // namespace ozl
