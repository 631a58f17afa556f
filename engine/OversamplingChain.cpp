/*
 * Oversamples by 2, 4 or 8 through one to three halfband stages. Each stage is split into two
 * polyphase branches run at the stage's lower rate, so no zero-stuffed sample is ever multiplied.
 * upsample carries each channel up into levels[stageCount] and pads it with finalDelay so the
 * round trip lasts whole host samples; downsample walks the same stages back down. Up and down
 * keep separate histories per stage and channel, and downsample reads what upsample left in the
 * top level, so they run in that order on the same sample count.
 */
#include "OversamplingChain.h"


#include <algorithm>
#include <cstddef>

namespace ozl
{

namespace
{

// Stage 0 sits next to the host rate and needs the steepest transition; the
// later stages only see signal already band-limited by the earlier ones.
constexpr std::array<int, OversamplingChain::kMaxStages> kStageLengths { 151, 31, 27 };
constexpr std::array<double, OversamplingChain::kMaxStages> kStageBetas { 10.8, 10.8, 11.2 };

// Index of the centre tap: 75, 15 and 13. All three are odd, so the even-indexed taps that prepare
// keeps lie at odd distances from the centre.
constexpr int centreOf (int stage) noexcept
{
    return (kStageLengths[static_cast<std::size_t> (stage)] - 1) / 2;
}

// Any other factor, 1 included, gives no stages; prepare then runs at factor 1 with no latency.
constexpr int stageCountFor (int factor) noexcept
{
    switch (factor)
    {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        default: return 0;
    }
}

// Round-trip delay of the used stages, in top-rate samples.
constexpr int topRateDelay (int stageCount, int factor) noexcept
{
    int total = 0;
    // Stage s delays by its centre going up and again coming down, together centreOf (s) x (factor
    // >> s) top-rate samples; for factor 8 that is 75 x 8 + 15 x 4 + 13 x 2 = 686.
    for (int s = 0; s < stageCount; ++s)
        total += centreOf (s) * (factor >> s);
    return total;
}

// out[m] = sum over k of coeffs[k] * window[m + k], for every m below count.
// Each sum runs from k = 0 upwards; kGroups x Width outputs are summed side by
// side so that the vector lanes are used and the adder's latency is hidden,
// without reordering any single sum.
template <int Width>
[[gnu::always_inline]] inline void convolveWith (const double* coeffs, int n, const double* window, int count, double* out) noexcept
{
    using L = vectormath::Lanes<Width>;
    constexpr int kGroups = 8;

    int m = 0;
    for (; m + kGroups * Width <= count; m += kGroups * Width)
    {
        typename L::Real acc[kGroups];
        for (int j = 0; j < kGroups; ++j)
            acc[j] = coeffs[0] * L::load (window + m + j * Width);

        for (int k = 1; k < n; ++k)
        {
            const double c = coeffs[k];
            for (int j = 0; j < kGroups; ++j)
                acc[j] += c * L::load (window + m + j * Width + k);
        }

        for (int j = 0; j < kGroups; ++j)
            L::store (out + m + j * Width, acc[j]);
    }

    // The fewer than kGroups x Width outputs left over are summed by forLanes with the same tap
    // order, one accumulator each.
    vectormath::forLanes<Width> (count - m, [&]<typename M> (int i) OZL_ALWAYS_INLINE {
        const double* w = window + m + i;
        auto acc = coeffs[0] * M::load (w);
        for (int k = 1; k < n; ++k)
            acc += coeffs[k] * M::load (w + k);
        M::store (out + m + i, acc);
    });
}

void convolve (VectorKernel kernel, const double* coeffs, int n, const double* window, int count, double* out) noexcept
{
    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { convolveWith<Width> (coeffs, n, window, count, out); });
}

} // namespace

HalfbandDesign OversamplingChain::designForStage (int stage)
{
    if (stage < 0 || stage >= kMaxStages)
        return {};

    const auto s = static_cast<std::size_t> (stage);
    return HalfbandDesign::make (kStageLengths[s], kStageBetas[s]);
}

int OversamplingChain::latencyForFactor (int factor)
{
    const int count = stageCountFor (factor);
    if (count == 0)
        return 0;

    // Rounds the top-rate delay up to whole host samples: factor 8 gives (686 + 7) / 8 = 86,
    // factor 4 gives 330 -> 83 and factor 2 gives 150 -> 75.
    return (topRateDelay (count, factor) + factor - 1) / factor;
}

