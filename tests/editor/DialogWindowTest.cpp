// The preset bar's dialogs as windows a window manager handles. A top-level
// window's size requests go through the window manager, which works through
// them in its own time; the framework may take up a size the window had
// meanwhile and ask for it again, so a dialog can end at any size its window
// was given before it was mapped.

#include "MainViewTestFixture.h"

#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include "../support/BareXServer.h"

namespace ozl::plugin::test
{
namespace
{

// Top-level windows as a window manager sees them, from a connection of its
// own: the sizes each is given and when it is mapped.
class TopLevelWindowWatch
{
public:
    TopLevelWindowWatch()
    {
        if (display != nullptr)
        {
            XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
            XSync (display, False);
        }
    }

    ~TopLevelWindowWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool connected() const { return display != nullptr; }

    // The sizes the window had, in order, from its first one to the one it
    // had as it was first mapped.
    std::vector<juce::Rectangle<int>> sizesUntilMapped (::Window window)
    {
        XSync (display, False);
        std::vector<juce::Rectangle<int>> sizes;
        bool mapped = false;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == window && ! mapped)
                sizes.emplace_back (event.xconfigure.width, event.xconfigure.height);
            mapped = mapped || (event.type == MapNotify && event.xmap.window == window);
        }
        return sizes;
    }

    // Sizes the window from outside, as the window manager does.
    void resize (::Window window, juce::Rectangle<int> size)
    {
        XResizeWindow (display, window, static_cast<unsigned> (size.getWidth()), static_cast<unsigned> (size.getHeight()));
        XSync (display, False);
    }

private:
    Display* display = XOpenDisplay (nullptr);
};

using DialogWindow = MainViewFixture;

} // namespace

// Whatever size it was given on its way to the screen, a dialog that the
// window manager leaves at it shows its name field and buttons whole.
TEST_F (DialogWindow, ShowsWholeAtAnySizeItWasGivenBeforeMapping)
{
    ASSERT_TRUE (processor->saveUserPreset ("Mine").wasOk());

    const std::pair<const char*, std::function<void()>> dialogs[] {
        { "save dialog", [this] { view->openSaveDialog(); } },
        { "replace question", [this] { view->savePreset ("Mine", false); } },
    };
    for (const auto& [name, open] : dialogs)
    {
        TopLevelWindowWatch watch;
        ASSERT_TRUE (watch.connected());
        open();
        auto* dialog = view->dialog.get();
        ASSERT_NE (dialog, nullptr) << name;
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr) << name;
        const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
        const auto sizes = watch.sizesUntilMapped (window);
        ASSERT_FALSE (sizes.empty()) << name;

        juce::String given;
        for (const auto& size : sizes)
            given << size.getWidth() << " x " << size.getHeight() << "; ";

        // The window's first paint sends it its size once more: over first, so
        // the size the window manager settles on is the last word, as it was in
        // the DAW. The earliest size is the one furthest from the whole dialog.
        peer->performAnyPendingRepaintsNow();
        watch.resize (window, sizes.front());
        runMessages (3000, [peer, &sizes] { return peer->getBounds().getHeight() == sizes.front().getHeight(); });
        ASSERT_EQ (peer->getBounds().getHeight(), sizes.front().getHeight()) << name;

        for (auto* child : dialog->getChildren())
            if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::TextEditor*> (child) != nullptr)
                EXPECT_TRUE (dialog->getLocalBounds().contains (child->getBounds()))
                    << name << ": " << child->getName() << " at (" << child->getBounds().toString()
                    << ") outside the window's " << dialog->getWidth() << " x " << dialog->getHeight()
                    << " (sizes before mapping: " << given << ")";

        dialog->exitModalState (0);
        pumpMessages();
        EXPECT_EQ (view->dialog, nullptr) << name;
    }
}

} // namespace ozl::plugin::test
