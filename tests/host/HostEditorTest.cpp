// The plug-in's own window as a DAW sees it: created through the VST3 view,
// embedded as a native X11 child window, resized by the host, closed and
// reopened while audio runs, read back from the X server for the shots.

#include "HostWindow.h"
#include "../support/BareXServer.h"

#include <malloc.h>

#include <map>

namespace
{

using namespace ozl::hosttest;

// The hosted editor needs an X display: without one these tests fail (a skip
// would pass a run that never showed the window). A plug-in under test gets a
// fresh instance.
class HostedEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! ozl::test::prepareBareXServer())
            GTEST_FAIL() << "The hosted editor tests need an X display: run them under xvfb-run, as scripts/test.sh does.";

        plugin = loadPlugin (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        runMessages (50);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

} // namespace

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
        runMessages (100);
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
