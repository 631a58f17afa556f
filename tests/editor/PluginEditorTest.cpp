#include "../support/TemporaryFolder.h"
#include "DisplayScale.h"
#include "EditorTestSupport.h"
#include "MainViewTestFixture.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

// Last: Xlib's macros would clash with the headers above.
#include "../support/BareXServer.h"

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

// A host may refuse the size of a chosen scale and answer a little later with
// its own (Ardour keeps the size the window opened at as its smallest, and
// answered 111 ms after the request in one of three runs): the choice stays
// stored and shown, however late in its second the answer comes. A size the
// host sets later of its own accord is stored as ever.
TEST_F (PluginEditorTest, AHostsAnswerToAChosenScaleKeepsTheChoice)
{
    ASSERT_GE (largestScale(), 125) << "the test screen must fit 125 %";

    struct Case
    {
        int opened, chosen;
    };
    int answersTooLate = 0;
    for (const auto& c : { Case { 125, 100 }, Case { 100, 75 } })
    {
        // As early as Ardour answers, a little later than it ever did, and late
        // in the second; a window any shorter lets one of them through.
        for (const auto answerMs : { 80, 150, 850 })
        {
            SCOPED_TRACE (juce::String (c.chosen) + "% answered after " + juce::String (answerMs) + " ms");

            // The answer must come within the second to tell anything: on a busy
            // machine one may come later, and the case is tried again.
            bool answeredInTime = false;
            for (int attempt = 0; attempt < 3 && ! answeredInTime; ++attempt)
            {
                auto opening = processor->interfaceState();
                opening.scale = c.opened;
                opening.advanced = true; // the panel refreshes its boxes while it shows
                processor->setInterfaceState (opening);
                changes.count = 0;
                auto& window = open();
                auto& box = window.getView().advancedPanel.scaleBox;
                const auto openedAt = window.getBounds();

                const auto chosen = std::find (AdvancedPanel::scales.begin(), AdvancedPanel::scales.end(), c.chosen);
                const auto choosing = juce::Time::getMillisecondCounterHiRes();
                box.setSelectedId (static_cast<int> (chosen - AdvancedPanel::scales.begin()) + 1, juce::sendNotificationSync);
                ASSERT_EQ (window.getWidth(), PluginEditor::sizeForScale (c.chosen).x);
                ASSERT_EQ (storedScale(), c.chosen);

                // The host's layout brings its own size back; the message loop runs meanwhile.
                runMessages (answerMs);
                window.setSize (openedAt.getWidth(), openedAt.getHeight());
                // The second itself, not the editor's constant: a shorter window must fail here.
                answeredInTime = juce::Time::getMillisecondCounterHiRes() - choosing < 1000.0;
                if (! answeredInTime)
                    continue;

                runMessages (1200);
                EXPECT_EQ (window.getBounds(), openedAt);
                EXPECT_EQ (storedScale(), c.chosen) << "the host's answer overwrote the choice";
                EXPECT_EQ (box.getText(), juce::String (c.chosen) + "%");
                EXPECT_EQ (changes.count, 1) << "the choice is stored once";
            }
            answersTooLate += answeredInTime ? 0 : 1;
        }

        // Later the host (or its window manager) resizes the window on its own.
        auto& window = *editor;
        window.setSize (1400, 875);
        runMessages (3000, [&] { return storedScale() != c.chosen; });
        runMessages (100);
        EXPECT_EQ (storedScale(), 117) << c.chosen;
        EXPECT_EQ (window.getView().advancedPanel.scaleBox.getText(), juce::String ("117%")) << c.chosen;
    }

    if (answersTooLate > 0)
        GTEST_SKIP() << answersTooLate << " of the answers came too late three times over on this machine";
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
    // On the ratio the width decides, within the pixel the height is rounded to.
    struct Case
    {
        int width, height, scale;
    };
    for (const auto& c : { Case { 1050, 656, 88 }, Case { 1050, 657, 88 }, Case { 1062, 664, 88 },
                           Case { 1074, 671, 90 }, Case { 1206, 754, 100 }, Case { 1194, 746, 100 },
                           Case { 901, 563, 75 }, Case { 600, 375, 75 }, Case { 3000, 1875, 200 },
                           // Off the ratio the smaller factor decides.
                           Case { 1800, 938, 125 }, Case { 1500, 870, 116 }, Case { 1200, 1000, 100 },
                           Case { 2400, 700, 93 } })
        EXPECT_EQ (PluginEditor::scaleForSize (c.width, c.height), c.scale) << c.width << " x " << c.height;
}

} // namespace ozl::plugin::test

