#pragma once

#include <array>

namespace ozl
{

// The process-wide bank of 16 fractional-delay filters used to reconstruct
// inter-sample peaks, with the bounds the true-peak guard derives from it.
// Convolving with phase p gives the band-limited value p / 16 of a sample
// before the centre tap's sample.
struct ReconstructionBank
{
    static constexpr int kPhases = 16;
    static constexpr int kTaps = 65;
    static constexpr int kCentre = 32;

    using Phase = std::array<double, kTaps>;

    std::array<Phase, kPhases> phases {};
    std::array<Phase, kPhases> reversedPhases {}; // tap order reversed, for histories stored oldest first
    Phase bounds {};                              // |j - 32| x the largest |tap j| over the phases
    Phase reversedBounds {};
    double boundSum = 0.0;
    double maxL1Norm = 0.0; // the largest sum of absolute taps of one phase

    // Built on the first call from any thread; the same object afterwards.
    static const ReconstructionBank& get();
};

} // namespace ozl
