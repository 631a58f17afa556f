#pragma once

namespace ozl
{

// Modified Bessel function of the first kind, order 0, by its power series.
// Every FIR design of the engine uses this one evaluation, so their
// coefficients agree to the last bit with the documented construction.
double besselI0 (double x) noexcept;

// Kaiser window at the normalised position x (-1..1 spans the window):
// I0(beta * sqrt(max(1 - x^2, 0))) / I0(beta).
double kaiserWindow (double x, double beta) noexcept;

} // namespace ozl
