#include "BinaryData.h"
#include "MainViewTestFixture.h"

#include <cmath>

namespace ozl::plugin::test
{
namespace
{

using MainViewLogo = MainViewFixture;

// Where the header shows the logo, in canvas pixels; the 3:1 image fills it.
const juce::Rectangle<float> kLogoArea { 16.0f, 8.0f, 120.0f, 40.0f };

// The thin underline of the source logo: the rows whose opaque run is longer
// than half the image (the letters have gaps, the quill is narrow), with
// its colour.
struct Underline
{
    juce::Rectangle<int> area;
    juce::Colour colour;
};

Underline findUnderline (const juce::Image& logo)
{
    Underline u;
    for (int y = 0; y < logo.getHeight(); ++y)
    {
        int start = 0;
        for (int x = 0; x <= logo.getWidth(); ++x)
        {
            if (x < logo.getWidth() && logo.getPixelAt (x, y).getAlpha() == 255)
                continue;
            if (x - start > logo.getWidth() / 2)
            {
                u.area = u.area.isEmpty() ? juce::Rectangle<int> (start, y, x - start, 1)
                                          : u.area.getUnion ({ start, y, x - start, 1 });
                u.colour = logo.getPixelAt ((start + x) / 2, y);
            }
            start = x + 1;
        }
    }
    return u;
}

// How much of the colour a pixel holds over the background: its position on
// the line from the background to the colour, 0 to 1.
float inkOf (juce::Colour pixelColour, juce::Colour background, juce::Colour ink)
{
    const float d[] = { ink.getFloatRed() - background.getFloatRed(), ink.getFloatGreen() - background.getFloatGreen(),
                        ink.getFloatBlue() - background.getFloatBlue() };
    const float p[] = { pixelColour.getFloatRed() - background.getFloatRed(),
                        pixelColour.getFloatGreen() - background.getFloatGreen(),
                        pixelColour.getFloatBlue() - background.getFloatBlue() };
    return juce::jlimit (0.0f, 1.0f, (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

// The header at each window scale the user can choose, drawn at that scale's
// pixel size: the logo's thin underline keeps its weight everywhere, in every
// column, instead of showing at one scale and vanishing at the next. The
// header and the logo (enlarged four times) are saved for each scale.
TEST_F (MainViewLogo, UnderlineKeepsItsWeightAtEveryScale)
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::quillfenlogo_png, BinaryData::quillfenlogo_pngSize);
    ASSERT_TRUE (logo.isValid());
    const auto underline = findUnderline (logo);
    ASSERT_FALSE (underline.area.isEmpty());
    ASSERT_GT (underline.area.getWidth(), logo.getWidth() / 2);

    const float toCanvas = kLogoArea.getWidth() / (float) logo.getWidth();
    for (const int percent : { 75, 88, 100, 125, 200 })
    {
        SCOPED_TRACE (percent);
        const float s = (float) percent / 100.0f;
        const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, s);

        const auto name = "main-view-logo-" + juce::String (percent).paddedLeft ('0', 3);
        saveShot (image.getClippedImage ({ 0, 0, image.getWidth(), juce::roundToInt (56.0f * s) }), name + "-header");
        const auto logoPixels = (kLogoArea.expanded (4.0f) * s).getSmallestIntegerContainer();
        saveShot (image.getClippedImage (logoPixels)
                      .rescaled (logoPixels.getWidth() * 4, logoPixels.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                  name + "-enlarged");

        // The underline's rows at this scale, half a pixel wider on each side
        // for where the drawing snaps the logo to whole pixels.
        const auto mapY = [&] (int y) { return (kLogoArea.getY() + (float) y * toCanvas) * s; };
        const auto mapX = [&] (int x) { return (kLogoArea.getX() + (float) x * toCanvas) * s; };
        const int top = (int) std::floor (mapY (underline.area.getY()) - 0.5f);
        const int bottom = (int) std::ceil (mapY (underline.area.getBottom()) + 0.5f);
        const float expected = (float) underline.area.getHeight() * toCanvas * s;

        // Every column along it, a little in from its ends; the letters lie
        // above these rows. The canvas gradient runs downwards only, so the
        // same row beside the logo gives the background.
        const int left = (int) std::ceil (mapX (underline.area.getX())) + 2;
        const int right = (int) std::floor (mapX (underline.area.getRight())) - 2;
        ASSERT_GT (right - left, 30);
        int faults = 0;
        for (int x = left; x < right && faults < 5; ++x)
        {
            float ink = 0.0f;
            for (int y = top; y < bottom; ++y)
            {
                const auto background = pixel (image, juce::roundToInt (10.0f * s), y);
                const auto here = pixel (image, x, y);
                const float a = inkOf (here, background, underline.colour);
                ink += a;
                if (! colourIs (here, over (background, underline.colour, a), 8))
                {
                    ++faults;
                    ADD_FAILURE() << "not the underline's colour at " << x << ", " << y << ": "
                                  << here.toDisplayString (false);
                }
            }
            if (std::abs (ink - expected) > 0.15f * expected)
            {
                ++faults;
                ADD_FAILURE() << "column " << x << " holds " << ink << " pixels of underline, not " << expected;
            }
        }
    }
}

} // namespace
} // namespace ozl::plugin::test
