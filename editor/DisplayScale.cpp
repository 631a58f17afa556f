#include "DisplayScale.h"

#include <algorithm>
#include <cmath>

namespace ozl::plugin
{

int largestScalePercentFor (const juce::Array<juce::Rectangle<int>>& userAreas)
{
    // Rounded down, so the canvas always fits the display at the scale returned.
    int largest = kMinimumScalePercent;
    for (const auto& area : userAreas)
    {
        const float ratio = std::min ((float) area.getWidth() / (float) kCanvasWidth,
                                      (float) area.getHeight() / (float) kCanvasHeight);
        largest = std::max (largest, (int) std::floor (ratio * 100.0f));
    }
    return std::clamp (largest, kMinimumScalePercent, kMaximumScalePercent);
}

} // namespace ozl::plugin
