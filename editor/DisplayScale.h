#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ozl::plugin
{

// The editor lays out one fixed canvas and scales it to the window.
constexpr int kCanvasWidth = 1200;
constexpr int kCanvasHeight = 750;
constexpr int kMinimumScalePercent = 75;
constexpr int kMaximumScalePercent = 200;

// The largest whole percent (75..200) at which the canvas fits one of these
// display user areas; 75 when there are none.
int largestScalePercentFor (const juce::Array<juce::Rectangle<int>>& userAreas);

} // namespace ozl::plugin
