#pragma once

#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Every build of the vector loops that this processor runs, portable first.
inline std::vector<ozl::VectorKernel> availableVectorKernels()
{
    std::vector<ozl::VectorKernel> kernels;
    for (const auto kernel : { ozl::VectorKernel::portable, ozl::VectorKernel::avx2, ozl::VectorKernel::avx512 })
        if (kernel <= ozl::fastestVectorKernel())
            kernels.push_back (kernel);
    return kernels;
}

// Within 1e-12 of the reference, relative to it; values that are (nearly) 0
// in the reference only need to be as close in absolute terms to 1e-15.
inline bool closeTo (double value, double reference)
{
    return std::abs (value - reference) <= 1e-12 * std::max (std::abs (reference), 1e-3);
}
