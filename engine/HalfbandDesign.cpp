#include "HalfbandDesign.h"

#include "KaiserWindow.h"

#include <cmath>
#include <numbers>

namespace ozl
{

HalfbandDesign HalfbandDesign::make (int length, double beta)
{
    HalfbandDesign design;
    design.length = length;
    design.beta = beta;
    design.taps.assign (static_cast<std::size_t> (length), 0.0);

    const int centre = (length - 1) / 2;
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const int n = i - centre;
        if (n % 2 == 0)
            continue;

        const double x = 2.0 * static_cast<double> (i) / static_cast<double> (length - 1) - 1.0;
        const double w = kaiserWindow (x, beta);
        const double angle = static_cast<double> (n) * std::numbers::pi * 0.5;
        const double tap = (0.5 * std::sin (angle) / angle) * w;
        design.taps[static_cast<std::size_t> (i)] = tap;
        sum += tap;
    }

    // Normalise the odd-distance taps to 0.5 so that, with the centre tap,
    // the DC gain is exactly what the window would otherwise only approach.
    const double scale = 0.5 / sum;
    for (int i = 0; i < length; ++i)
        if ((i - centre) % 2 != 0)
            design.taps[static_cast<std::size_t> (i)] *= scale;

    design.taps[static_cast<std::size_t> (centre)] = 0.5;
    return design;
}

} // namespace ozl
