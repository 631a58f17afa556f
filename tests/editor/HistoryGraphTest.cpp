/*
 * Tests the scrolling history graph through its layout arithmetic at the main view's 980 x 186
 * size, its reduction grid labels, its store of the latest 800 points, which setters repaint, and
 * rendered pixels. Index 0 of the store is the newest point and is drawn at the plot's right edge.
 * Pixel tests go through GraphFixture, which holds the graph in a palette host, pushes points and
 * renders. Colours are checked against the palette's well, either plain or with a palette colour
 * blended over it at the graph's fill alpha.
 */
#include "../support/CommaLocale.h"
#include "EditorTestSupport.h"

#include "Widgets.h"

#include <cmath>

namespace ozl::plugin
{
namespace
{

// The main view's graph: 980 x 186.
constexpr int kWidth = 980;
constexpr int kHeight = 186;
// Column 500 lies inside the 44 to 972 plot. It is under the band when all 800 points are filled.
// With only 100 points it falls left of them, where no band is drawn.
constexpr int kProbeX = 500;

TEST (HistoryGraph, LayoutOfTheMainViewGraph)
{
    // The level half-height of 43.12 is 0.28 of the 154-pixel plot, so the level area spans 8 to
    // 94.24. The reduction area starts 6 pixels lower, at 100.24, and runs to the plot bottom at
    // 162, which gives 61.76.
    const auto l = HistoryGraph::layoutFor (kWidth, kHeight);
    EXPECT_FLOAT_EQ (l.plotX, 44.0f);
    EXPECT_FLOAT_EQ (l.plotY, 8.0f);
    EXPECT_FLOAT_EQ (l.plotWidth, 928.0f);
    EXPECT_FLOAT_EQ (l.plotHeight, 154.0f);
    EXPECT_FLOAT_EQ (l.timeLabelHeight, 16.0f);
    EXPECT_NEAR (l.levelCentre, 51.12f, 1.0e-4f);
    EXPECT_NEAR (l.levelHalfHeight, 43.12f, 1.0e-4f);
    EXPECT_NEAR (l.reductionTop, 100.24f, 1.0e-4f);
    EXPECT_NEAR (l.reductionHeight, 61.76f, 1.0e-4f);

    // 800 points span the plot, newest at the right edge.
    EXPECT_FLOAT_EQ (l.xFor (0), 972.0f);
    // Points are spaced 928 / 799 pixels apart, so the oldest of 800 lands exactly on the plot's
    // left edge.
    EXPECT_FLOAT_EQ (l.xFor (799), 44.0f);

    // Level: 0 dB and above reach the top, -36 dB and below the centre line.
    EXPECT_FLOAT_EQ (l.levelOffset (3.0f), l.levelHalfHeight);
    // The offset is linear in dB between -36 and 0. -18 dB is halfway, and values outside clamp to
    // the centre line or the top.
    EXPECT_FLOAT_EQ (l.levelOffset (-18.0f), l.levelHalfHeight / 2.0f);
    EXPECT_FLOAT_EQ (l.levelOffset (-200.0f), 0.0f);
    // 30 dB in a 12 dB range clamps to the reduction area's bottom.
    EXPECT_FLOAT_EQ (l.reductionY (30.0f, 12.0f), l.reductionTop + l.reductionHeight);

    // A graph too small for its margins collapses instead of turning negative.
    const auto tiny = HistoryGraph::layoutFor (10, 10);
    // With 10 x 10 the margins exceed the size, and every span clamps to zero.
    EXPECT_FLOAT_EQ (tiny.plotWidth, 0.0f);
    EXPECT_FLOAT_EQ (tiny.plotHeight, 0.0f);
    EXPECT_FLOAT_EQ (tiny.reductionHeight, 0.0f);
}

TEST (HistoryGraph, ReductionGridLabelsFollowTheRange)
{
    const std::pair<float, juce::StringArray> cases[] = {
        { 6.0f, { "GR 0", "-1.5", "-3.0", "-4.5", "-6.0" } },
        { 12.0f, { "GR 0", "-3", "-6", "-9", "-12" } },
        { 24.0f, { "GR 0", "-6", "-12", "-18", "-24" } },
    };
    // Line k reads -k times a quarter of the range. A 6 dB range gives quarter steps of 1.5, so
    // all its labels carry one decimal, while 12 and 24 give whole numbers.
    for (const auto& [range, labels] : cases)
        for (int k = 0; k <= 4; ++k)
            EXPECT_EQ (HistoryGraph::reductionLabel (k, range), labels[k]) << range << " line " << k;

    // Under a locale with a decimal comma, the label still uses a point.
    const ozl::test::ScopedCommaLocale comma;
    EXPECT_EQ (HistoryGraph::reductionLabel (1, 6.0f), "-1.5");
}

// A point whose other fields keep their defaults.
HistoryPoint pointWithPeak (float db)
{
    HistoryPoint p;
    p.outputPeakDb = db;
    return p;
}

TEST (HistoryGraph, KeepsTheLatest800Points)
{
    HistoryGraph graph;
    EXPECT_EQ (graph.getCount(), 0);
    for (int i = 0; i < 3; ++i)
        graph.push (pointWithPeak ((float) -i));
    EXPECT_EQ (graph.getCount(), 3);
    // Pushes 0, -1 and -2, so the newest, -2, is at index 0 and the oldest at 2.
    EXPECT_EQ (graph.at (0).outputPeakDb, -2.0f);
    EXPECT_EQ (graph.at (2).outputPeakDb, 0.0f);
    EXPECT_EQ (graph.at (3).outputPeakDb, -200.0f); // slots not yet written hold the floor

    for (int i = 3; i < 805; ++i)
        graph.push (pointWithPeak ((float) -i));
    EXPECT_EQ (graph.getCount(), 800);
    // After 805 pushes, the five oldest (0 to -4) have dropped out. Index 0 is the newest, -804,
    // and index 799 is -5.
    EXPECT_EQ (graph.at (0).outputPeakDb, -804.0f);
    EXPECT_EQ (graph.at (799).outputPeakDb, -5.0f);
}

TEST (HistoryGraph, OnlyTheCeilingWaitsForTheCallersRepaint)
{
    HistoryGraph graph;
    graph.setSize (kWidth, kHeight);
    auto& repaints = test::RepaintRecorder::attach (graph);

    // Neither the ceiling nor a new point repaints. The caller repaints for those.
    graph.setCeilingDb (-3.0f);
    graph.push (pointWithPeak (0.0f));
    EXPECT_FALSE (repaints.any());
    EXPECT_EQ (graph.getCeilingDb(), -3.0f);

    // Range and visibility changes repaint at once. The second visibility flag is stage1.
    graph.setRangeDb (6.0f);
    EXPECT_TRUE (repaints.any());
    repaints.clear();
    graph.setVisibility ({ true, false, true, true, true });
    EXPECT_TRUE (repaints.any());
    EXPECT_FALSE (graph.getVisibility().stage1);

    graph.setCachedComponentImage (nullptr);
}

struct GraphFixture
{
    // Sizes the graph to 980 x 186 inside a host using the chosen palette.
    explicit GraphFixture (bool highContrast = false) : host (highContrast) { host.hold (graph, kWidth, kHeight); }

