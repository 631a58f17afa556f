#pragma once

#include <cstdint>
#include <vector>

namespace ozl
{

// Offline versions of the two peak stages and of the bank's true-peak
// measurement, written straight from their definitions: window minima and
// averages are recomputed at every position, sums are taken in extended
// precision, and there is no fixed point, fault latch or safety clamp. They
// allocate their results and are never used on the audio thread.
//
// Signals are lists of channels; the renderers take the length n from the
// first channel. Calls whose channels differ in length, whose ceilings are
// fewer than n, or whose lookahead or window is negative give an empty result.

struct SafePeakReferenceResult
{
    std::vector<std::vector<double>> output; // limited signal, delayed by the lookahead
    std::vector<std::vector<double>> gain;   // gain applied to each output sample
    std::vector<double> ceiling;             // ceiling aligned with the output
};

struct GuardReferenceResult
{
    std::vector<std::vector<double>> output; // guarded signal, delayed by window + 32
    std::vector<double> gain;                // the gain shared by the channels
};

SafePeakReferenceResult renderSafePeakReference (const std::vector<std::vector<double>>& input,
                                                 const std::vector<double>& ceilings,
                                                 std::int32_t lookahead,
                                                 double link,
                                                 double releaseCoefficient);

GuardReferenceResult renderTruePeakGuardReference (const std::vector<std::vector<double>>& input,
                                                   const std::vector<double>& ceilings,
                                                   std::int32_t window,
                                                   double recoveryStep);

// The input scaled, without latency, so that no point of its reconstruction
// can exceed the ceiling.
std::vector<std::vector<double>> renderConservativeGuard (const std::vector<std::vector<double>>& input, double ceiling);

// The largest magnitude over every phase of the reconstruction bank and every
// channel, the filter tails past the end included.
double measureBankPeak (const std::vector<std::vector<double>>& input);

} // namespace ozl
