/*
 * Tests LevelMeter through its static helpers and through rendered pixels. The first covers
 * decibel conversion with a -120 dB floor and the hold-figure text. Next come the layout at the
 * main-view size and a cramped size, then the bar's fall and low-motion behaviour, then peak-hold
 * timing and clearing. The pixel probes `segmentAt` and `holdFigureColour` recompute positions
 * from `layoutFor (566, 72)`, so they only hold while the meter is rendered at exactly that size,
 * as `MeterFixture` and the hold-figure test arrange.
 */
#include "../support/CommaLocale.h"
#include "EditorTestSupport.h"

#include "Widgets.h"

#include <cmath>

namespace ozl::plugin
{
namespace
{

// Inverts 20·log10, so -6 dB becomes about 0.501; tests can feed a peak and expect the same dB
// back to 1e-9.
double dbToPeak (double db) { return std::pow (10.0, db / 20.0); }

TEST (LevelMeter, PeaksInDecibelsWithAFloor)
{
    // 1e-6 is exactly -120 dB and sits on the floor, while 2e-6 (about -114 dB) passes through
    // unclamped, so the floor only bites at or below -120.
    const std::pair<double, double> cases[] = {
        { 0.0, -120.0 }, { 1.0e-6, -120.0 }, { 2.0e-6, 20.0 * std::log10 (2.0e-6) }, { 1.0, 0.0 }, { 0.5, -6.0206 },
    };
    for (const auto& [peak, db] : cases)
        EXPECT_NEAR (LevelMeter::peakToDb (peak), db, 1.0e-4) << peak;

    // -119.0 still reads "-inf dB" but -118.95 reads "-119.0 dB", so the -inf cut lies between
    // them and other values round to one decimal.
    const std::pair<double, const char*> texts[] = {
        { -120.0, "-inf dB" }, { -119.0, "-inf dB" }, { -118.95, "-119.0 dB" }, { -3.24, "-3.2 dB" }, { 1.3, "1.3 dB" },
    };
    for (const auto& [db, text] : texts)
        EXPECT_EQ (LevelMeter::holdText (db), text) << db;

    // A host may run with a decimal-comma locale; the figures must not follow it.
    const ozl::test::ScopedCommaLocale comma;
    EXPECT_EQ (LevelMeter::holdText (-3.24), "-3.2 dB");
}

TEST (LevelMeter, LayoutOfTheMainViewMeter)
{
    // At 566 x 72, barX 110 plus barWidth 370 lands exactly on figureX 480, and xFor spreads
    // -60..0 dB over those 370 px.
    const auto l = LevelMeter::layoutFor (566, 72);
    EXPECT_EQ (l.barX, 110);
    EXPECT_EQ (l.barWidth, 370);
    EXPECT_EQ (l.figureX, 480);
    EXPECT_EQ (l.captionWidth, 92);
    EXPECT_EQ (l.scaleTop, 54);
    EXPECT_FLOAT_EQ (l.xFor (-60.0), 110.0f);
    EXPECT_FLOAT_EQ (l.xFor (0.0), 480.0f);
    EXPECT_FLOAT_EQ (l.xFor (6.0), 480.0f); // above 0 dB fills the bar, no further

    const auto narrow = LevelMeter::layoutFor (100, 10); // the columns give up their width in turn
    // 100 px wide: the caption keeps its full 92, the figure takes the 8 left over and the bar
    // gets nothing; a height of 10 leaves no room above the scale.
    EXPECT_EQ (narrow.captionWidth, 92);
    EXPECT_EQ (narrow.figureWidth, 8);
    EXPECT_EQ (narrow.barWidth, 0);
    EXPECT_EQ (narrow.scaleTop, 0);
}

TEST (LevelMeter, BarFallsAt26DbPerSecondUnlessLowMotion)
{
    LevelMeter meter ("Output");
    // Arguments are used here as left peak, right peak, elapsed seconds, low-motion flag; zero
    // seconds sets both bars to 0 dB without any fall.
    meter.update (1.0, 1.0, 0.0, false);
    double seconds = 0.0;
    // 30 Hz ticks until the left bar reaches -60: 60 dB at 26 dB/s is about 2.31 s, give or take
    // one tick; the 5 s cap stops a meter that never falls.
    while (meter.getLevelDb (0) > -60.0 && seconds < 5.0)
    {
        meter.update (0.0, 0.0, 1.0 / 30.0, false);
        seconds += 1.0 / 30.0;
    }
    EXPECT_NEAR (seconds, 60.0 / 26.0, 1.0 / 30.0 + 1.0e-9);
    // Both channels fell from the same level at the same rate, so they must match exactly.
    EXPECT_DOUBLE_EQ (meter.getLevelDb (0), meter.getLevelDb (1));

    // A louder peak lifts the bar at once.
    meter.update (dbToPeak (-6.0), 0.0, 1.0 / 30.0, false);
    EXPECT_NEAR (meter.getLevelDb (0), -6.0, 1.0e-9);

    // Low motion follows each value exactly, down as well as up.
    for (const double db : { -3.0, -40.0, -12.0, -90.0 })
    {
        meter.update (dbToPeak (db), 0.0, 1.0 / 10.0, true);
        EXPECT_NEAR (meter.getLevelDb (0), db, 1.0e-9);
        // The right channel is fed silence in low motion, so it sits on the floor rather than
        // falling.
        EXPECT_EQ (meter.getLevelDb (1), -120.0);
    }
}

TEST (LevelMeter, HoldsTheHighestPeakForTwoSeconds)
{
    LevelMeter meter ("Input");
    // Left hold -6 dB, right hold -20 dB, both at age 0.
    meter.update (dbToPeak (-6.0), dbToPeak (-20.0), 0.1, false);
    meter.update (dbToPeak (-30.0), dbToPeak (-20.0), 1.5, false); // right: an equal peak restarts the hold
    EXPECT_NEAR (meter.getHoldDb (0), -6.0, 1.0e-9);
    // Left hold is now 1.5 + 0.6 = 2.1 s old and expires, while the right one restarted 0.6 s ago
    // at the equal -20 dB peak.
    meter.update (dbToPeak (-30.0), dbToPeak (-40.0), 0.6, false); // left: 2.1 s old now
    EXPECT_NEAR (meter.getHoldDb (0), -30.0, 1.0e-9);               // dropped straight to the current peak
    EXPECT_NEAR (meter.getHoldDb (1), -20.0, 1.0e-9);               // 0.6 s since the equal peak
    // A louder peak replaces the hold at once, whatever its age.
    meter.update (dbToPeak (-3.0), dbToPeak (-40.0), 0.1, false);
    EXPECT_NEAR (meter.getHoldDb (0), -3.0, 1.0e-9);

    // Clearing by call and by click must behave the same: holds drop to the floor, the bar is
    // untouched, and holding resumes on the next update.
    for (const bool click : { false, true })
    {
        // Raise both channels to 0 dB so there is a hold to clear.
        meter.update (1.0, 1.0, 0.1, false);
        const double bar = meter.getLevelDb (0);
        if (click)
            meter.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                                               0.0f, 0.0f, 0.0f, &meter, &meter, juce::Time(), {}, juce::Time(), 1,
                                               false));
        else
            meter.clearHolds();
        EXPECT_EQ (meter.getHoldDb (0), -120.0) << click;
        EXPECT_EQ (meter.getHoldDb (1), -120.0) << click;
        EXPECT_EQ (LevelMeter::holdText (meter.getHoldDb (0)), "-inf dB");
        EXPECT_EQ (meter.getLevelDb (0), bar) << "the bar stays";

