#include "../support/TemporaryFolder.h"
#include "DisplayScale.h"
#include "EditorTestSupport.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

namespace ozl::plugin::test
{
namespace
{

int largestScale()
{
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.add (display.userArea);
    return largestScalePercentFor (areas);
}

// Counts the display updates that tell the host the interface state changed.
struct StateChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.nonParameterStateChanged ? 1 : 0;
    }
    int count = 0;
};

class PluginEditorTest : public ::testing::Test
{
protected:
    PluginEditorTest() { processor->addListener (&changes); }

    ~PluginEditorTest() override
    {
        editor.reset();
        processor->removeListener (&changes);
        processor.reset();
    }

    void storeScale (int scale)
    {
        auto state = processor->interfaceState();
        state.scale = scale;
        processor->setInterfaceState (state);
        changes.count = 0;
    }

    PluginEditor& open()
    {
        editor.reset (dynamic_cast<PluginEditor*> (processor->createEditor()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    int storedScale() const { return processor->interfaceState().scale; }

    const ozl::test::TemporaryFolder temporaryFolder { "ozl-plugin-editor-test" };
    const juce::File presetFolder = temporaryFolder.get();
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor> (presetFolder);
    StateChanges changes;
    std::unique_ptr<PluginEditor> editor;
};

} // namespace

//==================================================================================================
TEST_F (PluginEditorTest, OpensAtTheStoredScaleWithinWhatTheDisplayAllows)
{
    ASSERT_TRUE (processor->hasEditor());
    const auto largest = largestScale();

    struct Case
    {
        int stored, width, height;
    };
    for (const auto& c : { Case { 75, 900, 563 }, Case { 100, 1200, 750 }, Case { 125, 1500, 938 },
                           Case { 150, 1800, 1125 }, Case { 200, 2400, 1500 } })
    {
        storeScale (c.stored);
        auto& window = open();
        if (c.stored <= largest)
        {
            EXPECT_EQ (window.getWidth(), c.width) << c.stored;
            EXPECT_EQ (window.getHeight(), c.height) << c.stored;
        }
        else
        {
            // Shown at the largest scale that fits; the stored scale stays.
            EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (PluginEditor::sizeForScale (largest).x,
                                                                 PluginEditor::sizeForScale (largest).y))
                << c.stored;
        }
        EXPECT_EQ (window.getView().getBounds(), juce::Rectangle<int> (0, 0, 1200, 750));
        runMessages (450);
        EXPECT_EQ (storedScale(), c.stored);
        EXPECT_EQ (changes.count, 0) << "opening stores nothing";
    }

    // Under the test screen (1920 x 1080) the largest scale is 144.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea == juce::Rectangle<int> (1920, 1080))
        EXPECT_EQ (largest, 144);
}

TEST_F (PluginEditorTest, StoresAUserResizeOnce400MsAfterTheLastChange)
{
    struct Case
    {
        int width, stored;
    };
    for (const auto& c : { Case { 1050, 88 }, Case { 1062, 88 }, Case { 1074, 90 } })
    {
        storeScale (100);
        auto& window = open();

        window.setSize (1100, 688);
        runMessages (150);
        window.setSize (c.width, c.width * 750 / 1200);
        const auto lastChange = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (storedScale(), 100) << c.width;

        // The store comes no sooner than 400 ms after the last size change
        // (late on a busy machine). A timer left running from the first
        // change would store about 250 ms after the second.
        runMessages (3000, [&] { return changes.count > 0; });
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - lastChange, 395.0) << c.width << ": stored before the size rested";
        runMessages (100);
        EXPECT_EQ (storedScale(), c.stored) << c.width;
        EXPECT_EQ (changes.count, 1) << c.width;
    }

    // Closing within 400 ms of a resize stores nothing.
    storeScale (100);
    open().setSize (1050, 656);
    editor.reset();
    runMessages (500);
    EXPECT_EQ (storedScale(), 100);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (PluginEditorTest, ScaleChosenInTheAdvancedPanelResizesAndStoresOnce)
{
    storeScale (100);
    auto& window = open();
    auto& box = window.getView().advancedPanel.scaleBox;

    const auto choice = largestScale() >= 150 ? 150 : 125;
    box.setSelectedId (choice == 150 ? 4 : 3, juce::sendNotificationSync);
    EXPECT_EQ (window.getWidth(), PluginEditor::sizeForScale (choice).x);
    EXPECT_EQ (window.getHeight(), PluginEditor::sizeForScale (choice).y);
    EXPECT_EQ (storedScale(), choice);
    EXPECT_EQ (changes.count, 1);

    // The window set its own size: no persist timer stores it a second time.
    runMessages (500);
    EXPECT_EQ (changes.count, 1);
}

TEST_F (PluginEditorTest, TheCanvasKeepsItsSizeAndScalesWithTheWindow)
{
    storeScale (75);
    auto& window = open();
    auto& view = window.getView();
    EXPECT_EQ (view.getLocalPoint (&window, juce::Point<float> (900.0f, 10.0f)).x, 1200.0f);
    EXPECT_EQ (view.getLocalPoint (&window, juce::Point<float> (450.0f, 281.25f)), juce::Point<float> (600.0f, 375.0f));
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1200, 750));

    // The canvas ends half way into the last row (562.5 of 563): the window's
    // own fill still leaves no pixel of it transparent, at any scale.
    for (const auto scale : { 75, 88, 100 })
    {
        window.applyScale (scale);
        // Painted onto transparency, so any pixel left unpainted shows.
        juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        {
            juce::Graphics g (image);
            window.paintEntireComponent (g, true);
        }
        saveShot (image, "plugin-editor-" + juce::String (scale) + "-standard");
        int seeThrough = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                seeThrough += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;
        EXPECT_EQ (seeThrough, 0) << scale;
    }
}

TEST_F (PluginEditorTest, ScaleArithmeticRoundsHalvesToEven)
{
    for (const auto& [width, scale] : std::initializer_list<std::pair<int, int>> {
             { 1050, 88 }, { 1062, 88 }, { 1074, 90 }, { 1206, 100 }, { 1194, 100 }, { 600, 75 }, { 3000, 200 } })
        EXPECT_EQ (PluginEditor::scaleForWidth (width), scale) << width;
}

} // namespace ozl::plugin::test
