#include "DisplayScale.h"

#include <gtest/gtest.h>

#include <vector>

namespace ozl::plugin
{
namespace
{

TEST (DisplayScale, LargestScaleFitsTheLargestDisplay)
{
    struct Case
    {
        std::vector<juce::Rectangle<int>> areas;
        int expected;
    };
    const Case cases[] = {
        { { { 0, 0, 1440, 875 } }, 116 },
        { { { 0, 0, 1920, 1055 } }, 140 },
        { { { 0, 25, 2560, 1415 } }, 188 },
        { { { 0, 0, 3840, 2135 } }, 200 },  // clamped at the top
        { { { 0, 0, 800, 500 } }, 75 },     // too small still offers the smallest scale
        { {}, 75 },                         // no display reported
        { { { 0, 0, 1440, 875 }, { 1440, 0, 2560, 1415 } }, 188 },
        { { { 1440, 0, 2560, 1415 }, { 0, 0, 1440, 875 } }, 188 },
        { { { 0, 0, 3000, 760 } }, 101 },   // the height limits a wide display
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::Rectangle<int>> areas;
        for (const auto& area : c.areas)
            areas.add (area);
        EXPECT_EQ (largestScalePercentFor (areas), c.expected)
            << c.areas.size() << " display(s), first " << (c.areas.empty() ? juce::String() : c.areas[0].toString());
    }
}

} // namespace
} // namespace ozl::plugin
