#pragma once

#include "DelayLine.h"

namespace ozl
{

// DelayLine::process over count samples, in bulk: in[m * inStride] goes in
// and the sample of `delay` steps earlier comes out at out[m * outStride]. out
// may be in itself when both strides are 1. The line ends in the state that
// process would have left it in.
void delayBlock (DelayLine& line, const double* in, int inStride, double* out, int outStride, int count) noexcept;

} // namespace ozl
