/*
 * Renders reference outputs offline over whole buffers, with sums in long double.
 * renderSafePeakReference links per-channel reductions, averages sliding-window minima of the
 * required gains and applies a release; renderTruePeakGuardReference takes its required gains from
 * the bank's reconstructed peaks and bounds; renderConservativeGuard caps gains by a
 * triangle-inequality bound. The first two delay the input to meet their gain. The renderers
 * return an empty result for unequal channel lengths, too few ceilings or no channels.
 */
#include "ReferenceRenderers.h"

#include "ReconstructionBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace ozl
{
namespace
{

using Signal = std::vector<std::vector<double>>;
using Phase = ReconstructionBank::Phase;

constexpr std::int64_t kCentre = ReconstructionBank::kCentre;
constexpr std::int64_t kTaps = ReconstructionBank::kTaps;

// The length every channel shares; nothing when they differ, so that no
// position is read outside its buffer.
std::optional<std::size_t> sharedLength (const Signal& input)
{
    const auto n = input.empty() ? std::size_t { 0 } : input.front().size();
    const bool same = std::all_of (input.begin(), input.end(), [n] (const auto& channel) { return channel.size() == n; });
    return same ? std::optional { n } : std::nullopt;
}

// The shared length when the ceilings cover it as well.
std::optional<std::size_t> renderLength (const Signal& input, const std::vector<double>& ceilings)
{
    const auto n = sharedLength (input);
    return n && ceilings.size() >= *n ? n : std::nullopt;
}

// sum over j of taps[j] x x[i - j], samples outside the buffer counting 0.
long double tapSum (const Phase& taps, const std::vector<double>& x, std::int64_t i)
{
    const auto n = static_cast<std::int64_t> (x.size());
    long double sum = 0.0L;
    for (std::int64_t j = 0; j < kTaps; ++j)
    {
        const auto k = i - j;
        if (k >= 0 && k < n)
            sum += static_cast<long double> (taps[static_cast<std::size_t> (j)]) * x[static_cast<std::size_t> (k)];
    }
    return sum;
}

std::vector<double> magnitudes (const std::vector<double>& x)
{
    std::vector<double> m (x.size());
    std::transform (x.begin(), x.end(), m.begin(), [] (double v) { return std::abs (v); });
    return m;
}

// a[i] = the mean of the last window + 1 window minima of `values`, each
// minimum taken over the last window + 1 values; positions before the start
// count 1 in both.
std::vector<double> averagedWindowMinima (const std::vector<double>& values, std::int64_t window)
{
    // Example: window 2 and values {0.5, 1, 1} give minima {0.5, 0.5, 0.5} and averages {2.5 / 3,
    // 2 / 3, 0.5}.
    const auto n = static_cast<std::int64_t> (values.size());
    std::vector<double> minima (values.size());
    for (std::int64_t i = 0; i < n; ++i)
    {
        // Before the window is full the padding 1 joins the minimum; from i = window on, the
        // values alone decide.
        double m = i < window ? 1.0 : values[static_cast<std::size_t> (i)];
        for (auto k = std::max<std::int64_t> (0, i - window); k <= i; ++k)
            m = std::min (m, values[static_cast<std::size_t> (k)]);
        minima[static_cast<std::size_t> (i)] = m;
    }

    std::vector<double> averages (values.size());
    for (std::int64_t i = 0; i < n; ++i)
    {
        long double sum = 0.0L;
        const auto first = std::max<std::int64_t> (0, i - window);
        for (auto k = i; k >= first; --k)
            sum += minima[static_cast<std::size_t> (k)];
        sum += static_cast<long double> (window - (i - first)); // the ones before the start
        averages[static_cast<std::size_t> (i)] = static_cast<double> (sum / static_cast<long double> (window + 1));
    }
    return averages;
}

// Delays a channel by `delay` samples, keeping its length; zeros come first.
std::vector<double> delayed (const std::vector<double>& x, std::int64_t delay)
{
    std::vector<double> y (x.size(), 0.0);
    const auto n = static_cast<std::int64_t> (x.size());
    for (auto i = delay; i < n; ++i)
        y[static_cast<std::size_t> (i)] = x[static_cast<std::size_t> (i - delay)];
    return y;
}

} // namespace

SafePeakReferenceResult renderSafePeakReference (const Signal& input,
                                                 const std::vector<double>& ceilings,
                                                 std::int32_t lookahead,
                                                 double link,
                                                 double releaseCoefficient)
{
    const auto length = renderLength (input, ceilings);
    if (! length || lookahead < 0 || input.empty())
        return {};

    const auto n = *length;
    const auto channels = input.size();

    // Requirements in decibels of reduction, then linked towards the largest.
    Signal reductionDb (channels, std::vector<double> (n));
    std::vector<double> top (n, 0.0);
    for (std::size_t c = 0; c < channels; ++c)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            // Reduction in dB: ceiling 0.5 and sample 1.0 give 6.02 dB; samples under the ceiling
            // give 0, and the 1e-30 floor keeps silence from dividing by zero.
            const double ratio = ceilings[i] / std::max (1e-30, std::abs (input[c][i]));
            reductionDb[c][i] = -20.0 * std::log10 (std::min (ratio, 1.0));
            top[i] = std::max (top[i], reductionDb[c][i]);
        }
    }

    SafePeakReferenceResult result;
    for (std::size_t c = 0; c < channels; ++c)
    {
        std::vector<double> requirement (n);
        // link blends each channel's own reduction with the largest: at link 0.5, own 0 dB and
        // largest 6 dB ask for 3 dB, a gain of about 0.708.
        for (std::size_t i = 0; i < n; ++i)
            requirement[i] = std::pow (10.0, -((1.0 - link) * reductionDb[c][i] + link * top[i]) / 20.0);

        const auto averages = averagedWindowMinima (requirement, lookahead);

        std::vector<double> gain (n);
        double g = 1.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            // A one-pole release towards the average, never above it. From i = L on, each of the
            // last L + 1 minima covers the requirement of sample i - L, so the gain stays at or
            // below the requirement of the sample it multiplies.
            g = std::min (g * releaseCoefficient + (1.0 - releaseCoefficient) * averages[i], averages[i]);
            gain[i] = g;
        }

        // Delayed by the lookahead so that sample i - L meets gain i.
        auto output = delayed (input[c], lookahead);
        for (std::size_t i = 0; i < n; ++i)
            output[i] *= gain[i];

        result.output.push_back (std::move (output));
        result.gain.push_back (std::move (gain));
    }

    result.ceiling.assign (n, 1.0);
    // The ceiling is delayed the same way to line up with the output, 1 before it.
    for (auto i = static_cast<std::size_t> (lookahead); i < n; ++i)
        result.ceiling[i] = ceilings[i - static_cast<std::size_t> (lookahead)];

    return result;
}

