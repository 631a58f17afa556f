#pragma once

// What the hosted-editor tests share: a DAW's plug-in window (a frame that
// holds the hosted editor, readable offscreen), audio on a thread of its own,
// the processor's state inside the host's VST3 state, and the message loop.

#include "HostFixture.h"
#include "../support/MessageLoop.h"
#include "../support/BareXServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace ozl::hosttest
{

// The plug-in's timers and X11 events reach the host's message loop, which the
// tests run by hand.
using ozl::test::runMessages;

//==================================================================================================
// The processor's own state inside the host's VST3 state: the component
// stream holds the plug-in's XML blob, then the framework's trailer.
struct HostedState
{
    explicit HostedState (juce::AudioPluginInstance& pluginToRead) : plugin (pluginToRead)
    {
        juce::MemoryBlock data;
        plugin.getStateInformation (data);
        outer = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
        if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
            return;

        component.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText());
        inner = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
        if (inner != nullptr)
            interface = inner->getChildByName ("Interface");
    }

    bool valid() const { return interface != nullptr; }
    int scale() const { return interface->getIntAttribute ("scale"); }

    // A parameter's value as the state stores it; not-a-number if it is missing.
    double parameter (const juce::String& id) const
    {
        if (inner != nullptr)
            for (auto* element : inner->getChildWithTagNameIterator ("Parameter"))
                if (element->getStringAttribute ("id") == id)
                    return element->getDoubleAttribute ("value");
        return std::nan ("");
    }

    void write (int scale, bool highContrast)
    {
        interface->setAttribute ("scale", scale);
        interface->setAttribute ("highContrast", highContrast ? "1" : "0");

        // Keep what follows the blob (magic, length, text, terminator) as it was.
        const auto blobSize = 8 + (size_t) juce::readUnaligned<juce::int32> (juce::addBytesToPointer (component.getData(), 4)) + 1;
        juce::MemoryBlock rebuilt;
        juce::AudioProcessor::copyXmlToBinary (*inner, rebuilt);
        rebuilt.append (juce::addBytesToPointer (component.getData(), blobSize), component.getSize() - blobSize);

        auto* element = outer->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (rebuilt.toBase64Encoding());

        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (*outer, data);
        plugin.setStateInformation (data.getData(), (int) data.getSize());
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::XmlElement> outer, inner;
    juce::XmlElement* interface = nullptr;
    juce::MemoryBlock component;
};

//==================================================================================================
// A host's top-level window as the X server holds it: redirected offscreen
// (the Composite extension) before it is mapped, so it and the plug-in's
// embedded child window stay readable even where other windows on the screen
// cover them; and the plug-in's own window below it, for clicks.
class ReadableWindow
{
public:
    ReadableWindow() = default;
    ReadableWindow (const ReadableWindow&) = delete;
    ReadableWindow& operator= (const ReadableWindow&) = delete;

    ~ReadableWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Call before the window is first shown.
    void redirect (void* nativeHandle)
    {
        window = (::Window) (juce::pointer_sized_uint) nativeHandle;
        display = XOpenDisplay (nullptr);
        int event = 0, error = 0;
        if (display != nullptr && XCompositeQueryExtension (display, &event, &error))
        {
            XCompositeRedirectWindow (display, window, CompositeRedirectAutomatic);
            XSync (display, False);
        }
    }

    // The window as drawn, children included.
    juce::Image capture (int width, int height)
    {
        if (display == nullptr)
            return {};

        XSync (display, False);
        const auto pixmap = XCompositeNameWindowPixmap (display, window);
        XImage* shot = XGetImage (display, pixmap, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        juce::Image image;
        if (shot != nullptr)
        {
            image = juce::Image (juce::Image::RGB, width, height, false);
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                {
                    // 24- and 32-bit TrueColor both hold 0x??RRGGBB.
                    const auto p = XGetPixel (shot, column, row);
                    image.setPixelAt (column, row, juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
                }
            XDestroyImage (shot);
        }
        XFreePixmap (display, pixmap);
        return image;
    }

    // One pixel of the window as drawn.
    juce::Colour pixel (juce::Point<int> at)
    {
        if (display == nullptr)
            return {};

        XSync (display, False);
        const auto pixmap = XCompositeNameWindowPixmap (display, window);
        juce::Colour colour;
        if (XImage* shot = XGetImage (display, pixmap, at.x, at.y, 1, 1, AllPlanes, ZPixmap))
        {
            const auto p = XGetPixel (shot, 0, 0);
            colour = juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p);
            XDestroyImage (shot);
        }
        XFreePixmap (display, pixmap);
        return colour;
    }

    // Maps or unmaps the window at once: JUCE leaves its own request in its
    // connection's buffer until something flushes it, where a DAW's toolkit
    // sends it on the spot.
    void setMapped (bool mapped)
    {
        if (display == nullptr)
            return;
        if (mapped)
            XMapWindow (display, window);
        else
            XUnmapWindow (display, window);
        XSync (display, False);
    }

    // The plug-in's own window: following the largest child down from the
    // host's window (an embedding window may stand between) reaches it.
    ::Window pluginWindow()
    {
        auto w = window;
        for (;;)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (display == nullptr || ! XQueryTree (display, w, &root, &parent, &children, &count))
                return w;
            ::Window largest = 0;
            long largestArea = 0;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[i], &attributes)
                    && (long) attributes.width * attributes.height > largestArea)
                {
                    largest = children[i];
                    largestArea = (long) attributes.width * attributes.height;
                }
            }
            if (children != nullptr)
                XFree (children);
            if (largest == 0)
                return w;
            w = largest;
        }
    }

    // Whether the plug-in's window is there and viewable: it and every window
    // above it, the host's window first, are mapped. Until then the X server
    // gives a click at its place to the window below, the root at last.
    bool isViewable()
    {
        if (display == nullptr)
            return false;

        const auto target = pluginWindow();
        XWindowAttributes attributes {};
        return target != window && XGetWindowAttributes (display, target, &attributes) && attributes.map_state == IsViewable;
    }

    // Both toolkits map their windows when their own message loops get to it,
    // late on a slow machine (sanitizers, valgrind): runs the loop until the
    // plug-in's window is viewable, or says it never was.
    bool waitUntilViewable()
    {
        return runMessages (20000, [this] { return isViewable(); });
    }

    // A left click at a point of the plug-in's window, as the X server
    // delivers it; the messages it causes are run before this returns.
    void click (juce::Point<int> at)
    {
        if (display == nullptr)
            return;

        EXPECT_TRUE (waitUntilViewable()) << "the plug-in's window never showed";
        const auto target = pluginWindow();
        for (const auto type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            auto& button = event.xbutton;
            button.type = type;
            button.display = display;
            button.window = target;
            button.root = DefaultRootWindow (display);
            button.time = CurrentTime;
            button.x = at.x;
            button.y = at.y;
            button.x_root = at.x;
            button.y_root = at.y;
            button.button = Button1;
            button.state = type == ButtonRelease ? Button1Mask : 0;
            button.same_screen = True;
            XSendEvent (display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            XSync (display, False);
            runMessages (60);
        }
    }

private:
    Display* display = nullptr;
    ::Window window = 0;
};

