#pragma once

// An independent true-peak measurement for the tests: 32 points per sample
// from a long windowed sinc (256 taps per point, Kaiser window of beta 12),
// built here from the standard library alone, sharing nothing with the
// engine's meter or the guard's reconstruction.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ozl::test
{

class ReferenceTruePeak
{
public:
    static constexpr int kPoints = 32;
    static constexpr int kTaps = 256; // samples n - 127 .. n + 128 for the points between n and n + 1

    struct Peak
    {
        double magnitude = 0.0;
        long sample = 0; // the interval [sample, sample + 1) holds it
    };

    ReferenceTruePeak()
    {
        constexpr double beta = 12.0;
        constexpr double halfWidth = kTaps / 2;
        const double i0Beta = std::cyl_bessel_i (0.0, beta);
        for (int p = 0; p < kPoints; ++p)
        {
            double sum = 0.0;
            for (int k = 0; k < kTaps; ++k)
            {
                // Distance in samples from sample n - 127 + k to the point n + p / 32.
                const double t = static_cast<double> (p) / kPoints - static_cast<double> (k - (kTaps / 2 - 1));
                const double x = t / halfWidth;
                const double window = std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (1.0 - x * x, 0.0))) / i0Beta;
                const double sinc = t == 0.0 ? 1.0 : std::sin (std::numbers::pi * t) / (std::numbers::pi * t);
                taps[static_cast<std::size_t> (k)][static_cast<std::size_t> (p)] = sinc * window;
                sum += sinc * window;
            }
            for (auto& tap : taps)
                tap[static_cast<std::size_t> (p)] /= sum; // unit gain at DC
        }
    }

    // The largest reconstructed magnitude of one channel, taken as silence
    // outside its samples.
    Peak peakOf (const std::vector<double>& x) const { return peakOf (x, -(kTaps / 2 + 1), static_cast<long> (x.size()) + kTaps / 2); }

    // The same over the intervals [n, n + 1) with first <= n < last, their
    // neighbours read from the signal (silence outside it), so that a part of
    // a longer signal is measured without ringing at its cut edges.
    Peak peakOf (const std::vector<double>& x, long first, long last) const
    {
        constexpr long before = kTaps / 2 - 1;
        // Samples first - 127 .. last + 127, silence outside the signal.
        std::vector<double> window (static_cast<std::size_t> (std::max (last - first, 0L) + kTaps), 0.0);
        for (std::size_t i = 0; i < window.size(); ++i)
        {
            const long sample = first - before + static_cast<long> (i);
            if (sample >= 0 && sample < static_cast<long> (x.size()))
                window[i] = x[static_cast<std::size_t> (sample)];
        }

        Peak peak;
        // The points between n and n + 1 come from samples n - 127 .. n + 128.
        for (long n = first; n < last; ++n)
        {
            const double* samples = window.data() + (n - first);
            std::array<double, kPoints> y {};
            for (std::size_t k = 0; k < static_cast<std::size_t> (kTaps); ++k)
            {
                const double v = samples[k];
                const auto& row = taps[k];
                for (std::size_t p = 0; p < static_cast<std::size_t> (kPoints); ++p)
                    y[p] += row[p] * v;
            }
            for (const double v : y)
                if (std::abs (v) > peak.magnitude)
                    peak = { std::abs (v), n };
        }
        return peak;
    }

private:
    std::array<std::array<double, kPoints>, kTaps> taps {};
};

} // namespace ozl::test
