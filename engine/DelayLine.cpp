#include "DelayLine.h"

#include <algorithm>

namespace ozl
{

void DelayLine::prepare (std::size_t length, std::int32_t newDelay)
{
    buffer.assign (length, 0.0);
    writeIndex = 0;
    delay = newDelay;
}

void DelayLine::reset (double fill)
{
    std::fill (buffer.begin(), buffer.end(), fill);
    writeIndex = 0;
}

} // namespace ozl
