/*
 * Tests the preset XML format through presetToXml, presetFromXml and parseDocument. The helpers
 * wrap the root attributes and body into one root element and parse UTF-8 text, so each test
 * states only what differs from a valid document. The tests pin down what the writer emits: root
 * attributes, escaping, one Parameter child per spec in spec order, and float text. They also pin
 * down what the reader accepts: which root names, schemas and versions pass, how names are trimmed
 * and cut, and how out-of-range, duplicate, unknown, malformed or nested values fall back.
 */
#include "StateSchema.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace ozl::plugin;

// Attributes of a valid root without a name; tests append one through named() or leave it out to
// see a nameless document refused.
constexpr auto kPresetAttributes = R"(schema="quillfen.ozraslimiter.preset" version="1")";

std::optional<UserPreset> readPresetText (const std::string& text)
{
    // The explicit byte count passes non-ASCII bytes through as UTF-8; text that does not parse
    // gives a null root and so no preset rather than an error.
    const auto root = parseDocument (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    return root != nullptr ? presetFromXml (*root) : std::nullopt;
}

std::optional<UserPreset> readPreset (const std::string& attributes, const std::string& body = {})
{
    return readPresetText ("<OzrasLimiterPreset " + attributes + ">" + body + "</OzrasLimiterPreset>");
}

std::string named (const std::string& name)
{
    return std::string (kPresetAttributes) + " name=\"" + name + "\"";
}

// Default sound with one parameter changed, so an expected result differs from the default in
// exactly one known slot.
SoundValues soundWith (const char* id, float value)
{
    auto sound = defaultSound();
    sound[parameterIndex (id).value()] = value;
    return sound;
}

TEST (PresetDocument, HoldsTheNameAndTheSoundOnly)
{
    const UserPreset preset { " Loud & \"Clear\" ", soundWith ("transient_pct", 33.333333f) };
    const auto root = presetToXml (preset);

    // Only the root start tag is compared: the attributes come in this order, & and quotes in the
    // name are escaped, and leading and trailing spaces are kept on write.
    EXPECT_EQ (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                   .upToFirstOccurrenceOf ("<Parameter", false, false),
               R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" version="1" name=" Loud &amp; &quot;Clear&quot; ">)");

    // One child per parameter spec, in the specs' order.
    ASSERT_EQ (root->getNumChildElements(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (root->getChildElement (i)->getStringAttribute ("id"), parameterSpecs()[static_cast<std::size_t> (i)].id);

    // Child 2 is transient_pct; 33.333333f is held as the nearest float, which prints as
    // 33.333332, so the writer emits the float's own value, not the decimal the caller wrote.
    EXPECT_EQ (root->getChildElement (2)->getStringAttribute ("value"), "33.333332");
}

TEST (PresetDocument, RoundTrips)
{
    // Every parameter at its minimum and at its maximum, so both ends of each range survive a
    // write and a read unchanged.
    SoundValues low {}, high {};
    for (std::size_t i = 0; i < low.size(); ++i)
    {
        low[i] = parameterSpecs()[i].minimum;
        high[i] = parameterSpecs()[i].maximum;
    }

    // The names carry markup characters, non-ASCII text, and exactly 128 characters, which is the
    // longest name the reader keeps whole.
    for (const auto& preset : { UserPreset { "Loud", defaultSound() }, UserPreset { "Low <Ends>", low },
                                UserPreset { juce::String::fromUTF8 ("Größer 🎚 'x'"), high },
                                UserPreset { juce::String (std::string (128, 'n')), soundWith ("release_ms", 123.456f) } })
    {
        const auto read = presetFromXml (*presetToXml (preset));
        ASSERT_TRUE (read.has_value()) << preset.name;
        EXPECT_EQ (*read, preset) << preset.name;
    }
}

TEST (PresetDocument, Names)
{
    // Blank, empty and missing names all refuse the document; a kept name loses its surrounding
    // spaces and tabs.
    EXPECT_FALSE (readPreset (named ("   ")).has_value());
    EXPECT_FALSE (readPreset (named ("")).has_value());
    EXPECT_FALSE (readPreset (kPresetAttributes).has_value());
    EXPECT_EQ (readPreset (named ("  Loud \t"))->name, "Loud");

    const std::string longName (300, 'q');
    // Trimming comes before the cut: 3 spaces, 300 q and 3 spaces give 128 q.
    EXPECT_EQ (readPreset (named ("   " + longName + "   "))->name, juce::String (longName.substr (0, 128)));
}

TEST (PresetDocument, AcceptsOnlyThisFormat)
{
    // The root tag name matches without regard to case, and versions 2 and 01 pass; the schema
    // must match exactly, case included.
    EXPECT_TRUE (readPresetText (R"(<ozraslimiterpreset schema="quillfen.ozraslimiter.preset" version="1" name="a"/>)").has_value());
    EXPECT_TRUE (readPresetText (R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" version="2" name="a"/>)").has_value());
    EXPECT_TRUE (readPresetText (R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" version="01" name="a"/>)").has_value());

    // Refused cases: a state document, a state schema, the schema in other case, no version, the
    // versions 1.0 and 0, an unclosed root, and empty text.
    for (const auto* refused : {
             R"(<OzrasLimiterState schema="quillfen.ozraslimiter.state" version="2" name="a"/>)",
             R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.state" version="1" name="a"/>)",
             R"(<OzrasLimiterPreset schema="Quillfen.OzrasLimiter.Preset" version="1" name="a"/>)",
             R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" name="a"/>)",
             R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" version="1.0" name="a"/>)",
             R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" version="0" name="a"/>)",
             R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.preset" version="1" name="a">)",
             "",
         })
        EXPECT_FALSE (readPresetText (refused).has_value()) << refused;
}

TEST (PresetDocument, Values)
{
    // No Parameter children gives the default sound. Values are clamped, so 150 becomes the 100
    // maximum. Bypass and dither_mode are ignored, and the first of duplicate ids wins. Unparsable
    // text keeps the default, and only direct children of the root are read.
    EXPECT_EQ (readPreset (named ("a"))->sound, defaultSound());
    EXPECT_EQ (readPreset (named ("a"), R"(<Parameter id="transient_pct" value="150"/>)")->sound,
               soundWith ("transient_pct", 100.0f));
    EXPECT_EQ (readPreset (named ("a"), R"(<Parameter id="bypass" value="1"/><Parameter id="dither_mode" value="Off"/>)")->sound,
               defaultSound());
    EXPECT_EQ (readPreset (named ("a"), R"(<Parameter id="release_ms" value="300"/><Parameter id="release_ms" value="400"/>)")->sound,
               soundWith ("release_ms", 300.0f));
    EXPECT_EQ (readPreset (named ("a"), R"(<Parameter id="release_ms" value="fast"/>)")->sound, defaultSound());
    EXPECT_EQ (readPreset (named ("a"), R"(<Group><Parameter id="release_ms" value="300"/></Group>)")->sound, defaultSound());
}

} // namespace