namespace ozl::plugin::test
{
namespace
{

// A left click through the window's peer, as the windowing system delivers it.
void clickWindowAt (juce::Component& window, juce::Point<float> at)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 50);
    pumpMessages();
}

} // namespace

// Hosts that let the window manager size the plug-in's window pass sizes off
// the canvas's ratio: the whole canvas shows at the smaller factor, centred,
// and that factor is what is stored.
TEST_F (PluginEditorTest, ShowsTheWholeCanvasInSizesOffTheRatio)
{
    struct Case
    {
        int width, height;
        juce::Point<float> topLeft, bottomRight;
        int stored;
    };
    const auto s938 = 938.0f / 750.0f;
    for (const auto& c : { Case { 1800, 938, { 149.0f, 0.0f }, { 149.0f + 1200.0f * s938, 938.0f }, 125 },
                           Case { 1500, 870, { 54.0f, 0.0f }, { 54.0f + 1392.0f, 870.0f }, 116 },
                           Case { 1200, 1000, { 0.0f, 125.0f }, { 1200.0f, 875.0f }, 100 } })
    {
        storeScale (100);
        auto& window = open();
        window.setSize (c.width, c.height); // as the host forces it
        auto& view = window.getView();
        const auto topLeft = window.getLocalPoint (&view, juce::Point<float> (0.0f, 0.0f));
        const auto bottomRight = window.getLocalPoint (&view, juce::Point<float> (1200.0f, 750.0f));
        EXPECT_NEAR (topLeft.x, c.topLeft.x, 0.01f) << c.width << " x " << c.height;
        EXPECT_NEAR (topLeft.y, c.topLeft.y, 0.01f) << c.width << " x " << c.height;
        EXPECT_NEAR (bottomRight.x, c.bottomRight.x, 0.01f) << c.width << " x " << c.height;
        EXPECT_NEAR (bottomRight.y, c.bottomRight.y, 0.01f) << c.width << " x " << c.height;
        EXPECT_TRUE (window.getLocalBounds().toFloat().contains (juce::Rectangle<float> (topLeft, bottomRight)));
        EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1200, 750));

        runMessages (3000, [&] { return changes.count > 0; });
        EXPECT_EQ (storedScale(), c.stored) << c.width << " x " << c.height;

        // Every pixel painted: the canvas, and the palette's background round it.
        forEachPalette ([&] (bool highContrast, const juce::String& suffix)
        {
            auto s = processor->interfaceState();
            s.highContrast = highContrast;
            window.getView().changeInterface (s);
            EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height)) << suffix;
            juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
            {
                juce::Graphics g (image);
                window.paintEntireComponent (g, true);
            }
            saveShot (image, "plugin-editor-" + juce::String (c.width) + "x" + juce::String (c.height) + "-" + suffix);
            const auto background = highContrast ? Palette::highContrast().background : Palette::standard().background;
            // Probed in the middle of the bars, away from the canvas's own edge.
            if (c.topLeft.x >= 4.0f)
                EXPECT_TRUE (colourIs (pixel (image, 2, c.height / 2), background)) << suffix;
            if (c.topLeft.y >= 4.0f)
                EXPECT_TRUE (colourIs (pixel (image, c.width / 2, 2), background)) << suffix;
            int seeThrough = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    seeThrough += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;
            EXPECT_EQ (seeThrough, 0) << c.width << " x " << c.height << " " << suffix;
        });
    }
}

TEST_F (PluginEditorTest, AClickOnTheCanvasLandsOnItsControlAtAnySize)
{
    ASSERT_TRUE (ozl::test::prepareBareXServer());
    storeScale (100);
    auto& window = open();
    window.addToDesktop (0);
    window.setVisible (true);
    auto& view = window.getView();

    struct Case
    {
        int width, height;
    };
    for (const auto& c : { Case { 1800, 938 }, Case { 1200, 1000 }, Case { 1200, 750 } })
    {
        window.setSize (c.width, c.height);
        // The centre of ADVANCED on the canvas, where the window shows it.
        const auto centre = window.getLocalPoint (&view, view.advancedButton.getBounds().getCentre().toFloat());
        const bool wasOn = view.advancedButton.getToggleState();
        clickWindowAt (window, centre);
        EXPECT_NE (view.advancedButton.getToggleState(), wasOn) << c.width << " x " << c.height;
        EXPECT_EQ (processor->interfaceState().advanced, ! wasOn) << c.width << " x " << c.height;
    }
    window.removeFromDesktop();
}

