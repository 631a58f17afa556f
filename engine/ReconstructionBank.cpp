/*
 * Builds the bank once: each phase is a Kaiser-windowed sinc shifted by p / 16 of a sample and
 * scaled so its taps sum to 1, and the per-tap bounds and the largest L1 norm are derived from all
 * phases together.
 */
#include "ReconstructionBank.h"

#include "KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace ozl
{
namespace
{

constexpr double kBeta = 10.0;

// sin (pi t) / (pi t) at t = k - p / 16. The sine is taken of the fraction
// alone, sin (pi (k - f)) = (-1)^(k + 1) sin (pi f), so the large argument
// adds no rounding of its own.
double fractionalSinc (int k, int p)
{
    // Phase 0 is a unit impulse at the centre, which also avoids dividing 0 by 0 at t = 0.
    if (p == 0)
        return k == 0 ? 1.0 : 0.0;

    const double fraction = p / static_cast<double> (ReconstructionBank::kPhases);
    const double sine = std::sin (std::numbers::pi * fraction);
    const double t = k - fraction;
    // For negative odd k, k % 2 is -1, so it still takes the odd branch.
    return ((k % 2 == 0) ? -sine : sine) / (std::numbers::pi * t);
}

ReconstructionBank build()
{
    constexpr int taps = ReconstructionBank::kTaps;
    constexpr int centre = ReconstructionBank::kCentre;

    ReconstructionBank bank;

    std::array<double, taps> window {};
    // The window argument runs from -1 at the first tap to 1 at the last.
    for (int j = 0; j < taps; ++j)
        window[static_cast<std::size_t> (j)] = kaiserWindow (static_cast<double> (j - centre) / centre, kBeta);

    for (int p = 0; p < ReconstructionBank::kPhases; ++p)
    {
        auto& phase = bank.phases[static_cast<std::size_t> (p)];
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            phase[static_cast<std::size_t> (j)] = fractionalSinc (j - centre, p) * window[static_cast<std::size_t> (j)];
            sum += phase[static_cast<std::size_t> (j)];
        }

        double l1 = 0.0;
        for (auto& tap : phase)
        {
            // Dividing by the sum gives each phase a DC gain of 1; the L1 norm is taken after it.
            tap /= sum;
            l1 += std::abs (tap);
        }
        bank.maxL1Norm = std::max (bank.maxL1Norm, l1);

        std::reverse_copy (phase.begin(), phase.end(), bank.reversedPhases[static_cast<std::size_t> (p)].begin());
    }

    for (int j = 0; j < taps; ++j)
    {
        double largest = 0.0;
        for (const auto& phase : bank.phases)
            largest = std::max (largest, std::abs (phase[static_cast<std::size_t> (j)]));

        const double bound = std::abs (j - centre) * largest;
        bank.bounds[static_cast<std::size_t> (j)] = bound;
        bank.reversedBounds[static_cast<std::size_t> (taps - 1 - j)] = bound;
        bank.boundSum += bound;
    }

    return bank;
}

} // namespace

const ReconstructionBank& ReconstructionBank::get()
{
    static const ReconstructionBank bank = build();
    return bank;
}

} // namespace ozl
