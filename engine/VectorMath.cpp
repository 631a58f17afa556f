/*
 * Picks the widest vector build the running processor supports, and converts linear gains to dB
 * reductions inside that build, a vector of gains at a time with a scalar remainder.
 */
#include "VectorMath.h"

#include <algorithm>

namespace ozl
{

VectorKernel fastestVectorKernel() noexcept
{
#if OZL_VECTOR_KERNELS
    // Needs all three extensions the AVX-512 target attribute compiles for, and is tested before
    // AVX2 so the widest build wins.
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl"))
        return VectorKernel::avx512;
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return VectorKernel::avx2;
#endif
    return VectorKernel::portable;
}

void decibelReductions (VectorKernel kernel, const double* gains, int count, double* reductions) noexcept
{
    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE {
        vectormath::forLanes<Width> (count, [&]<typename L> (int i) OZL_ALWAYS_INLINE {
            const auto gain = L::load (gains + i);
            // Often nothing is reduced at all: no logarithm needed.
            if (vectormath::allLanes (gain >= 1.0))
            {
                L::store (reductions + i, L::splat (0.0));
                return;
            }
            // The floor keeps log10 on a positive normal input: a gain of 0 gives 20 × -30 = -600,
            // a 600 dB reduction.
            const auto db = 20.0 * vectormath::log10<L> (L::max (L::splat (1e-30), gain));
            // In a mixed vector, lanes at or above 1 still went through the logarithm and are
            // zeroed here.
            L::store (reductions + i, gain >= 1.0 ? L::splat (0.0) : -db);
        });
    });
}

} // namespace ozl
