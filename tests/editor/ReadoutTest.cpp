/*
 * Tests for Readout: how stripsFor splits a height among caption, value and detail strips, that
 * set repaints and rewrites the description only when something differs, and that a readout never
 * set paints its caption strip alone in each palette.
 */
#include "EditorTestSupport.h"

#include "Widgets.h"

namespace ozl::plugin
{
namespace
{

// In these cases the caption takes up to 18 pixels first, the value up to 30 of what is left and
// the detail the rest, so 70 gives 18 + 30 + 22 and 19 gives 18 + 1 + 0.
TEST (Readout, StripsShareTheHeightCaptionFirst)
{
    struct Case
    {
        int height, caption, value, detail;
    };
    const Case cases[] = {
        { 70, 18, 30, 22 }, // the main view's readouts
        { 18, 18, 0, 0 },   // caption only
        { 10, 10, 0, 0 },
        { 19, 18, 1, 0 },
        { 48, 18, 30, 0 },
        { 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto s = Readout::stripsFor (c.height);
        EXPECT_EQ (s.caption, c.caption) << c.height;
        EXPECT_EQ (s.value, c.value) << c.height;
        EXPECT_EQ (s.detail, c.detail) << c.height;
    }
}

TEST (Readout, SetRepaintsAndDescribesOnlyOnChange)
{
    Readout readout ("TRUE PEAK");
    readout.setSize (326, 70);
    auto& repaints = test::RepaintRecorder::attach (readout);

    const juce::Colour amber (0xffe9a640), red (0xfff06a64);
    readout.set ("-1.2 dBTP", amber, "max -0.9 dBTP");
    EXPECT_TRUE (repaints.any());
    EXPECT_EQ (readout.getDescription(), "TRUE PEAK -1.2 dBTP. max -0.9 dBTP");

    repaints.clear();
    readout.set ("-1.2 dBTP", amber, "max -0.9 dBTP");
    EXPECT_FALSE (repaints.any());

    readout.set ("-1.2 dBTP", red, "max -0.9 dBTP"); // only the colour changes
    EXPECT_TRUE (repaints.any());
    EXPECT_EQ (readout.getValueColour(), red);

    // With the description cleared, the next set, whose colour differs, builds it again from
    // caption, value and detail.
    readout.setDescription ({});
    readout.set ("-1.2 dBTP", amber, "max -0.9 dBTP");
    EXPECT_EQ (readout.getDescription(), "TRUE PEAK -1.2 dBTP. max -0.9 dBTP"); // rewritten

    readout.set ("-0.4 dBTP", amber, {});
    // An empty detail still leaves the ". " after the value.
    EXPECT_EQ (readout.getDescription(), "TRUE PEAK -0.4 dBTP. ");

    readout.setCachedComponentImage (nullptr);
}

TEST (Readout, NeverSetShowsItsCaptionOnly)
{
    test::forEachPalette ([] (bool highContrast, const juce::String& suffix)
    {
        test::PaletteHost host (highContrast);
        Readout fresh ("INTEGRATED"), shown ("REDUCTION");
        host.hold (fresh, 326, 70);
        host.addAndMakeVisible (shown);
        shown.setBounds (0, 0, 326, 70);

        EXPECT_TRUE (fresh.getValue().isEmpty());
        EXPECT_EQ (fresh.getValueColour(), juce::Colour());
        const auto freshImage = test::render (fresh);
        // Rows 0 to 18 are the caption strip; the 52 rows under it stay empty while no value has
        // been set.
        EXPECT_TRUE (test::anyPainted (freshImage, { 0, 0, 326, 18 }));
        EXPECT_FALSE (test::anyPainted (freshImage, { 0, 18, 326, 52 }));

        shown.set ("-3.4 dB", host.lookAndFeel.getPalette().amber, "max -5.1 dB, leveller 1.2 dB");
        const auto shownImage = test::render (shown);
        // The value strip (rows 18 to 48) and the detail strip (48 to 70) are where stripsFor puts
        // them for a height of 70.
        EXPECT_TRUE (test::anyPainted (shownImage, { 0, 18, 326, 30 }));
        EXPECT_TRUE (test::anyPainted (shownImage, { 0, 48, 326, 22 }));

        fresh.setVisible (false);
        test::renderAndSave (host, "readout-" + suffix);
    });
}

} // namespace
} // namespace ozl::plugin