    void fill (const HistoryPoint& p, int points = 800)
    {
        for (int i = 0; i < points; ++i)
            graph.push (p);
    }

    juce::Image image() { return test::render (host); }
    const Palette& palette() const { return host.lookAndFeel.getPalette(); }
    // The expected colour of a filled area, c laid over the well at the given alpha.
    juce::Colour filled (juce::Colour c, float alpha) const { return test::over (palette().well, c, alpha); }

    test::PaletteHost host;
    HistoryGraph graph;
    HistoryGraph::Layout l = HistoryGraph::layoutFor (kWidth, kHeight);
};

TEST (HistoryGraph, CeilingLineMarksItsLevel)
{
    GraphFixture f;
    // The -1 dB row sits 35/36 of the half-height above the centre: 51.12 - 41.92 = 9.2, so row 9.
    // Without a call to setCeilingDb, the amber line is at this row.
    const int minusOne = (int) (f.l.levelCentre - f.l.levelHalfHeight * 35.0f / 36.0f);
    EXPECT_EQ (minusOne, (int) (f.l.plotY + f.l.levelHalfHeight / 36.0f)); // m/36 below the 0 dB line
    EXPECT_TRUE (test::colourIs (f.image().getPixelAt (kProbeX, minusOne), f.palette().amber));

    f.graph.setCeilingDb (-6.0f);
    const auto image = f.image();
    // 51.12 - 43.12 * 30 / 36 is about 15.19, so the -6 dB line is drawn on row 15, and row 9
    // shows the well again.
    const int minusSix = (int) (f.l.levelCentre - f.l.levelHalfHeight * 30.0f / 36.0f);
    EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX, minusSix), f.palette().amber));
    EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX, minusOne), f.palette().well));
}

