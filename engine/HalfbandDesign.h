#pragma once

#include <vector>

namespace ozl
{

// Kaiser-windowed halfband lowpass: the centre tap is exactly 0.5 and every
// tap at an even, non-zero distance from it is exactly 0, so a polyphase
// stage only multiplies the odd-distance taps and delays the centre branch.
struct HalfbandDesign
{
    int length = 0;
    double beta = 0.0;
    std::vector<double> taps;

    // length must be odd and positive.
    static HalfbandDesign make (int length, double beta);
};

} // namespace ozl