void OversamplingChain::prepare (int numChannels, int newFactor, int maxBlockSize)
{
    channels = numChannels < 2 ? 1 : 2;
    stageCount = stageCountFor (newFactor);
    // Rebuilt from the stage count, so an unsupported factor becomes 1.
    factor = 1 << stageCount;
    latency = latencyForFactor (factor);

    const int blockSize = std::max (maxBlockSize, 0);
    std::size_t windowSize = 0;

    for (int s = 0; s < stageCount; ++s)
    {
        auto& stage = stages[static_cast<std::size_t> (s)];
        stage.design = designForStage (s);

        // A design of length 2c + 1 needs c + 1 coefficients per branch: c = 75 and n = 76 for
        // stage 0.
        const int c = (stage.design.length - 1) / 2;
        const int n = c + 1;
        stage.upCoefficients.resize (static_cast<std::size_t> (n));
        stage.downCoefficients.resize (static_cast<std::size_t> (n));
        for (int k = 0; k < n; ++k)
        {
            // taps[2 (c - k)] walks the even indices from last to first, because convolve pairs
            // coeffs[k] with the window entry k places after the oldest. The upward copy is
            // doubled to make up for zero stuffing halving the level.
            const double tap = stage.design.taps[static_cast<std::size_t> (2 * (c - k))];
            stage.upCoefficients[static_cast<std::size_t> (k)] = 2.0 * tap;
            stage.downCoefficients[static_cast<std::size_t> (k)] = tap;
        }

        // The history is 2n long for the mirrored ring; the centre branch delay is (c - 1) / 2
        // going up and (c + 1) / 2 coming down, 37 and 38 samples for stage 0.
        const auto size = [] (PolyphaseState& state, int historyLength, int delay) {
            state.history.assign (static_cast<std::size_t> (2 * historyLength), 0.0);
            state.centreDelay.prepare (static_cast<std::size_t> (delay + 1), delay);
            state.historyIndex = 0;
        };
        for (auto& state : stage.up)
            size (state, n, (c - 1) / 2);
        for (auto& state : stage.down)
            size (state, n, (c + 1) / 2);

        // Stage s sees blockSize << s branch inputs per call in either direction, behind the n - 1
        // history samples.
        windowSize = std::max (windowSize, static_cast<std::size_t> (n - 1 + blockSize * (1 << s)));
    }

    for (int k = 0; k <= stageCount; ++k)
        for (auto& level : levels[static_cast<std::size_t> (k)])
            level.assign (static_cast<std::size_t> (blockSize * (1 << k)), 0.0);

    window.assign (windowSize, 0.0);
    // The longest branch run is the last stage's, blockSize << (stageCount - 1) samples.
    branchOutputs.assign (static_cast<std::size_t> (blockSize << std::max (stageCount - 1, 0)), 0.0);
    kernel = fastestVectorKernel();

    // Padding to whole host samples: 8 x 86 - 686 = 2 top-rate samples for factor 8, none for
    // factor 2.
    const int finalDelaySamples = factor * latency - topRateDelay (stageCount, factor);
    for (auto& line : finalDelay)
        line.prepare (static_cast<std::size_t> (finalDelaySamples + 1), finalDelaySamples);

    reset();
}

void OversamplingChain::reset()
{
    for (auto& stage : stages)
    {
        for (auto* states : { &stage.up, &stage.down })
        {
            for (auto& state : *states)
            {
                std::fill (state.history.begin(), state.history.end(), 0.0);
                state.centreDelay.reset (0.0);
                state.historyIndex = 0;
            }
        }
    }

    for (auto& line : finalDelay)
        line.reset (0.0);
}

int OversamplingChain::blockLimit (int numSamples) const noexcept
{
    // Never run past the buffers sized in prepare (none before it).
    const auto capacity = static_cast<int> (levels[0][0].size());
    return std::clamp (numSamples, 0, capacity);
}

double* OversamplingChain::beginWindow (const PolyphaseState& state, int n) noexcept
{
    // The N - 1 newest past inputs, oldest first, stand right before the new
    // ones, exactly as the mirrored ring holds them.
    const double* newest = state.history.data() + state.historyIndex + 1;
    std::copy (newest, newest + (n - 1), window.begin());
    return window.data() + (n - 1);
}

