/*
 * Checks the logo embedded as binary resource data. The name lookup answers only the exact
 * generated identifier and reports its byte size. Any other name gives null with the size set to
 * zero. The resource tables hold one entry, which maps back to its source file name. Its bytes
 * decode to an image three times as wide as it is high, with an alpha channel.
 */
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace ozl::plugin::test
{

TEST (EmbeddedLogo, LookupFindsTheLogoByNameOnly)
{
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("quillfenlogo_png", size), BinaryData::quillfenlogo_png);
    EXPECT_EQ (size, BinaryData::quillfenlogo_pngSize);

    // Near misses all fail, including the source file name, an empty or null name and the
    // identifier in capitals, so the lookup is exact and case-sensitive.
    for (const char* name : { "quillfen-logo.png", "", static_cast<const char*> (nullptr), "QUILLFENLOGO_PNG" })
    {
        // Resetting to -1 on each pass means a zero afterwards proves the failed lookup wrote the
        // size.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name == nullptr ? "null" : name);
        EXPECT_EQ (size, 0);
    }

    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "quillfenlogo_png");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "quillfen-logo.png");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("quillfenlogo_png"), "quillfen-logo.png");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("logo"), nullptr);
}

TEST (EmbeddedLogo, DecodesToAThreeToOneImage)
{
    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::quillfenlogo_png,
                                                        static_cast<size_t> (BinaryData::quillfenlogo_pngSize));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 3 * image.getHeight());
    EXPECT_TRUE (image.hasAlphaChannel());
}

} // namespace ozl::plugin::test
