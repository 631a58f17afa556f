// The plug-in's own window as a DAW sees it: created through the VST3 view,
// embedded as a native X11 child window, resized by the host, closed and
// reopened while audio runs, read back from the X server for the shots.

#include "DirectViewHost.h"
#include "HostWindow.h"
#include "WindowPaintCounter.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

using namespace ozl::hosttest;

//==================================================================================================
TEST_F (HostedEditor, OpensAtTheStoredScaleAndStoresAHostResize)
{
    ASSERT_TRUE (plugin->hasEditor());

    HostedState state (*plugin);
    ASSERT_TRUE (state.valid());
    state.write (125, false);
    {
        Frame frame (*plugin);
        ASSERT_NE (frame.editor, nullptr);
        EXPECT_EQ (frame.editor->getWidth(), 1500);
        EXPECT_EQ (frame.editor->getHeight(), 938);

        // The host resizes the window; the plug-in stores the scale once the
        // size has rested for 400 ms.
        frame.editor->setSize (1200, 750);
        const auto resized = juce::Time::getMillisecondCounterHiRes();
        runMessages (100);
        // Not before 400 ms (a loaded machine may take that long over the 100).
        if (juce::Time::getMillisecondCounterHiRes() - resized < 390.0)
            EXPECT_EQ (HostedState (*plugin).scale(), 125);
        runMessages (3000, [&] { return HostedState (*plugin).scale() != 125; });
        EXPECT_EQ (frame.editor->getWidth(), 1200);
        EXPECT_EQ (frame.editor->getHeight(), 750);
        EXPECT_EQ (HostedState (*plugin).scale(), 100);
    }

    Frame reopened (*plugin);
    EXPECT_EQ (reopened.editor->getWidth(), 1200);
    EXPECT_EQ (reopened.editor->getHeight(), 750);
}

TEST_F (HostedEditor, ClosesAndReopensWhileAudioRuns)
{
    const auto before = parameterValues (*plugin);
    double heapOpen = 0.0, heapAfterWarmUp = 0.0;
    {
        AudioThread audio (*plugin);
        for (int round = 0; round < 30; ++round)
        {
            {
                Frame frame (*plugin);
                ASSERT_NE (frame.editor, nullptr) << round;
                EXPECT_EQ (frame.editor->getWidth(), 1200) << round;
                heapOpen = (double) mallinfo2().uordblks;
            }
            runMessages (20);
            // The framework's caches (glyphs above all) grow over the first
            // twenty rounds or so and then stay.
            if (round == 19)
                heapAfterWarmUp = (double) mallinfo2().uordblks;
        }
        EXPECT_GT (audio.blocks.load(), 100);
    }

    // An open window costs megabytes on both sides (the views, the cached
    // canvas background, the window images). Had each round left a quarter of
    // that behind, the last ten rounds would have grown the heap by more than
    // two whole windows; the caches move by tens of kilobytes.
    const auto window = heapOpen - heapAfterWarmUp;
    const auto growth = (double) mallinfo2().uordblks - heapAfterWarmUp;
    RecordProperty ("windowBytes", std::to_string ((long long) window));
    RecordProperty ("heapGrowthBytes", std::to_string ((long long) growth));
    EXPECT_GT (window, 1.0e6);
    EXPECT_LT (growth, window / 4.0);
    EXPECT_EQ (parameterValues (*plugin), before);
}

TEST_F (HostedEditor, ShotsAt75And100PercentInBothPalettes)
{
    std::map<juce::String, juce::Image> shots;
    for (const auto scale : { 75, 100 })
        for (const auto highContrast : { false, true })
        {
            HostedState state (*plugin);
            ASSERT_TRUE (state.valid());
            state.write (scale, highContrast);
            Frame frame (*plugin);
            ASSERT_NE (frame.editor, nullptr);
            runMessages (300);

            const auto image = frame.capture();
            ASSERT_TRUE (image.isValid());
            // At 75 % the host's aspect-ratio check lifts the half pixel of
            // 900 / 1.6 to the minimum height 563, and the width with it.
            EXPECT_NEAR (image.getWidth(), scale == 75 ? 900 : 1200, scale == 75 ? 1 : 0);
            EXPECT_EQ (HostedState (*plugin).scale(), scale);
            const auto name = "hosted-editor-" + juce::String (scale) + (highContrast ? "-high-contrast" : "-standard");
            saveShot (image, name);
            // The plug-in drew its view into the embedded window: many colours, not one fill.
            EXPECT_GT (distinctColours (image), 20) << name;
            shots[name] = image;
        }

    // The palettes differ where the outlines and the dim text are.
    const auto& standard = shots["hosted-editor-100-standard"];
    const auto& contrast = shots["hosted-editor-100-high-contrast"];
    int differing = 0;
    for (int y = 0; y < 750; y += 5)
        for (int x = 0; x < 1200; x += 5)
            differing += standard.getPixelAt (x, y) != contrast.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);
}

