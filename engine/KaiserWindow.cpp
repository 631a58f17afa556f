/*
 * Sums the I0 power series, building each term from the previous one by multiplying by (x/k)^2.
 * The loop stops when a term falls below 1e-20 of the sum, or at k = 598. Dividing by I0(beta)
 * makes the window's centre exactly 1.
 */
#include "KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

double besselI0 (double x) noexcept
{
    double term = 1.0;
    double sum = 1.0;

    for (int k = 2; k <= 598; k += 2)
    {
        const double q = x / static_cast<double> (k);
        term *= q * q;
        sum += term;

        if (sum * 1e-20 > term)
            break;
    }

    return sum;
}

double kaiserWindow (double x, double beta) noexcept
{
    return besselI0 (beta * std::sqrt (std::max (1.0 - x * x, 0.0))) / besselI0 (beta);
}

} // namespace ozl