TEST (HistoryGraph, BandThicknessFollowsTheOutputPeak)
{
    struct Case
    {
        float peakDb;
        float offset; // distance from the centre line probed, in pixels
        bool inside;
    };
    const Case cases[] = {
        { 0.0f, 41.0f, true },    // 0 dBFS fills the level area
        { 6.0f, 41.0f, true },
        { -18.0f, 19.0f, true },  // half of the half-height (21.56 px)
        { -18.0f, 24.0f, false },
        { -36.0f, 1.5f, false },  // zero thickness
        { -200.0f, 1.5f, false },
    };

    for (const auto& c : cases)
    {
        GraphFixture f;
        f.graph.setCeilingDb (-100.0f); // out of the way, on the centre line
        f.fill (pointWithPeak (c.peakDb), 100);
        const auto image = f.image();
        // The output-peak band is the accent over the well at 0.75 alpha.
        const auto expected = c.inside ? f.filled (f.palette().accent, 0.75f) : f.palette().well;
        for (const float sign : { -1.0f, 1.0f })
        {
            const int y = (int) (f.l.levelCentre + sign * c.offset);
            // Column 900 is inside the newest 100 points, which reach left to about 972 - 99 * 928
            // / 799, that is 857.
            EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX + 400, y), expected, 3))
                << c.peakDb << " dB at " << sign * c.offset;
        }
        // The band covers only the part of the plot that has points.
        EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX, (int) f.l.levelCentre - 10), f.palette().well));
    }
}

TEST (HistoryGraph, FewerThanTwoPointsDrawNoBandLayersOrOutline)
{
    GraphFixture f;
    HistoryPoint loud;
    loud.outputPeakDb = 0.0f;
    loud.musicalGrDb = 6.0f;
    f.graph.push (loud);
    const auto image = f.image();
    // One loud point with 6 dB of musical reduction leaves the well showing in both the level area
    // and the reduction area.
    EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX + 400, (int) f.l.levelCentre - 10), f.palette().well));
    EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX + 400, (int) f.l.reductionY (2.0f, 12.0f)), f.palette().well));
}

// The row through the middle of a reduction, clear of the grid lines.
int rowFor (const HistoryGraph::Layout& l, float reductionDb, float range = 12.0f)
{
    return (int) l.reductionY (reductionDb, range);
}

TEST (HistoryGraph, LayersStackAndHiddenOnesCloseUp)
{
    HistoryPoint p;
    p.levellerGrDb = 2.0f;
    p.musicalGrDb = 3.0f;
    p.safePeakGrDb = 1.0f;
    p.guardGrDb = 0.5f;

    struct Probe
    {
        float reductionDb;
        juce::Colour Palette::*layer; // null: nothing drawn there
    };
    // Layers stack downwards from 0 dB of reduction: leveller 0 to 2 (violet), musical 2 to 5
    // (amber), sample-peak 5 to 6 (orange), then the last 0.5 dB, with nothing at 8.5. Hiding the
    // musical layer moves the layers below it up by 3 dB. With only the fifth flag set, nothing is
    // drawn at 1 dB.
    const std::pair<HistoryGraph::Visibility, std::vector<Probe>> cases[] = {
        { {}, { { 1.0f, &Palette::violet }, { 3.5f, &Palette::amber }, { 5.5f, &Palette::orange }, { 8.5f, nullptr } } },
        // Without the musical limiter the sample-peak layer sits right under the leveller.
        { { true, false, true, true, true },
          { { 1.0f, &Palette::violet }, { 2.5f, &Palette::orange }, { 5.5f, nullptr } } },
        { { false, false, false, false, true }, { { 1.0f, nullptr } } },
    };

    for (const auto& [visibility, probes] : cases)
    {
        GraphFixture f;
        f.graph.setVisibility (visibility);
        f.fill (p);
        const auto image = f.image();
        for (const auto& probe : probes)
        {
            const auto expected = probe.layer != nullptr ? f.filled (f.palette().*probe.layer, 0.55f) : f.palette().well;
            EXPECT_TRUE (test::colourIs (image.getPixelAt (kProbeX, rowFor (f.l, probe.reductionDb)), expected, 3))
                << "at " << probe.reductionDb << " dB, musical shown " << visibility.stage1;
        }
    }

    // The amber outline follows the sum of the visible layers.
    for (const auto& [stage1, sum] : { std::pair { true, 6.5f }, std::pair { false, 3.5f } })
    {
        GraphFixture f;
        f.graph.setVisibility ({ true, stage1, true, true, true });
        f.fill (p);
        const auto image = f.image();
        const auto amber = f.palette().amber;
        // The outline is found by searching near the row of the summed reduction: 6.5 dB with all
        // layers shown, and 3.5 dB without the musical layer's 3.
        const auto outline = test::closestAround (image, kProbeX, (int) f.l.reductionY (sum, 12.0f), amber);
        EXPECT_TRUE (test::colourIs (outline, amber, 24)) << sum;
    }
}