//==================================================================================================
// A user at the X server, through the XTest extension: the server routes the
// pointer and keys as a real device's, the press to the window under the
// pointer and keys to the window with the X focus.
class ScreenUser
{
public:
    ScreenUser() : display (XOpenDisplay (nullptr)) {}
    ScreenUser (const ScreenUser&) = delete;
    ScreenUser& operator= (const ScreenUser&) = delete;

    ~ScreenUser()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    // A click at a point of the screen as a DAW's window manager lets it
    // through: the manager gives the X focus to the host's frame the moment the
    // button goes down, then the press and release reach the window under the
    // pointer, all before the plug-in reads any of it.
    void clickAfterFocusTo (::Window frame, juce::Point<int> at)
    {
        XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
        XSetInputFocus (display, frame, RevertToParent, CurrentTime);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
        XSync (display, False);
    }

    // A key pressed and released with the given modifier keys held round it.
    // Printable ASCII keys are their own key symbols.
    void key (KeySym symbol, std::initializer_list<KeySym> held = {})
    {
        for (auto modifier : held)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), True, CurrentTime);
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        for (auto modifier : held)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), False, CurrentTime);
        XSync (display, False);
    }

    void type (const char* text)
    {
        for (; *text != 0; ++text)
            key ((KeySym) (unsigned char) *text);
    }

    ::Window focus()
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return focused;
    }

private:
    Display* display = nullptr;
};

//==================================================================================================
// A DAW's plug-in window: a top-level frame that holds the hosted editor and
// follows its size. Showing the frame attaches the plug-in's view.
class Frame : public juce::Component
{
public:
    explicit Frame (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        addAndMakeVisible (*editor);
        setBounds (editor->getBounds().withPosition (0, 0));
        addToDesktop (0);
        window.redirect (getWindowHandle());
        setVisible (true);
        runMessages (300);
    }

    ~Frame() override
    {
        editor.reset();
        removeFromDesktop();
    }

    void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), child->getHeight()); }

    juce::Image capture() { return window.capture (getWidth(), getHeight()); }
    ::Window pluginWindow() { return window.pluginWindow(); }
    void click (juce::Point<int> at) { window.click (at); }

    // Hides or shows the frame, as a DAW hides its plug-in window on close.
    void show (bool visible)
    {
        setVisible (visible);
        window.setMapped (visible);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;

private:
    ReadableWindow window;
};

// Audio on a thread of its own for as long as the object lives, as a DAW's
// audio thread keeps running while the window opens and closes.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& pluginToRun) : plugin (pluginToRun)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            std::int64_t n = 0;
            while (! stop.load())
            {
                for (int i = 0; i < 512; ++i, ++n)
                {
                    const auto v = 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) n / 48000.0);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }
                plugin.processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::thread thread;
};

inline std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

inline void saveShot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (OZL_HOST_SHOT_DIR);
    folder.createDirectory();
    const auto target = folder.getChildFile (name + ".png");
    const juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        juce::PNGImageFormat png;
        ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << target.getFullPathName();
    }
    ASSERT_TRUE (temporary.overwriteTargetFileWithTemporary()) << target.getFullPathName();
}

// The hosted-editor tests (one suite, so they share this fixture). The editor
// needs an X display: without one these tests fail (a skip would pass a run
// that never showed the window). A plug-in under test gets a fresh, prepared
// instance.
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

inline int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

} // namespace ozl::hosttest