        meter.update (dbToPeak (-50.0), dbToPeak (-50.0), 0.1, false); // the next update holds again
        EXPECT_NEAR (meter.getHoldDb (0), -50.0, 1.0e-9);
    }
}

// A main-view-sized meter on the panel background, in one palette.
struct MeterFixture
{
    // Holds the meter at 566 x 72, the size the probe helpers assume.
    explicit MeterFixture (bool highContrast = false) : host (highContrast) { host.hold (meter, 566, 72); }

    const Palette& palette() const { return host.lookAndFeel.getPalette(); }

    test::PaletteHost host;
    LevelMeter meter { "Output" };
};

// The colour in the middle of the bar segment that starts at or after a level.
juce::Colour segmentAt (const juce::Image& image, double db, int channel)
{
    const auto l = LevelMeter::layoutFor (566, 72);
    // Walks right from the bar's left edge in 4 px steps, converting each x back to dB, until it
    // reaches the level; for -30 dB it stops at offset 185 (185 / 370 · 60 - 60 = -30) and samples
    // x 296, 6 px into the channel's row.
    int sx = l.barX + 1;
    while (((double) (sx - l.barX) / l.barWidth * 60.0 - 60.0) < db)
        sx += 4;
    return image.getPixelAt (sx + 1, LevelMeter::Layout::rowY (channel) + 6);
}