// Ardour hides (unmaps) its plug-in window when the user closes it and keeps
// the editor alive: the plug-in then sends the X server no image at all, and
// starts again, at once, when the window shows.
TEST_F (HostedEditor, AHiddenWindowGetsNoPaintingUntilItShowsAgain)
{
    AudioThread audio (*plugin);
    Frame frame (*plugin);
    ASSERT_NE (frame.editor, nullptr);
    WindowPaintCounter paints (frame.pluginWindow());
    ASSERT_TRUE (paints.isRecording());

    runMessages (500);
    EXPECT_GT (paints.count(), 5) << "a visible window repaints its meters as audio plays";

    frame.show (false);
    // The refresh notices at its next tick; a paint it had started may still land.
    auto settled = paints.count();
    runMessages (3000, [&]
    {
        runMessages (200);
        return std::exchange (settled, paints.count()) == settled;
    });
    const auto hidden = paints.count();
    runMessages (1500);
    EXPECT_EQ (paints.count(), hidden) << "nothing painted into the hidden window";

    frame.show (true);
    const auto shownAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (runMessages (2000, [&] { return paints.count() > hidden; })) << "the window paints once it shows";
    RecordProperty ("firstPaintMs", std::to_string ((int) (juce::Time::getMillisecondCounterHiRes() - shownAt)));
    const auto shown = paints.count();
    runMessages (500);
    EXPECT_GT (paints.count(), shown + 5) << "and goes on refreshing";
    saveShot (frame.capture(), "hosted-editor-shown-again");
}

// Hosts that let the window manager size the plug-in's window (Ardour) pass
// sizes off the canvas's ratio straight to the view: the whole canvas shows,
// centred at the smaller factor, and that factor is stored.
TEST_F (HostedEditor, ASizeForcedOffTheRatioShowsTheWholeCanvas)
{
    HostedState state (*plugin);
    ASSERT_TRUE (state.valid());
    state.write (100, false);

    DirectViewHost host (*plugin);
    ASSERT_TRUE (host.isAttached());
    EXPECT_EQ (host.getWidth(), 1200);
    EXPECT_EQ (host.getHeight(), 750);

    host.force (1800, 938);
    runMessages (3000, [&] { return HostedState (*plugin).scale() != 100; });
    EXPECT_EQ (HostedState (*plugin).scale(), 125);

    const auto image = host.capture();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1800);
    EXPECT_EQ (image.getHeight(), 938);
    saveShot (image, "hosted-editor-1800x938-standard");

    // At 125.07 % the canvas is 1501 pixels wide: the 149 columns either side
    // are the background (the resize corner aside), and the canvas's own rows
    // reach the window's bottom.
    const auto background = juce::Colour (0xff202226);
    int offBackground = 0;
    for (int y = 0; y < 900; y += 7)
        for (const auto x : { 0, 70, 140, 1659, 1730, 1799 })
            offBackground += image.getPixelAt (x, y) != background ? 1 : 0;
    EXPECT_EQ (offBackground, 0);
    EXPECT_GT (distinctColours (image.getClippedImage ({ 149, 850, 1501, 88 })), 20) << "the footer shows";

    // ADVANCED, clicked where the window shows it, opens the panel and leaves
    // the forced size alone: once the size is stored, and again within the
    // 400 ms before a new size is stored.
    const auto clickAdvanced = [&host] (int width, int height)
    {
        const auto scale = std::min (width / 1200.0, height / 750.0);
        const auto left = std::floor ((width - 1200.0 * scale) / 2.0);
        host.click ({ (int) std::lround (left + 1143.0 * scale), (int) std::lround (29.0 * scale) });
        runMessages (200);
    };
    const auto advancedStored = [&] { return HostedState (*plugin).interface->getBoolAttribute ("advanced"); };

    clickAdvanced (1800, 938);
    EXPECT_TRUE (advancedStored());
    EXPECT_EQ (host.getWidth(), 1800);
    EXPECT_EQ (host.getHeight(), 938);

    host.force (1500, 870);
    clickAdvanced (1500, 870);
    EXPECT_FALSE (advancedStored());
    runMessages (3000, [&] { return HostedState (*plugin).scale() != 125; });
    EXPECT_EQ (HostedState (*plugin).scale(), 116);
    EXPECT_EQ (host.getWidth(), 1500);
    EXPECT_EQ (host.getHeight(), 870);
}

