// The editor behind a window a host hides and shows again (Ardour unmaps its
// plug-in window on close and keeps the editor alive): while hidden the view
// neither refreshes nor paints; shown again, it starts from the present.

#include "MainViewTestFixture.h"
#include "PluginEditor.h"

// Last: Xlib's macros would clash with the headers above.
#include "../support/BareXServer.h"

namespace ozl::plugin::test
{
namespace
{

// A host's window that holds the editor as a native child window, as a DAW
// embeds a plug-in's view.
class HiddenWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ozl::test::prepareBareXServer()) << "needs an X display";
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        host.setBounds (0, 0, 1200, 750);
        host.addToDesktop (0);
        host.setVisible (true);

        editor.reset (dynamic_cast<PluginEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0, host.getWindowHandle());
        editor->setVisible (true);
        runMessages (200);
    }

    void TearDown() override
    {
        editor.reset();
        host.removeFromDesktop();
    }

    MainView& view() { return editor->getView(); }

    // Audio and the message loop, interleaved as a host's two threads would run them.
    void playFor (int milliseconds, double peak)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            playSine (*processor, phase, peak, peak, 480);
            runMessages (10);
        }
    }

    const ozl::test::TemporaryFolder temporaryFolder { "ozl-hidden-window-test" };
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor> (temporaryFolder.get());
    juce::Component host;
    std::unique_ptr<PluginEditor> editor;
    double phase = 0.0;
};

} // namespace

TEST_F (HiddenWindow, StopsRefreshingWhileHiddenAndStartsFromThePresentWhenShown)
{
    auto& graph = view().historyGraph;
    auto& repaints = RepaintRecorder::attach (graph);

    playFor (300, 0.1);
    EXPECT_TRUE (repaints.any()) << "a visible view refreshes its graph";
    EXPECT_FALSE (view().isRefreshSuspended());
    EXPECT_EQ (view().getTimerInterval(), 33);

    // Hidden: the refresh stops at its next tick and asks for no painting at all.
    host.setVisible (false);
    runMessages (1000, [&] { return view().isRefreshSuspended(); });
    ASSERT_TRUE (view().isRefreshSuspended());
    EXPECT_FALSE (view().canBeSeen());
    EXPECT_EQ (view().getTimerInterval(), MainView::kHiddenCheckIntervalMs);
    EXPECT_FALSE (view().tooltipWindow.has_value());

    repaints.clear();
    playFor (600, 0.99); // loud while nobody looks: peaks and history pile up
    playFor (150, 0.01);
    EXPECT_FALSE (repaints.any()) << "a hidden view paints nothing";

    // Shown: the first paint brings the view back, without waiting for its
    // timer (the window is mapped by the time the paint asks the X server).
    host.setVisible (true);
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    ASSERT_FALSE (view().isRefreshSuspended());
    EXPECT_EQ (view().getTimerInterval(), 33);
    EXPECT_TRUE (view().tooltipWindow.has_value());

    // Nothing of the loud stretch shows: not on the meters, not in the history
    // (what the meters held before the window hid may: that is the past, aged
    // by the time it was hidden).
    for (auto* meter : { &view().inputMeter, &view().outputMeter })
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto which = juce::String (meter == &view().inputMeter ? "input " : "output ") + juce::String (channel);
            EXPECT_LT (meter->getLevelDb (channel), -19.0) << which;
            EXPECT_LT (meter->getHoldDb (channel), -19.0) << which;
        }

    repaints.clear();
    playFor (300, 0.01);
    EXPECT_TRUE (repaints.any()) << "shown again, the view refreshes";
    EXPECT_GT (graph.getCount(), 10);
    const auto quiet = juce::Decibels::gainToDecibels (0.01);
    for (int i = 0; i < graph.getCount(); ++i)
        EXPECT_LT (graph.at (i).outputPeakDb, quiet + 1.0) << i;
    graph.setCachedComponentImage (nullptr);
}

// A dialog is a window of its own: when the host hides the editor's window,
// an open save dialog or replace question closes as a cancel, saving nothing,
// rather than staying on screen over the host.
TEST_F (HiddenWindow, HidingTheWindowClosesAnOpenDialogAsACancel)
{
    ASSERT_TRUE (processor->saveUserPreset ("Mine").wasOk());
    const auto before = processor->presetStore.fileFor ("Mine").loadFileAsString();

    for (const bool replacing : { false, true })
    {
        if (replacing)
            view().savePreset ("Mine", false);
        else
            view().openSaveDialog();
        juce::Component::SafePointer<juce::AlertWindow> dialog (view().dialog.get());
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (dialog->isOnDesktop());
        if (! replacing)
            dialog->getTextEditor ("name")->setText ("Hidden");

        host.setVisible (false);
        runMessages (1000, [&] { return view().isRefreshSuspended(); });
        EXPECT_EQ (dialog, nullptr) << replacing;
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << replacing;
        runMessages (100); // an answer still due finds no dialog

        host.setVisible (true);
        runMessages (1000, [&] { return ! view().isRefreshSuspended(); });
    }

    EXPECT_EQ (processor->presetStore.list().size(), 1);
    EXPECT_EQ (processor->presetStore.fileFor ("Mine").loadFileAsString(), before);
}

} // namespace ozl::plugin::test