TEST (HistoryGraph, RangeScalesTheDepthOfTheReductions)
{
    struct Case
    {
        float reductionDb;
        float range;
        float probeFraction; // of the reduction area's height
        bool inside;
    };
    // 3 dB of reduction reaches 0.25 of the area's height in a 12 dB range, 0.5 in 6 dB and 0.125
    // in 24 dB. Each pair of probes therefore falls on either side of the edge.
    const Case cases[] = {
        { 3.0f, 12.0f, 0.20f, true }, { 3.0f, 12.0f, 0.40f, false },
        { 3.0f, 6.0f, 0.40f, true },  { 3.0f, 6.0f, 0.60f, false }, // halving the range doubles the depth
        { 3.0f, 24.0f, 0.10f, true }, { 3.0f, 24.0f, 0.20f, false },
        { 20.0f, 12.0f, 0.97f, true }, // beyond the range: down to the bottom
    };

    for (const auto& c : cases)
    {
        GraphFixture f;
        HistoryPoint p;
        p.musicalGrDb = c.reductionDb;
        f.fill (p);
        // The range is set after the points are pushed, so the rendered depth follows the range at
        // paint time.
        f.graph.setRangeDb (c.range);
        const int y = (int) (f.l.reductionTop + c.probeFraction * f.l.reductionHeight);
        const auto expected = c.inside ? f.filled (f.palette().amber, 0.55f) : f.palette().well;
        EXPECT_TRUE (test::colourIs (f.image().getPixelAt (kProbeX, y), expected, 3))
            << c.reductionDb << " dB in a range of " << c.range << " at " << c.probeFraction;
    }
}

TEST (HistoryGraph, ShotsInBothPalettes)
{
    test::forEachPalette ([] (bool highContrast, const juce::String& suffix)
    {
        GraphFixture f (highContrast);
        for (int i = 0; i < 800; ++i)
        {
            const float t = (float) i / 100.0f;
            HistoryPoint p;
            // The peak and the musical reduction share the 2.1 frequency, so reduction rises with
            // the level. The guard value pulses for 4 points in every 97.
            p.outputPeakDb = -14.0f + 12.0f * std::sin (t * 2.1f) + 2.0f * std::sin (t * 13.0f);
            p.levellerGrDb = 1.0f + 0.5f * std::sin (t * 0.7f);
            p.musicalGrDb = std::max (0.0f, 3.0f * std::sin (t * 2.1f));
            p.safePeakGrDb = std::max (0.0f, 1.5f * std::sin (t * 13.0f));
            p.guardGrDb = (i % 97) < 4 ? 0.8f : 0.0f;
            f.graph.push (p);
        }
        // The first shot uses a ceiling of -1 dB. The second also uses a 6 dB range and hides the
        // musical layer.
        f.graph.setCeilingDb (-1.0f);
        test::renderAndSave (f.host, "history-graph-" + suffix);
        f.graph.setRangeDb (6.0f);
        f.graph.setVisibility ({ true, false, true, true, true });
        test::renderAndSave (f.host, "history-graph-range6-no-stage1-" + suffix);
    });
}

} // namespace
} // namespace ozl::plugin
