#pragma once

// Helpers shared by the editor tests: offscreen rendering, PNG shots under the
// build tree, pixel probes and a repaint recorder that needs no window.

#include "../support/MessageLoop.h"
#include "LimiterLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace juce
{
// Readable failure messages for the framework's geometry and colours.
template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os) { *os << "(" << r.toString() << ")"; }
template <typename T>
void PrintTo (const Point<T>& p, std::ostream* os) { *os << "(" << p.toString() << ")"; }
inline void PrintTo (const Colour& c, std::ostream* os) { *os << c.toDisplayString (true); }
} // namespace juce

namespace ozl::plugin::test
{

using ozl::test::runMessages;

// Runs every message posted so far (clicks posted by triggerClick, modal
// callbacks), then whatever else is ready. A marker posted behind them tells
// when they are done, however long a busy machine takes.
inline void pumpMessages()
{
    const auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    EXPECT_TRUE (runMessages (10000, [reached] { return *reached; })) << "the message loop is stuck";

    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Renders a component with its children at 1:1 into a transparent ARGB image
// (JUCE 7 draws the children whatever the snapshot's flag says).
inline juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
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

// Distance between two colours in RGB, alpha ignored.
inline int rgbDistance (juce::Colour a, juce::Colour b)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getGreen() - (int) b.getGreen())
         + std::abs ((int) a.getBlue() - (int) b.getBlue());
}

// The colour a fill of `colour` at `alpha` gives over an opaque background.
inline juce::Colour over (juce::Colour background, juce::Colour colour, float alpha)
{
    return background.interpolatedWith (colour, alpha);
}

// The pixel in the square of the given radius around (x, y) closest to a
// colour: probes thin antialiased strokes without knowing which pixel they fill.
inline juce::Colour closestAround (const juce::Image& image, int x, int y, juce::Colour target, int radius = 1)
{
    auto best = image.getPixelAt (x, y);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const auto candidate = image.getPixelAt (x + dx, y + dy);
            if (rgbDistance (candidate, target) + std::abs ((int) candidate.getAlpha() - (int) target.getAlpha())
                < rgbDistance (best, target) + std::abs ((int) best.getAlpha() - (int) target.getAlpha()))
                best = candidate;
        }
    return best;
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

    // Adds the child at the top left and takes its size. Adding a child does
    // not tell it of the look-and-feel it now inherits; this does, as the
    // editor's own views do after building their children.
    void hold (juce::Component& child, int width, int height)
    {
        addAndMakeVisible (child);
        child.setBounds (0, 0, width, height);
        setSize (width, height);
        child.sendLookAndFeelChange();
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
        ref.clear();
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
