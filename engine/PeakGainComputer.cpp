/*
 * Sizes and restarts the state that step works on: prepare allocates for the largest lookahead,
 * setLookahead picks the window, average and requirement delay within that size, and reset makes
 * every earlier requirement count as 1.
 */
#include "PeakGainComputer.h"

namespace ozl
{

void PeakGainComputer::prepare (std::int32_t maxLookahead)
{
    const auto m = static_cast<std::size_t> (std::max (maxLookahead, 0));
    // step pushes before it drops expired entries, so the queue can briefly hold the L + 1 window
    // entries and one more.
    queueCapacity = m + 2;
    minimumValues.assign (queueCapacity, 0.0);
    minimumIndices.assign (queueCapacity, 0);
    averageRing.assign (m + 1, 0);
    requirementDelay.prepare (m + 1, 0);
    setLookahead (static_cast<std::int32_t> (m));
}

void PeakGainComputer::setLookahead (std::int32_t lookahead)
{
    windowLength = lookahead + 1;
    averageLength = lookahead + 1;
    averageScale = static_cast<double> (lookahead + 1) * kFixedPointOne;
    requirementDelay.delay = lookahead;
}

void PeakGainComputer::reset()
{
    queueHead = 0;
    queueSize = 1;
    minimumValues[0] = 1.0;
    minimumIndices[0] = -1;
    sampleCounter = 0;

    const auto one = static_cast<std::int64_t> (kFixedPointOne);
    std::fill (averageRing.begin(), averageRing.begin() + averageLength, one);
    averageSum = static_cast<std::int64_t> (averageLength) * one;
    averageIndex = 0;
    requirementDelay.reset (1.0);
    gain = 1.0;
}

} // namespace ozl