GuardReferenceResult renderTruePeakGuardReference (const Signal& input,
                                                   const std::vector<double>& ceilings,
                                                   std::int32_t window,
                                                   double recoveryStep)
{
    const auto length = renderLength (input, ceilings);
    if (! length || window < 0 || input.empty())
        return {};

    const auto n = *length;
    const auto& bank = ReconstructionBank::get();
    // slope is the largest change per sample of a mean of window + 1 values in [0, 1].
    const long double slope = 1.0L / (static_cast<long double> (window) + 1.0L);

    std::vector<double> caps (n, 1.0);
    for (const auto& x : input)
    {
        const auto m = magnitudes (x);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto position = static_cast<std::int64_t> (i);
            // The taps' centre falls on sample i - 32, so that sample's ceiling applies, 1 before
            // it exists.
            const double centreCeiling = position < kCentre ? 1.0 : ceilings[i - kCentre];

            long double peak = 0.0L;
            for (const auto& phase : bank.phases)
                peak = std::max (peak, std::abs (tapSum (phase, x, position)));

            // Headroom under that ceiling after subtracting the magnitude-weighted bounds scaled
            // by slope; none left gives a cap of 0.
            const long double room = centreCeiling - slope * tapSum (bank.bounds, m, position);
            // The 1e-30 floor keeps a silent span from dividing by zero; a cap never exceeds 1.
            const double cap = room > 0.0L ? static_cast<double> (std::min (room / std::max (1e-30L, peak), 1.0L)) : 0.0;
            caps[i] = std::min (caps[i], cap);
        }
    }

    const auto averages = averagedWindowMinima (caps, window);

    GuardReferenceResult result;
    result.gain.resize (n);
    double g = 1.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Recovery moves the gain a fixed fraction of the way to 1, so step 0.1 takes 0.5 to 0.55,
        // but never above the average.
        g = std::min (g + (1.0 - g) * recoveryStep, averages[i]);
        result.gain[i] = g;
    }

    for (const auto& x : input)
    {
        // Delayed by the window and the 32-sample centre, the two delays behind each cap.
        auto output = delayed (x, static_cast<std::int64_t> (window) + kCentre);
        for (std::size_t i = 0; i < n; ++i)
            output[i] *= result.gain[i];
        result.output.push_back (std::move (output));
    }

    return result;
}

Signal renderConservativeGuard (const Signal& input, double ceiling)
{
    const auto length = sharedLength (input);
    if (! length || input.empty())
        return {};

    const auto n = static_cast<std::int64_t> (*length);
    const auto& bank = ReconstructionBank::get();

    std::array<Phase, ReconstructionBank::kPhases> absolutePhases {};
    for (std::size_t p = 0; p < absolutePhases.size(); ++p)
        std::transform (bank.phases[p].begin(), bank.phases[p].end(), absolutePhases[p].begin(), [] (double h) { return std::abs (h); });

    // One peak per position across channels, so a single gain serves every channel.
    std::vector<double> peaks (static_cast<std::size_t> (n), 0.0);
    for (const auto& x : input)
        for (std::size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = std::max (peaks[i], std::abs (x[i]));

    std::vector<double> gain (static_cast<std::size_t> (n), 1.0);
    // Every position whose 65 taps reach the buffer, the 64 past its end included.
    for (std::int64_t i = 0; i < n + kTaps - 1; ++i)
    {
        long double bound = 0.0L;
        // By the triangle inequality no phase can reconstruct more than this from any channel at
        // position i.
        for (const auto& phase : absolutePhases)
            bound = std::max (bound, tapSum (phase, peaks, i));

        const double g = std::min (ceiling / std::max (1e-30, static_cast<double> (bound)), 1.0);
        // The gain goes to every sample under those taps, so scaling them all by at most g keeps
        // each phase's output there within the ceiling.
        for (auto k = std::max<std::int64_t> (0, i - (kTaps - 1)); k <= std::min (i, n - 1); ++k)
            gain[static_cast<std::size_t> (k)] = std::min (g, gain[static_cast<std::size_t> (k)]);
    }

    Signal output = input;
    for (auto& x : output)
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] *= gain[i];
    return output;
}

double measureBankPeak (const Signal& input)
{
    const auto& bank = ReconstructionBank::get();
    long double peak = 0.0L;
    // Includes the 64 positions past the end, where the filters still overlap the last samples; no
    // input gives 0.
    for (const auto& x : input)
        for (std::int64_t i = 0; i < static_cast<std::int64_t> (x.size()) + kTaps - 1; ++i)
            for (const auto& phase : bank.phases)
                peak = std::max (peak, std::abs (tapSum (phase, x, i)));
    return static_cast<double> (peak);
}

} // namespace ozl
