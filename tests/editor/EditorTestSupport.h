#pragma once

// Helpers shared by the editor tests: offscreen rendering, PNG shots under the
// build tree, pixel probes and a repaint recorder that needs no window.

#include "LimiterLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace ozl::plugin::test
{

// Renders a component with its children at 1:1 into a transparent ARGB image.
inline juce::Image render (juce::Component& component, bool includeChildren = true)
{
    return component.createComponentSnapshot (component.getLocalBounds(), includeChildren, 1.0f);
}

// The folder the shots go to (under the build tree); created on first use.
inline juce::File shotFolder()
{
    const juce::File folder (OZL_EDITOR_SHOT_DIR);
    folder.createDirectory();
    return folder;
}

// Writes the image as <name>.png in the shot folder, through a temporary file
// so a reader never sees half a file. Returns the file written.
inline juce::File saveShot (const juce::Image& image, const juce::String& name)
{
    const auto target = shotFolder().getChildFile (juce::File::createLegalFileName (name) + ".png");
    const juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        EXPECT_TRUE (out.openedOk()) << target.getFullPathName();
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, out)) << target.getFullPathName();
    }
    EXPECT_TRUE (temporary.overwriteTargetFileWithTemporary()) << target.getFullPathName();
    return target;
}

// Renders and saves in one step; returns the rendering for probing.
inline juce::Image renderAndSave (juce::Component& component, const juce::String& name)
{
    auto image = render (component);
    saveShot (image, name);
    return image;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// Whether two colours agree within a tolerance on every channel (antialiasing
// and premultiplication cost a step or two).
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    const auto close = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= tolerance; };
    return close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue())
        && close (a.getAlpha(), b.getAlpha());
}

// Whether any pixel inside the area has a non-zero alpha.
inline bool anyPainted (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

inline ::testing::AssertionResult colourIs (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true);
}

// A parent that installs its own look-and-feel and fills itself with the
// palette's background, so widgets render as they do in the editor.
struct PaletteHost : juce::Component
{
    explicit PaletteHost (bool highContrast = false)
    {
        lookAndFeel.setHighContrast (highContrast);
        setLookAndFeel (&lookAndFeel);
    }

    ~PaletteHost() override { setLookAndFeel (nullptr); }

    // Adds the child at the top left and takes its size.
    void hold (juce::Component& child, int width, int height)
    {
        addAndMakeVisible (child);
        child.setBounds (0, 0, width, height);
        setSize (width, height);
    }

    void paint (juce::Graphics& g) override { g.fillAll (lookAndFeel.getPalette().background); }

    LimiterLookAndFeel lookAndFeel;
};

// Calls the function once per palette with the matching name suffix.
inline void forEachPalette (const std::function<void (bool highContrast, const juce::String& suffix)>& body)
{
    body (false, "standard");
    body (true, "high-contrast");
}

// Records which areas of a component ask to be repainted, without a window:
// JUCE tells a component's cached image of every invalidated area, including
// those its children pass up.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    // Installs a recorder on a visible component (which owns it) and returns it.
    static RepaintRecorder& attach (juce::Component& component)
    {
        component.setVisible (true);
        auto recorder = std::make_unique<RepaintRecorder> (component);
        auto& ref = *recorder;
        component.setCachedComponentImage (recorder.release());
        return ref;
    }

    explicit RepaintRecorder (juce::Component& owner) : component (owner) {}

    void clear() { areas.clear(); }
    bool any() const { return ! areas.isEmpty(); }
    juce::Rectangle<int> bounds() const { return areas.getBounds(); }

    // The recorder replaces the component's own painting: render only after
    // removing it (setCachedComponentImage (nullptr)).
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

private:
    juce::Component& component;
    juce::RectangleList<int> areas;
};

} // namespace ozl::plugin::test
