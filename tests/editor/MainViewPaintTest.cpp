#include "MainViewTestFixture.h"

namespace ozl::plugin::test
{
namespace
{

using MainViewPaint = MainViewFixture;

// How many pixels of the area are within a few steps of the colour.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// The panel fill at a row: its gradient runs from a lighter top to a darker bottom.
juce::Colour panelFillAt (const Palette& p, juce::Rectangle<int> panel, int y)
{
    const juce::ColourGradient fill (p.panel.brighter (0.06f), 0.0f, (float) panel.getY(), p.panel.darker (0.25f), 0.0f,
                                     (float) panel.getBottom(), false);
    return fill.getColourAtPosition ((y - panel.getY()) / (double) panel.getHeight());
}

// The contrast ratio of two colours, from their relative luminance (sRGB).
double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

void setInterface (MainView& view, PluginProcessor& processor, bool highContrast, bool advanced)
{
    auto s = processor.interfaceState();
    s.highContrast = highContrast;
    s.advanced = advanced;
    view.changeInterface (s);
}

// The whole view after loud programme, in both palettes with the Advanced
// panel closed and open. The shots land under the build tree on every run.
TEST_F (MainViewPaint, WholeViewInBothPalettesWithThePanelClosedAndOpen)
{
    prepare();
    playProgramme (9.0);

    forEachPalette ([&] (bool highContrast, const juce::String& suffix)
    {
        for (const bool advanced : { false, true })
        {
            SCOPED_TRACE ((suffix + (advanced ? " open" : " closed")).toStdString());
            setInterface (*view, *processor, highContrast, advanced);
            tick();
            const auto image = renderAndSave (*view, "main-view-" + suffix + (advanced ? "-advanced" : ""));
            // The palette the view should have switched to, not the one it reports.
            const auto p = highContrast ? Palette::highContrast() : Palette::standard();

            // Panel fills, away from every child and text: beside the input meter,
            // between two knobs' columns and at the footer's right end.
            for (const auto& [panel, x, y] : { std::tuple { juce::Rectangle<int> (12, 58, 1176, 92), 18, 104 },
                                               std::tuple { juce::Rectangle<int> (12, 474, 1176, 194), 30, 600 },
                                               std::tuple { juce::Rectangle<int> (12, 676, 1176, 62), 1180, 730 } })
                EXPECT_TRUE (colourIs (pixel (image, x, y), panelFillAt (p, panel, y), 3)) << x << ", " << y;

            // The separators between the meters and between the knobs (and the
            // readouts, unless the Advanced panel covers them) in the palette's outline.
            EXPECT_TRUE (colourIs (pixel (image, 600, 104), p.outline, 3));
            for (const int x : { 247, 482, 717, 952 })
                EXPECT_TRUE (colourIs (pixel (image, x, 600), p.outline, 3)) << x;

            // The history panel's fill beside the graph, unless the Advanced panel covers it.
            if (! advanced)
            {
                EXPECT_TRUE (colourIs (pixel (image, 16, 300), panelFillAt (p, { 12, 158, 1000, 308 }, 300), 3));
                for (const int x : { 348, 674 })
                    EXPECT_TRUE (colourIs (pixel (image, x, 400), p.outline, 3)) << x;
            }
        }
    });
}

// A hint over the history graph reads wherever it lands: on the loud level
// band as on the empty graph, in both palettes. Its backing fits its text.
TEST_F (MainViewPaint, HintsReadOverTheLevelBand)
{
    for (int i = 0; i < 900; ++i)
        view->historyGraph.push ({ -0.5f, 0.0f, 0.0f, 0.0f, 0.0f });

    forEachPalette ([&] (bool highContrast, const juce::String& suffix)
    {
        setInterface (*view, *processor, highContrast, false);
        view->showHint ("");
        const auto bare = render (*view);
        view->showHint ("Saved \"Mine\" to /home/someone/.local/share/Quillfen/Ozras Limiter/Presets");
        const auto image = renderAndSave (*view, "main-view-hint-" + suffix);
        const auto p = highContrast ? Palette::highContrast() : Palette::standard();

        // Behind the text, in the label's own margin, away from the glyphs.
        const auto hint = view->hintLabel.getBounds();
        const auto behind = pixel (image, hint.getX() + 2, hint.getCentreY());
        EXPECT_GE (contrastRatio (p.amber, behind), 4.5) << suffix;

        // Just past its end the band shows, in colours the amber would not read on.
        ASSERT_LT (hint.getRight() + 20, 1000);
        const auto band = pixel (image, hint.getRight() + 20, hint.getCentreY());
        EXPECT_LT (contrastRatio (p.amber, band), 2.0) << suffix;
        EXPECT_GT (hint.getWidth(), 300);

        // A short hint's backing ends long before the long one's did: there the
        // graph shows as it does with no hint at all.
        view->showHint ("Copied A to B.");
        const auto shortHint = renderAndSave (*view, "main-view-short-hint-" + suffix);
        const auto x = hint.getRight() - 2;
        EXPECT_TRUE (colourIs (pixel (shortHint, x, hint.getCentreY()), pixel (bare, x, hint.getCentreY())))
            << suffix << " at " << x;
    });
}

// The canvas behind the children is drawn once and reused: at a window's
// larger scale it is drawn anew at that scale, so its lines stay sharp.
TEST_F (MainViewPaint, CanvasStaysSharpAtLargerScales)
{
    const auto& p = lookAndFeel.getPalette();
    render (*view);
    const auto large = view->createComponentSnapshot (view->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (large.getWidth(), 2400);

    // The divider between the meters: one logical pixel, two physical ones, no blur beside it.
    EXPECT_TRUE (colourIs (pixel (large, 1200, 208), p.outline, 3));
    EXPECT_TRUE (colourIs (pixel (large, 1201, 208), p.outline, 3));
    EXPECT_TRUE (colourIs (pixel (large, 1203, 208), panelFillAt (p, { 12, 58, 1176, 92 }, 104), 3));
    EXPECT_TRUE (colourIs (pixel (large, 1198, 208), panelFillAt (p, { 12, 58, 1176, 92 }, 104), 3));

    // Back at 1:1 the canvas matches a fresh view's.
    const auto again = render (*view);
    EXPECT_TRUE (colourIs (pixel (again, 600, 104), p.outline, 3));
    EXPECT_TRUE (colourIs (pixel (again, 18, 104), panelFillAt (p, { 12, 58, 1176, 92 }, 104), 3));
}

// A lit button glows in the accent (red for the alert buttons); an unlit one
// keeps the dark grey face. Probed at the button's left edge, away from its text.
// The status line names the bypass.
TEST_F (MainViewPaint, LampsShowTheirState)
{
    prepare();
    click (view->bypassButton);
    play (0.5, 4800);
    tick();
    const auto image = renderAndSave (*view, "main-view-bypassed");
    const auto& p = lookAndFeel.getPalette();

    // The status line in the history panel's header reads BYPASSED in amber.
    EXPECT_GT (countNear (image, { 220, 166, 300, 24 }, p.amber, 30), 10);

    const auto leftEdge = [&image] (juce::Component& c) { return pixel (image, c.getX() + 1, c.getBounds().getCentreY()); };
    EXPECT_TRUE (colourIs (leftEdge (view->snapshotAButton), p.accent, 40));
    EXPECT_FALSE (colourIs (leftEdge (view->snapshotBButton), p.accent, 40));
    EXPECT_TRUE (colourIs (leftEdge (view->bypassButton), p.red, 40));
    EXPECT_TRUE (colourIs (leftEdge (view->transientButtons[1]), p.accent, 40));
    EXPECT_FALSE (colourIs (leftEdge (view->transientButtons[0]), p.accent, 40));
}

TEST_F (MainViewPaint, PendingNoticeShowsExactlyWhileAConfigurationWaits)
{
    const juce::Rectangle<int> notice (272, 676, 400, 12);
    const auto amberPixels = [&]
    {
        tick();
        return countNear (render (*view), notice, lookAndFeel.getPalette().amber, 30);
    };

    prepare();
    EXPECT_EQ (amberPixels(), 0);

    hostSet ("audio_oversampling", 3.0f);
    ASSERT_TRUE (processor->configurationPending());
    EXPECT_GT (amberPixels(), 10);
    saveShot (render (*view), "main-view-pending");

    hostSet ("audio_oversampling", 2.0f);
    EXPECT_EQ (amberPixels(), 0);
}

} // namespace
} // namespace ozl::plugin::test
