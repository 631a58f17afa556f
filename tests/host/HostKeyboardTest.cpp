// Typing into the editor's value boxes as a DAW on Linux passes it on: the
// view attached to a host's window, clicks and keys through the X server, and
// the X focus taken by the host's frame on every click, as window managers do
// before they let the click through to the plug-in.

#include "DirectViewHost.h"
#include "HostWindow.h"

#include <functional>

using namespace ozl::hosttest;

namespace
{

// Places on the canvas, which fills the window at 100 %.
const juce::Point<int> kBypass { 1059, 29 };
const juce::Point<int> kAdvanced { 1143, 29 };
const juce::Point<int> kLevelLayer { 907, 178 };
const juce::Point<int> kInputGainDial { 129, 559 };
const juce::Point<int> kLowMotion { 902, 437 };
const juce::Point<int> kDone { 1130, 437 };

// Value boxes: a knob's, the ceiling fader's, the Advanced panel's first row.
const juce::Rectangle<int> kInputGainBox { 73, 622, 112, 26 };
const juce::Rectangle<int> kCeilingBox { 1062, 384, 100, 28 };
const juce::Rectangle<int> kLookaheadBox { 374, 204, 86, 22 };

const juce::Colour kAccent { 0xff65c4d2 };

class TypingHost
{
public:
    explicit TypingHost (juce::AudioPluginInstance& pluginToUse) : plugin (pluginToUse) {}

    // A click as the user makes it in a DAW, done once the plug-in has
    // taken the X focus back from the frame (it does on the press).
    void click (juce::Point<int> at)
    {
        ASSERT_TRUE (host.waitUntilViewable()) << "the plug-in's window never showed";
        user.clickAfterFocusTo (host.frameWindow(), host.getScreenPosition() + at);
        EXPECT_TRUE (runMessages (3000, [this] { return user.focus() == host.pluginWindow(); }))
            << "the plug-in did not take the focus back on the click at " << at.toString();
        // It reads the rest of the click, the release and the focus's return, next.
        runMessages (100);
    }

    // A box being edited draws a frame in the accent colour, two pixels wide
    // while it has the keyboard; a closed box, one pixel in the outline colour.
    bool isOpen (juce::Rectangle<int> box) { return host.pixel ({ box.getX(), box.getCentreY() }) == kAccent; }
    bool hasKeyboard (juce::Rectangle<int> box) { return host.pixel ({ box.getX() + 1, box.getCentreY() }) == kAccent; }

    // Clicks a value box, waits until it has the keyboard, selects its text and types.
    void typeInto (juce::Rectangle<int> box, const char* text)
    {
        click (box.getCentre());
        ASSERT_TRUE (runMessages (3000, [&] { return hasKeyboard (box); }))
            << "the box " << box.toString() << (isOpen (box) ? " opened without the keyboard" : " did not open");
        user.key ('a', { XK_Control_L });
        user.type (text);
    }

    bool waitUntilClosed (juce::Rectangle<int> box)
    {
        return runMessages (3000, [&] { return ! isOpen (box); });
    }

    bool waitFor (const char* id, double value)
    {
        return runMessages (3000, [&] { return std::abs (HostedState (plugin).parameter (id) - value) < 1e-4; });
    }

    double parameter (const char* id) { return HostedState (plugin).parameter (id); }

    juce::AudioPluginInstance& plugin;
    DirectViewHost host { plugin };
    ScreenUser user;
};

void openAtFullSize (juce::AudioPluginInstance& plugin)
{
    HostedState state (plugin);
    ASSERT_TRUE (state.valid());
    state.write (100, false);
}

} // namespace

// The framework's window hands the keyboard back to whatever had it before
// the X focus left, on the focus's return after the click: the box the click
// opened must take it back, whatever had it before (the view after a button
// or a dial, a button of the Advanced panel that keeps the keyboard itself).
TEST_F (HostedEditor, TypingReachesAValueBoxWhateverWasClickedBefore)
{
    openAtFullSize (*plugin);
    TypingHost t (*plugin);
    ASSERT_TRUE (t.host.isAttached());
    ASSERT_TRUE (t.user.isAvailable()) << "the X server has no XTest extension";

    struct Case
    {
        const char* before;
        std::function<void()> clicks;
        juce::Rectangle<int> box;
        const char* typed;
        const char* id;
        double value;
    };
    const Case cases[] {
        { "BYPASS, twice", [&] { t.click (kBypass); t.click (kBypass); }, kInputGainBox, "3", "input_gain_db", 3.0 },
        { "a dial", [&] { t.click (kInputGainDial); }, kCeilingBox, "-2", "ceiling_db", -2.0 },
        { "ADVANCED, then its LOW MOTION twice", [&] { t.click (kAdvanced); t.click (kLowMotion); t.click (kLowMotion); },
          kLookaheadBox, "3", "peak_lookahead_ms", 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        c.clicks();
        t.typeInto (c.box, c.typed);
        t.user.key (XK_Return);
        EXPECT_TRUE (t.waitFor (c.id, c.value)) << c.id << " is " << t.parameter (c.id);
        EXPECT_TRUE (t.waitUntilClosed (c.box));
    }
    t.click (kDone);
}

// Escape leaves a box as it was; while no box is open, the view's undo keys
// still work.
TEST_F (HostedEditor, EscapeCancelsABoxAndTheUndoKeysWorkOutsideOne)
{
    openAtFullSize (*plugin);
    TypingHost t (*plugin);
    ASSERT_TRUE (t.host.isAttached());
    ASSERT_TRUE (t.user.isAvailable()) << "the X server has no XTest extension";

    t.click (kBypass);
    t.click (kBypass);
    t.typeInto (kInputGainBox, "7");
    t.user.key (XK_Escape);
    EXPECT_TRUE (t.waitUntilClosed (kInputGainBox));
    EXPECT_EQ (t.parameter ("input_gain_db"), 0.0);

    t.typeInto (kInputGainBox, "4");
    t.user.key (XK_Return);
    ASSERT_TRUE (t.waitFor ("input_gain_db", 4.0));

    t.click (kLevelLayer);
    t.click (kLevelLayer);
    t.user.key ('z', { XK_Control_L });
    EXPECT_TRUE (t.waitFor ("input_gain_db", 0.0)) << "Ctrl-Z did not undo";
    t.user.key ('z', { XK_Control_L, XK_Shift_L });
    EXPECT_TRUE (t.waitFor ("input_gain_db", 4.0)) << "Ctrl-Shift-Z did not redo";
}
