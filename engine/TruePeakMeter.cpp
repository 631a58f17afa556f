#include "TruePeakMeter.h"

#include "KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define OZL_TRUE_PEAK_WIDE_VECTORS 1
#else
    #define OZL_TRUE_PEAK_WIDE_VECTORS 0
#endif

namespace ozl
{

bool TruePeakMeter::supportsWideVectors() noexcept
{
#if OZL_TRUE_PEAK_WIDE_VECTORS
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

namespace
{
    constexpr std::size_t kTaps = static_cast<std::size_t> (TruePeakMeter::kTaps);

    template <std::size_t Width>
    struct LaneVector
    {
        typedef double Type __attribute__ ((vector_size (Width * sizeof (double))));
    };

    // Largest magnitude among the interpolated values of every lane and
    // channel. The lanes are the phases side by side, in vectors of the
    // machine's width; each lane still sums its taps in order, oldest first,
    // exactly as a plain loop over one kernel would.
    template <std::size_t Lanes, std::size_t Width, bool Stereo>
    [[gnu::always_inline]] inline double interpolatedPeak (const double* table, const double* left, const double* right) noexcept
    {
        using Vector = typename LaneVector<Width>::Type;
        constexpr std::size_t vectors = Lanes / Width;

        Vector acc0[vectors] = {};
        Vector acc1[vectors] = {};
        for (std::size_t k = 0; k < kTaps; ++k)
        {
            for (std::size_t j = 0; j < vectors; ++j)
            {
                Vector coefficients;
                std::memcpy (&coefficients, table + k * Lanes + j * Width, sizeof (Vector));
                acc0[j] += coefficients * left[k];
                if constexpr (Stereo)
                    acc1[j] += coefficients * right[k];
            }
        }

        double peak = 0.0;
        for (std::size_t j = 0; j < vectors; ++j)
        {
            for (std::size_t p = 0; p < Width; ++p)
            {
                peak = std::max (peak, std::abs (acc0[j][p]));
                if constexpr (Stereo)
                    peak = std::max (peak, std::abs (acc1[j][p]));
            }
        }
        return peak;
    }

    template <std::size_t MaxWidth>
    [[gnu::always_inline]] inline double interpolatedPeakFor (std::int32_t lanes, bool stereo, const double* table, const double* left, const double* right) noexcept
    {
        constexpr auto narrow = std::min<std::size_t> (MaxWidth, 2);
        switch (lanes)
        {
            case 8: return stereo ? interpolatedPeak<8, MaxWidth, true> (table, left, right) : interpolatedPeak<8, MaxWidth, false> (table, left, right);
            case 4: return stereo ? interpolatedPeak<4, MaxWidth, true> (table, left, right) : interpolatedPeak<4, MaxWidth, false> (table, left, right);
            case 2: return stereo ? interpolatedPeak<2, narrow, true> (table, left, right) : interpolatedPeak<2, narrow, false> (table, left, right);
            default: return 0.0;
        }
    }

    double interpolatedPeakNarrow (std::int32_t lanes, bool stereo, const double* table, const double* left, const double* right) noexcept
    {
        return interpolatedPeakFor<2> (lanes, stereo, table, left, right);
    }

#if OZL_TRUE_PEAK_WIDE_VECTORS
    // No FMA: the same products and sums as the narrow variant, bit for bit.
    __attribute__ ((target ("avx2"))) double interpolatedPeakWide (std::int32_t lanes, bool stereo, const double* table, const double* left, const double* right) noexcept
    {
        return interpolatedPeakFor<4> (lanes, stereo, table, left, right);
    }
#endif
} // namespace

void TruePeakMeter::prepare (double sampleRate, std::int32_t numChannels)
{
    channels = numChannels < 2 ? 1 : 2;
    factor = sampleRate <= 96000.0 ? 8 : (sampleRate < 176400.0 ? 4 : 2);

    const auto f = static_cast<std::size_t> (factor);
    const std::size_t length = kTaps * f;
    const double centre = static_cast<double> (length / 2);
    const double halfWidth = centre;

    std::vector<double> prototype (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double n = static_cast<double> (i) - centre;
        const double arg = std::numbers::pi * n / factor;
        const double sinc = n == 0.0 ? 1.0 : std::sin (arg) / arg;
        prototype[i] = sinc * kaiserWindow (n / halfWidth, 8.0);
    }

    phases.assign (f - 1, std::vector<double> (kTaps));
    for (std::size_t p = 1; p < f; ++p)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; ++k)
            sum += prototype[p + k * f];

        auto& kernel = phases[p - 1];
        for (std::size_t k = 0; k < kTaps; ++k)
            kernel[kTaps - 1 - k] = prototype[p + k * f] / sum;
    }

    lanes = factor == 8 ? 8 : (factor == 4 ? 4 : 2);
    wideVectors = supportsWideVectors();
    const auto laneCount = static_cast<std::size_t> (lanes);
    tapMajor.fill (0.0);
    for (std::size_t p = 0; p < phases.size(); ++p)
        for (std::size_t k = 0; k < kTaps; ++k)
            tapMajor[k * laneCount + p] = phases[p][k];

    reset();
}

void TruePeakMeter::reset() noexcept
{
    for (auto& channelHistory : history)
        channelHistory.fill (0.0);
    historyIndex = 0;
}

double TruePeakMeter::processFrame (const double* frame) noexcept
{
    const auto write = static_cast<std::size_t> (historyIndex);
    double peak = 0.0;

    for (std::int32_t c = 0; c < channels; ++c)
    {
        auto& channelHistory = history[static_cast<std::size_t> (c)];
        channelHistory[write] = frame[c];
        channelHistory[write + kTaps] = frame[c];
        peak = std::max (peak, std::abs (frame[c]));
    }

    if (++historyIndex == kTaps)
        historyIndex = 0;

    const auto start = static_cast<std::size_t> (historyIndex);
    const double* left = history[0].data() + start;
    const double* right = history[1].data() + start;
    const double* table = tapMajor.data();
    const bool stereo = channels == 2;

#if OZL_TRUE_PEAK_WIDE_VECTORS
    const double interpolated = wideVectors ? interpolatedPeakWide (lanes, stereo, table, left, right)
                                            : interpolatedPeakNarrow (lanes, stereo, table, left, right);
#else
    const double interpolated = interpolatedPeakNarrow (lanes, stereo, table, left, right);
#endif
    return std::max (peak, interpolated);
}

} // namespace ozl