void OversamplingChain::remember (PolyphaseState& state, int n, const double* inputs, int count) noexcept
{
    // Only the last N inputs survive in the ring, so the older ones of the
    // block just advance the index.
    const int kept = std::min (count, n);
    // Example: n = 4, historyIndex 1 and count 6 keep the last 4 inputs and start writing at (1 +
    // 2) % 4 = 3.
    int index = (state.historyIndex + (count - kept)) % n;
    double* history = state.history.data();

    for (int i = count - kept; i < count; ++i)
    {
        history[index] = inputs[i];
        history[index + n] = inputs[i];
        if (++index == n)
            index = 0;
    }

    // The index ends one past the newest write, on the oldest kept input, which is why beginWindow
    // starts one past it.
    state.historyIndex = index;
}

void OversamplingChain::runUp (const Stage& stage, PolyphaseState& state, const double* x, int count, double* y) noexcept
{
    // Zero-stuffed interpolation without the zero products: even outputs come
    // from the odd-distance taps, odd outputs from the delayed centre tap.
    const int n = static_cast<int> (stage.upCoefficients.size());
    double* fresh = beginWindow (state, n);
    std::copy (x, x + count, fresh);

    // convolve writes contiguously, so the even outputs go through branchOutputs and are then
    // spread to y's even slots.
    convolve (kernel, stage.upCoefficients.data(), n, window.data(), count, branchOutputs.data());
    for (int m = 0; m < count; ++m)
        y[2 * m] = branchOutputs[static_cast<std::size_t> (m)];
    // The odd outputs are the input delayed by (c - 1) / 2 samples, with no multiply, written into
    // y[1], y[3] and so on.
    state.centreDelay.processBlock (x, 1, y + 1, 2, count);

    remember (state, n, fresh, count);
}

void OversamplingChain::runDown (const Stage& stage, PolyphaseState& state, const double* u, int count, double* y) noexcept
{
    // Halfband decimation keeping the even outputs: even inputs meet the
    // odd-distance taps, odd inputs the centre tap.
    const int n = static_cast<int> (stage.downCoefficients.size());
    double* fresh = beginWindow (state, n);
    for (int m = 0; m < count; ++m)
        fresh[m] = u[2 * m];

    convolve (kernel, stage.downCoefficients.data(), n, window.data(), count, y);

    // The odd inputs, delayed by (c + 1) / 2, are weighted 0.5 and added onto the convolution
    // result already in y.
    state.centreDelay.processBlock (u + 1, 2, branchOutputs.data(), 1, count);
    for (int m = 0; m < count; ++m)
        y[m] = 0.5 * branchOutputs[static_cast<std::size_t> (m)] + y[m];

    remember (state, n, fresh, count);
}

void OversamplingChain::upsample (const double* const* input, int numSamples) noexcept
{
    const int count = blockLimit (numSamples);
    if (count == 0)
        return;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = static_cast<std::size_t> (ch);

        if (stageCount == 0)
        {
            std::copy (input[ch], input[ch] + count, levels[0][c].begin());
            continue;
        }

        const double* x = input[ch];
        for (int s = 0; s < stageCount; ++s)
        {
            auto& stage = stages[static_cast<std::size_t> (s)];
            double* y = levels[static_cast<std::size_t> (s + 1)][c].data();
            // Stage s turns count << s samples into twice as many, reading the previous level or
            // the host input.
            runUp (stage, stage.up[c], x, count << s, y);
            x = y;
        }

        auto& line = finalDelay[c];
        // Only factors 4 and 8 need padding; it is applied in place on the top level before any
        // processing of it.
        if (line.delay != 0)
        {
            double* top = levels[static_cast<std::size_t> (stageCount)][c].data();
            line.processBlock (top, 1, top, 1, count * factor);
        }
    }
}

void OversamplingChain::downsample (double* const* output, int numSamples) noexcept
{
    const int count = blockLimit (numSamples);
    if (count == 0)
        return;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = static_cast<std::size_t> (ch);

        if (stageCount == 0)
        {
            const double* source = levels[0][c].data();
            // Copies only when the caller's buffer is not level 0 itself.
            if (source != output[ch])
                std::copy (source, source + count, output[ch]);
            continue;
        }

        // Top stage first; each halves the count, and stage 0 writes straight into the caller's
        // output.
        for (int s = stageCount - 1; s >= 0; --s)
        {
            auto& stage = stages[static_cast<std::size_t> (s)];
            const double* u = levels[static_cast<std::size_t> (s + 1)][c].data();
            double* y = s == 0 ? output[ch] : levels[static_cast<std::size_t> (s)][c].data();
            runDown (stage, stage.down[c], u, count << s, y);
        }
    }
}

} // namespace ozl
