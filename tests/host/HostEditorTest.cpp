// The plug-in's own window as a DAW sees it: created through the VST3 view,
// embedded as a native X11 child window, resized by the host, closed and
// reopened while audio runs, read back from the X server for the shots.

#include "HostFixture.h"
#include "../support/BareXServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <malloc.h>

#include <atomic>
#include <set>
#include <thread>

namespace juce
{
// JUCE's own message pump step; this build permits no modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using namespace ozl::hosttest;

// Runs the message loop for a while, as a DAW's message thread would: the
// plug-in's timers and X11 events reach it through the host's run loop.
void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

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
        setVisible (true);
        runMessages (300);
    }

    ~Frame() override
    {
        editor.reset();
        removeFromDesktop();
    }

    void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), child->getHeight()); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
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

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

//==================================================================================================
// Reads a window back from the X server, children included, as shown on screen.
juce::Image captureWindow (juce::Component& window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    const auto root = DefaultRootWindow (display);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates (display, handle, root, 0, 0, &x, &y, &child);

    XImage* shot = XGetImage (display, root, x, y, (unsigned) window.getWidth(), (unsigned) window.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;
    if (shot != nullptr)
    {
        image = juce::Image (juce::Image::RGB, window.getWidth(), window.getHeight(), false);
        for (int row = 0; row < window.getHeight(); ++row)
            for (int column = 0; column < window.getWidth(); ++column)
            {
                const auto p = XGetPixel (shot, column, row);
                image.setPixelAt (column, row, juce::Colour ((juce::uint8) ((p & shot->red_mask) >> 16),
                                                             (juce::uint8) ((p & shot->green_mask) >> 8),
                                                             (juce::uint8) (p & shot->blue_mask)));
            }
        XDestroyImage (shot);
    }
    XCloseDisplay (display);
    return image;
}

void saveShot (const juce::Image& image, const juce::String& name)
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

int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// The hosted editor needs an X display; a plug-in under test gets a fresh instance.
class HostedEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! ozl::test::prepareBareXServer())
            GTEST_SKIP() << "no X display";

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
        runMessages (600);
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
            HostedState (*plugin).write (scale, highContrast);
            Frame frame (*plugin);
            ASSERT_NE (frame.editor, nullptr);
            runMessages (300);

            const auto image = captureWindow (frame);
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
