#include "../support/TemporaryFolder.h"
#include "EditorTestSupport.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The meters in the window at whole and in-between scales: the window scales
// the canvas as a whole, so a bar's segments must still land on whole device
// pixels with every gap showing.

namespace ozl::plugin::test
{
namespace
{

class LevelMeterScale : public ::testing::Test
{
protected:
    ~LevelMeterScale() override
    {
        editor.reset();
        processor.reset();
    }

    // The window at a size, both meters' left bars full and right bars at
    // -20 dB, no held peaks (their markers would sit on the bars' ends).
    PluginEditor& openAt (int width, int height, bool highContrast)
    {
        editor.reset (dynamic_cast<PluginEditor*> (processor->createEditor()));
        auto state = processor->interfaceState();
        state.highContrast = highContrast;
        editor->getView().changeInterface (state);
        editor->setSize (width, height);
        for (auto* meter : { &editor->getView().inputMeter, &editor->getView().outputMeter })
        {
            meter->update (std::pow (10.0, 0.5 / 20.0), std::pow (10.0, kRightDb / 20.0), 0.0, true);
            meter->clearHolds();
        }
        return *editor;
    }

    // Round both meters, in window pixels.
    juce::Rectangle<int> meterPanel() const
    {
        auto& view = editor->getView();
        return editor->getLocalArea (&view, view.inputMeter.getBounds().getUnion (view.outputMeter.getBounds()).expanded (14, 10));
    }

    // The window as it paints itself, within an area only.
    juce::Image render (juce::Rectangle<int> area) const
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        editor->paintEntireComponent (g, true);
        return image;
    }

    static constexpr double kRightDb = -20.0;

    const ozl::test::TemporaryFolder temporaryFolder { "ozl-level-meter-scale-test" };
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor> (temporaryFolder.get());
    std::unique_ptr<PluginEditor> editor;
};

// The lit runs (segments) along one window row of a bar: a pixel is lit when
// it is nearer a segment colour than the well's.
std::vector<juce::Range<int>> litRuns (const juce::Image& image, int y, juce::Range<int> columns, const Palette& p)
{
    std::vector<juce::Range<int>> runs;
    for (int x = columns.getStart(); x < columns.getEnd(); ++x)
    {
        const auto c = image.getPixelAt (x, y);
        const int toSegment = std::min ({ rgbDistance (c, p.accent), rgbDistance (c, p.amber), rgbDistance (c, p.red) });
        if (toSegment >= rgbDistance (c, p.well))
            continue;
        if (! runs.empty() && runs.back().getEnd() == x)
            runs.back().setEnd (x + 1);
        else
            runs.push_back ({ x, x + 1 });
    }
    return runs;
}

TEST_F (LevelMeterScale, SegmentsStayEvenWithEveryGapShowingAtAnyScale)
{
    struct Case
    {
        int width, height;
        bool highContrast;
        const char* shot;
    };
    // 111.5 % and the 1400 x 909 a window manager gives (116.7 %) fall between
    // pixels; the whole percents are the control.
    const Case cases[] = {
        { 900, 563, false, "75-standard" },       { 1200, 750, false, "100-standard" },
        { 1338, 836, false, "111.5-standard" },   { 1400, 909, false, "117-standard" },
        { 1400, 909, true, "117-high-contrast" }, { 1500, 938, false, "125-standard" },
        { 1800, 1125, false, "150-standard" },    { 2400, 1500, false, "200-standard" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shot);
        auto& window = openAt (c.width, c.height, c.highContrast);
        const auto& p = c.highContrast ? Palette::highContrast() : Palette::standard();
        const auto panel = meterPanel();
        const auto image = render (panel);
        saveShot (image.getClippedImage (panel), juce::String ("level-meters-") + c.shot);

        const auto placement = PluginEditor::placementFor (c.width, c.height);
        const double s = placement.scale;
        const double pitch = 4.0 * s; // 4 canvas pixels a segment
        for (auto* meter : { &window.getView().inputMeter, &window.getView().outputMeter })
            for (int channel = 0; channel < 2; ++channel)
            {
                SCOPED_TRACE (meter->getTitle() + (channel == 0 ? " left" : " right"));
                const auto l = LevelMeter::layoutFor (meter->getWidth(), meter->getHeight());
                // Canvas x within the meter to window x, and back.
                const auto toWindow = [&] (double x) { return placement.offset.x + s * (meter->getX() + x); };
                const auto toMeter = [&] (double x) { return (x - placement.offset.x) / s - meter->getX(); };
                // Through the middle of the segments, clear of the letter, figure and scale.
                const auto y = (int) std::floor (placement.offset.y + s * (meter->getY() + LevelMeter::Layout::rowY (channel) + 6.5));
                const auto barStart = toWindow (l.barX), levelEnd = toWindow (l.xFor (channel == 0 ? 0.5 : kRightDb));
                const auto runs = litRuns (image, y, { (int) barStart, (int) std::ceil (toWindow (l.barX + l.barWidth) + pitch) }, p);
                if (runs.size() < 2)
                {
                    ADD_FAILURE() << runs.size() << " segments";
                    continue;
                }

                // Even spacing: a lost gap would double a step, a merged one shift it.
                std::vector<int> steps;
                for (size_t i = 1; i < runs.size(); ++i)
                    steps.push_back (runs[i].getStart() - runs[i - 1].getStart());
                const auto [shortest, longest] = std::minmax_element (steps.begin(), steps.end());
                EXPECT_TRUE (*longest - *shortest <= 1 && std::abs (*shortest - pitch) < 1.0 && std::abs (*longest - pitch) < 1.0)
                    << "steps from " << *shortest << " to " << *longest << " px, nominal " << pitch;
                EXPECT_GE ((double) runs.size(), (levelEnd - barStart) / (pitch + 1.0)) << "segments missing";

                // Every gap shows: one of its pixels at least is the well's own colour.
                int hidden = 0;
                for (size_t i = 1; i < runs.size(); ++i)
                {
                    bool shows = false;
                    for (int x = runs[i - 1].getEnd(); x < runs[i].getStart(); ++x)
                        shows = shows || near (image.getPixelAt (x, y), p.well, 6);
                    hidden += shows ? 0 : 1;
                }
                EXPECT_EQ (hidden, 0) << "gaps partly covered by their segments";

                // Each segment is coloured by the level at its left edge.
                for (const auto& run : runs)
                {
                    const double db = (toMeter (run.getStart()) - l.barX) / l.barWidth * 60.0 - 60.0;
                    if (std::abs (db + 1.0) < 0.1 || std::abs (db + 9.0) < 0.1)
                        continue; // too close to a colour's threshold to tell
                    const auto expected = db > -1.0 ? p.red : (db > -9.0 ? p.amber : p.accent);
                    EXPECT_TRUE (colourIs (image.getPixelAt ((run.getStart() + run.getEnd() - 1) / 2, y), expected, 6))
                        << "segment at " << run.getStart() << " (" << db << " dB)";
                }

                // The first segment follows the well's edge by a gap; the last starts
                // before the level's x position and reaches at most a step past it.
                EXPECT_LE (runs.front().getStart() - barStart, s + 1.0);
                EXPECT_LT (runs.back().getStart(), levelEnd);
                EXPECT_GE (runs.back().getStart() + pitch + 1.0, levelEnd);
                EXPECT_LE (runs.back().getEnd(), levelEnd + pitch + 1.0);
            }
    }
}

} // namespace
} // namespace ozl::plugin::test