TEST (LevelMeter, SegmentsAreColouredByTheirLevel)
{
    test::forEachPalette ([] (bool highContrast, const juce::String& suffix)
    {
        MeterFixture f (highContrast);
        // Left at +0.5 dB fills the whole bar; low motion with zero time places both bars exactly,
        // with no fall.
        f.meter.update (dbToPeak (0.5), dbToPeak (-20.0), 0.0, true);
        const auto image = test::renderAndSave (f.host, "level-meter-" + suffix);

        // Colour bands: accent up to somewhere between -9.5 and -8.5 dB, amber up to between -1.5
        // and -0.98 dB, red above.
        EXPECT_TRUE (test::colourIs (segmentAt (image, -30.0, 0), f.palette().accent));
        EXPECT_TRUE (test::colourIs (segmentAt (image, -9.5, 0), f.palette().accent));
        EXPECT_TRUE (test::colourIs (segmentAt (image, -8.5, 0), f.palette().amber));
        EXPECT_TRUE (test::colourIs (segmentAt (image, -1.5, 0), f.palette().amber));
        EXPECT_TRUE (test::colourIs (segmentAt (image, -0.98, 0), f.palette().red));

        // The right bar stops at its level: well beyond it.
        EXPECT_TRUE (test::colourIs (segmentAt (image, -30.0, 1), f.palette().accent));
        // -12 dB lies above the right bar's -20 dB level, so only the empty well shows there.
        EXPECT_TRUE (test::colourIs (segmentAt (image, -12.0, 1), f.palette().well));
    });
}

// The colour of the strongest glyph pixel of a channel's hold figure.
juce::Colour holdFigureColour (const juce::Image& image, int channel)
{
    const auto l = LevelMeter::layoutFor (566, 72);
    // Scans 17 rows starting 2 px above the channel's row, across the figure column to the right
    // edge, keeping the opaque pixel farthest from black.
    const int top = LevelMeter::Layout::rowY (channel) - 2;
    juce::Colour strongest;
    int best = -1;
    for (int y = top; y < top + 17; ++y)
        for (int x = l.figureX; x < 566; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const int lift = test::rgbDistance (c, juce::Colour (0xff000000));
            if (c.getAlpha() == 255 && lift > best)
            {
                best = lift;
                strongest = c;
            }
        }
    return strongest;
}

TEST (LevelMeter, HoldFigureTurnsRedAboveMinusPointOne)
{
    // Rendered alone: the figure's glyphs are the only opaque pixels there.
    test::PaletteHost host;
    LevelMeter meter ("Output");
    host.hold (meter, 566, 72);
    // Left hold -0.05 dB lies above -0.1 and should turn red; right -0.2 dB lies below and should
    // stay accent.
    meter.update (dbToPeak (-0.05), dbToPeak (-0.2), 0.0, false);
    const auto image = test::render (meter);
    const auto& palette = host.lookAndFeel.getPalette();

    const auto left = holdFigureColour (image, 0);
    const auto right = holdFigureColour (image, 1);
    // Anti-aliased glyphs blend colours, so each check only asks which palette colour the figure
    // is nearer to.
    EXPECT_LT (test::rgbDistance (left, palette.red), test::rgbDistance (left, palette.accent)) << left.toDisplayString (true);
    EXPECT_LT (test::rgbDistance (right, palette.accent), test::rgbDistance (right, palette.red)) << right.toDisplayString (true);
}

TEST (LevelMeter, ASilentMeterAfterTheFallShowsNoSegmentsAndNoHoldMarker)
{
    MeterFixture f;
    f.meter.update (1.0, 1.0, 0.0, false);
    // 2.4 s exceeds the roughly 2.31 s fall from 0 to -60 dB, so both bars have left the visible
    // range.
    for (int tick = 0; tick < 72; ++tick) // 2.4 s at 30 Hz
        f.meter.update (0.0, 0.0, 1.0 / 30.0, false);
    // The fall leaves the 0 dB holds in place, so they are cleared to remove the marker.
    f.meter.clearHolds();
    const auto image = test::renderAndSave (f.host, "level-meter-empty");

    const auto l = LevelMeter::layoutFor (566, 72);
    for (int c = 0; c < 2; ++c)
        for (int x = l.barX; x < l.barX + l.barWidth; ++x)
            ASSERT_TRUE (test::colourIs (image.getPixelAt (x, LevelMeter::Layout::rowY (c) + 6), f.palette().well))
                << "channel " << c << " column " << x;
}

} // namespace
} // namespace ozl::plugin