// Only the scale setting sizes the window: the other interface settings, the
// Advanced panel's opening and closing among them, leave a size the host
// forced as it is, whether or not that size has been stored yet, whatever
// scale the window opened at.
TEST_F (PluginEditorTest, InterfaceChangesOtherThanTheScaleKeepTheWindowSize)
{
    const std::pair<const char*, std::function<void (InterfaceState&)>> interfaceChanges[] {
        { "advanced", [] (InterfaceState& s) { s.advanced = ! s.advanced; } },
        { "history range", [] (InterfaceState& s) { s.graphRange = s.graphRange == 12 ? 24 : 12; } },
        { "integration", [] (InterfaceState& s) { s.integration = 1 - s.integration; } },
        { "low motion", [] (InterfaceState& s) { s.lowMotion = ! s.lowMotion; } },
        { "high contrast", [] (InterfaceState& s) { s.highContrast = ! s.highContrast; } },
    };

    // Opened at the stored scale, then forced to a size off the ratio that
    // stands for another scale.
    struct Case
    {
        int opened, width, height, forced;
    };
    for (const auto& c : { Case { 100, 1800, 938, 125 }, Case { 125, 1500, 870, 116 } })
    {
        for (const bool stored : { false, true })
        {
            const auto name = "opened at " + std::to_string (c.opened) + (stored ? ", stored" : ", not yet stored");
            storeScale (c.opened);
            auto& window = open();
            auto& view = window.getView();
            window.setSize (c.width, c.height); // as the host forces it
            if (stored)
                runMessages (3000, [&] { return changes.count > 0; });

            for (const auto& [what, change] : interfaceChanges)
            {
                auto s = processor->interfaceState();
                change (s);
                view.changeInterface (s);
                EXPECT_EQ (window.getWidth(), c.width) << what << ", " << name;
                EXPECT_EQ (window.getHeight(), c.height) << what << ", " << name;
            }
            runMessages (3000, [&] { return storedScale() == c.forced; });
            EXPECT_EQ (storedScale(), c.forced) << name;

            // A new scale setting still sizes the window, once.
            auto s = processor->interfaceState();
            s.scale = 75;
            view.changeInterface (s);
            EXPECT_EQ (window.getWidth(), 900) << name;
            EXPECT_EQ (window.getHeight(), 563) << name;
        }
    }
}

// The user's own drags go through the constrainer: they keep the canvas's
// ratio and stay between 75 % and the largest scale the displays allow.
TEST_F (PluginEditorTest, DragsKeepTheRatioAndTheLimits)
{
    storeScale (100);
    auto& window = open();
    auto* constrainer = window.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    const auto largest = PluginEditor::sizeForScale (largestScale());
    const juce::Rectangle<int> screen (0, 0, 10000, 10000);

    struct Case
    {
        int width, height;
    };
    for (const auto& c : { Case { 100, 100 }, Case { 5000, 5000 }, Case { 2000, 700 }, Case { 1000, 1400 },
                           Case { 1100, 688 } })
    {
        auto bounds = juce::Rectangle<int> (0, 0, c.width, c.height);
        constrainer->checkBounds (bounds, window.getBounds(), screen, false, false, true, true);
        const auto name = juce::String (c.width) + " x " + juce::String (c.height);
        EXPECT_GE (bounds.getWidth(), 900) << name;
        EXPECT_GE (bounds.getHeight(), 563) << name;
        EXPECT_LE (bounds.getWidth(), largest.x) << name;
        EXPECT_LE (bounds.getHeight(), largest.y) << name;
        EXPECT_NEAR (bounds.getHeight(), bounds.getWidth() / 1.6, 1.0) << name;
    }

    auto tiny = juce::Rectangle<int> (0, 0, 100, 100);
    constrainer->checkBounds (tiny, window.getBounds(), screen, false, false, true, true);
    EXPECT_NEAR (tiny.getWidth(), 900, 1);
    auto huge = juce::Rectangle<int> (0, 0, 5000, 5000);
    constrainer->checkBounds (huge, window.getBounds(), screen, false, false, true, true);
    EXPECT_EQ (huge.getWidth(), largest.x);
}

} // namespace ozl::plugin::test
