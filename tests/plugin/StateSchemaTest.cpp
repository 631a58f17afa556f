/*
 * Tests the plugin's state format: writeState wraps a PluginState in the framework's binary XML
 * block, readState turns such a block back into an optional PluginState, and stateToXml,
 * stateFromXml and parseDocument are also checked alone. Helpers build blocks by hand, controlling
 * the declared size and the terminator, and put bodies under a root with schema and version
 * attributes, so every read takes the same entry as a host's saved data. Writer tests pin the
 * bytes, the element order and the number spelling, also under a comma locale. Reader tests
 * separate input refused whole, fields that fall back to fresh values, and input that must be
 * refused before it exhausts the parser.
 */
#include "StateSchema.h"
#include "../support/CommaLocale.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace ozl::plugin;

// Default root attributes for readBody; version 2 is the one the writer emits, as the byte test
// below shows.
constexpr auto kRootAttributes = R"(schema="quillfen.ozraslimiter.state" version="2")";

std::size_t indexOf (const char* id)
{
    // value() throws on an unknown id, so a misspelled id in a case table fails that test loudly
    // instead of indexing a wrong slot.
    return parameterIndex (id).value();
}

// The framework's wrapper around a text, with the declared size and the
// terminator under the test's control.
juce::MemoryBlock wrap (const std::string& text, std::optional<std::uint32_t> declaredSize = std::nullopt,
                        bool terminated = true)
{
    // Layout: four magic bytes, a four-byte declared text length, the text, then an optional zero
    // byte; writeInt stores little-endian, matching the byte order checked in
    // WritesTheFrameworksBinaryXmlWrapper.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The declared size defaults to the text length without the terminator; the cast keeps the
    // 32-bit pattern for writeInt.
    out.writeInt (static_cast<int> (declaredSize.value_or (static_cast<std::uint32_t> (text.size()))));
    out.write (text.data(), text.size());
    if (terminated)
        out.writeByte (0);
    return out.getMemoryBlock();
}

std::optional<PluginState> read (const juce::MemoryBlock& block)
{
    // Passes the whole block, terminator included, as an int size, so readState sees exactly the
    // bytes a host would hand over.
    return readState (block.getData(), static_cast<int> (block.getSize()));
}

std::optional<PluginState> readDocument (const std::string& text)
{
    return read (wrap (text));
}

// A state document with the given children under a root with the given attributes.
std::optional<PluginState> readBody (const std::string& body, const std::string& rootAttributes = kRootAttributes)
{
    return readDocument ("<OzrasLimiterState " + rootAttributes + ">" + body + "</OzrasLimiterState>");
}

std::string textOf (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and drops the trailing zero, so a 109-byte block yields 100
    // characters; it expects a terminated block of at least 9 bytes, as writeState produces.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

std::string nested (const std::string& open, const std::string& close, int depth)
{
    // depth opens, then depth closes: ("<a>", "</a>", 2) gives "<a><a></a></a>"; an empty close
    // leaves every element unclosed.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Every field away from its fresh value, all of them legal.
PluginState unusualState()
{
    // Each field is moved off its fresh value, so a round trip that drops or resets any field
    // shows up as an inequality.
    PluginState state;
    const auto& specs = parameterSpecs();

    for (std::size_t i = 0; i < specs.size(); ++i)
    {
        const auto& spec = specs[i];
        const auto span = static_cast<double> (spec.maximum) - spec.minimum;
        // Toggles flip their default, choices take their last index, and continuous values sit a
        // third into their range, e.g. 10 for a range of 0 to 30; passing that through clampValue
        // applies any snapping first, so the stored value is one the reader keeps unchanged.
        state.values[i] = spec.kind == ParameterKind::toggle ? 1.0f - spec.defaultValue
                        : spec.kind == ParameterKind::choice ? spec.maximum
                                                             : clampValue (i, spec.minimum + span / 3.0);
    }

    // Snapshots hold only the first kNumSoundParameters specs; slot A takes every minimum and slot
    // B every maximum, so the two slots differ from each other.
    for (std::size_t i = 0; i < kNumSoundParameters; ++i)
    {
        const auto& spec = specs[i];
        state.snapshots[0][i] = spec.minimum;
        state.snapshots[1][i] = spec.maximum;
    }

    state.activeSnapshot = 1;
    // Non-ASCII text, a character above U+FFFF and every XML special character, both quote kinds
    // included, so escaping and UTF-8 encoding must both survive.
    state.presetName = juce::String::fromUTF8 (R"(Über <Loud> & "Mastered" 'v2' ✓ 🎚)");
    state.presetOrigin = PresetOrigin::user;
    // Derived from the values by soundOf, keeping the preset's sound consistent with the
    // parameters.
    state.presetSound = soundOf (state.values);
    // The largest 64-bit value, which would not survive a pass through a signed or floating-point
    // type.
    state.ditherSeed = 18446744073709551615u;
    // Scale 150, integration 1, graph range 24, and lowMotion, highContrast and advanced all on,
    // in the field order the Interface cases below use.
    state.interface = { 150, 1, 24, true, true, true };
    return state;
}

//==============================================================================
TEST (StateWriter, WritesTheFrameworksBinaryXmlWrapper)
{
    const PluginState state;
    juce::MemoryBlock block;
    // A large zero-filled block beforehand: equality with the framework's output shows writeState
    // replaces the contents rather than appending or leaving old bytes behind.
    block.setSize (100000, true);
    writeState (state, block);

    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (*stateToXml (state), framework);
    EXPECT_EQ (block, framework);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    // The magic integer in little-endian byte order.
    EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0x56, 0x43, 0x32, 0x21 }));
    std::uint32_t declared = 0;
    // memcpy avoids an unaligned read; swapIfBigEndian makes the stored little-endian value
    // native, and it must equal the total minus 8 header bytes and 1 terminator.
    std::memcpy (&declared, bytes + 4, 4);
    EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (declared), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The compact form: declaration, one space, the root with its engine attribute, then
    // parameters in spec order; no line break appears anywhere, as checked after.
    EXPECT_TRUE (text.starts_with (R"(<?xml version="1.0" encoding="UTF-8"?> )"
                                   R"(<OzrasLimiterState schema="quillfen.ozraslimiter.state" version="2" engine="0.1.0">)"
                                   R"(<Parameter id="input_gain_db" value="0"/><Parameter id="ceiling_db" value="-1"/>)"))
        << text;
    EXPECT_TRUE (text.ends_with (R"(<ActiveSnapshot value="A"/><Preset name="Transparent Start" origin="factory"/>)"
                                 R"(<DitherSeed value="8032852085431694437"/>)"
                                 R"(<Interface scale="100" integration="manual" graphRange="12" lowMotion="0")"
                                 R"( highContrast="0" advanced="0"/></OzrasLimiterState>)"))
        << text;
    EXPECT_EQ (text.find ('\n'), std::string::npos);
}

TEST (StateWriter, ElementOrder)
{
    auto state = unusualState();
    const auto root = stateToXml (state);

    std::vector<std::string> tags;
    // Each child becomes its tag plus its slot attribute, trimmed, so only snapshots carry a
    // suffix.
    for (const auto* child : root->getChildIterator())
        tags.push_back ((child->getTagName() + " " + child->getStringAttribute ("slot")).trim().toStdString());

    // 19 top-level parameters, then the six sections in fixed order.
    std::vector<std::string> expected (19, "Parameter");
    expected.insert (expected.end(), { "Snapshot A", "Snapshot B", "ActiveSnapshot", "Preset", "DitherSeed", "Interface" });
    EXPECT_EQ (tags, expected);

    for (std::size_t i = 0; i < 19; ++i)
        EXPECT_EQ (root->getChildElement (static_cast<int> (i))->getStringAttribute ("id"), parameterSpecs()[i].id);

    // getChildByName returns the first match, so this checks Snapshot A and the Preset: each holds
    // 14 sound parameters ending with leveller_release_ms.
    for (const auto* section : { "Snapshot", "Preset" })
    {
        const auto* element = root->getChildByName (section);
        ASSERT_EQ (element->getNumChildElements(), 14) << section;
        EXPECT_EQ (element->getChildElement (13)->getStringAttribute ("id"), "leveller_release_ms");
    }

    // With no preset sound the Preset element stays but has no parameter children.
    state.presetSound.reset();
    EXPECT_EQ (stateToXml (state)->getChildByName ("Preset")->getNumChildElements(), 0);
}

struct SpellingCase
{
    const char* id;
    float value;
    const char* expected;
};

TEST (StateWriter, ValueSpellings)
{
    // Spellings are the shortest text that reads back to the same float: 33.333333f is stored as
    // the float printed 33.333332, whole numbers lose any fraction, and 1e-7 uses exponent form.
    // Toggles are written as 1 or 0 around 0.5; choices are written by label, even from a
    // fractional index or NaN.
    const SpellingCase cases[] {
        { "transient_pct", 33.333333f, "33.333332" },
        { "release_ms", 150.0f, "150" },
        { "ceiling_db", -1.0f, "-1" },
        { "input_gain_db", 0.1f, "0.1" },
        { "input_gain_db", 1e-7f, "1e-07" },
        { "input_gain_db", 1.2345678f, "1.2345678" },
        { "peak_lookahead_ms", 0.25f, "0.25" },
        { "auto_release", 0.7f, "1" },
        { "auto_release", 0.3f, "0" },
        { "audio_oversampling", 2.6f, "8x" },
        { "audio_oversampling", std::numeric_limits<float>::quiet_NaN(), "4x" },
        { "dither_mode", 1.0f, "TPDF 16-bit" },
        { "leveller_release_ms", 4321.5f, "4321.5" },
    };

    // Run twice, under the default locale and under a decimal-comma one, expecting identical text.
    const auto expectCases = [&cases]
    {
        for (const auto& c : cases)
        {
            PluginState state;
            state.values[indexOf (c.id)] = c.value;
            const auto root = stateToXml (state);
            EXPECT_EQ (root->getChildElement (static_cast<int> (indexOf (c.id)))->getStringAttribute ("value"),
                       juce::String (c.expected))
                << c.id << " " << c.value;
        }
    };

    expectCases();
    {
        // The same text whatever the process locale says about numbers.
        const ozl::test::ScopedCommaLocale comma;
        expectCases();
    }

    // Out-of-range values still write something readable: slot 5 is written as B, an unknown
    // origin as session, and a zero seed is written rather than omitted.
    PluginState odd;
    odd.activeSnapshot = 5;
    odd.presetOrigin = static_cast<PresetOrigin> (7);
    odd.ditherSeed = 0;
    const auto root = stateToXml (odd);
    EXPECT_EQ (root->getChildByName ("ActiveSnapshot")->getStringAttribute ("value"), "B");
    EXPECT_EQ (root->getChildByName ("Preset")->getStringAttribute ("origin"), "session");
    EXPECT_EQ (root->getChildByName ("DitherSeed")->getStringAttribute ("value"), "0");
}

//==============================================================================
// A project or preset saved under a locale with a decimal comma keeps its values.
TEST (StateWriter, RoundTripsUnderACommaLocale)
{
    // Held for the whole test, so writing and reading both run under the comma locale.
    const ozl::test::ScopedCommaLocale comma;

    auto state = unusualState();
    state.values[indexOf ("ceiling_db")] = -3.5f;
    juce::MemoryBlock block;
    writeState (state, block);
    // The decimal point stays a point in the written text.
    EXPECT_NE (textOf (block).find (R"(id="ceiling_db" value="-3.5")"), std::string::npos);
    EXPECT_EQ (read (block), state);

    // Presets go through presetToXml, text and parseDocument, the same parsing route as state.
    const UserPreset preset { "Comma", *state.presetSound };
    const auto root = parseDocument (presetToXml (preset)->toString());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (presetFromXml (*root), preset);
}

TEST (StateReader, RoundTripsEveryField)
{
    auto state = unusualState();
    juce::MemoryBlock block;
    writeState (state, block);
    EXPECT_EQ (read (block), state);

    // The empty side of each field: no preset sound, session origin, slot A, seed 0, empty name;
    // the block is reused, so writeState must overwrite its earlier contents.
    state.presetSound.reset();
    state.presetOrigin = PresetOrigin::session;
    state.activeSnapshot = 0;
    state.ditherSeed = 0;
    state.presetName = {};
    writeState (state, block);
    EXPECT_EQ (read (block), state);

    // stateFromXml alone, with no wrapper, inverts stateToXml for a default state.
    EXPECT_EQ (stateFromXml (*stateToXml (PluginState {})), PluginState {});
}

TEST (StateReader, WrapperEdges)
{
    juce::MemoryBlock valid;
    writeState (PluginState {}, valid);
    const auto text = textOf (valid);
    // The declared length for the unmodified text; the cases below keep or shift it.
    const auto size = static_cast<std::uint32_t> (text.size());

    EXPECT_TRUE (read (valid).has_value());
    // With no terminator, the data still covers the declared size.
    EXPECT_TRUE (read (wrap (text, size, false)).has_value()) << "the terminator may be missing";
    // The declared size covers a zero byte and five more bytes, +6 in all, yet reading stops at
    // the zero.
    EXPECT_TRUE (read (wrap (text + std::string (1, '\0') + "<junk", size + 6)).has_value()) << "a zero byte ends the text";
    EXPECT_TRUE (read (wrap (text + "trailing bytes", size)).has_value()) << "bytes after the text are ignored";

    // One byte beyond the data is refused rather than read past the end.
    EXPECT_FALSE (read (wrap (text, size + 1, false)).has_value()) << "declared size beyond the data";
    // A declared size of zero, or text starting with a zero byte, means empty text, which is
    // refused.
    EXPECT_FALSE (read (wrap (text, 0)).has_value());
    EXPECT_FALSE (read (wrap ("", 0)).has_value());
    EXPECT_FALSE (read (wrap (std::string (1, '\0') + text)).has_value());
    // The header alone, a null pointer with a size, and a negative size are all refused.
    EXPECT_FALSE (readState (valid.getData(), 8).has_value());
    EXPECT_FALSE (readState (nullptr, 100).has_value());
    EXPECT_FALSE (readState (valid.getData(), -1).has_value());

    auto badMagic = valid;
    // Alters the last magic byte, the high byte of the little-endian integer.
    static_cast<char*> (badMagic.getData())[3] = 0x22;
    EXPECT_FALSE (read (badMagic).has_value());
}

TEST (StateReader, AcceptsOnlyThisFormat)
{
    // The root tag name matches regardless of case, but the schema value, the attribute name's
    // case and the attribute's presence must be exact, and a different root is refused.
    EXPECT_TRUE (readDocument (R"(<ozraslimiterstate schema="quillfen.ozraslimiter.state" version="2"/>)").has_value());
    EXPECT_FALSE (readDocument (R"(<OzrasLimiterState schema="Quillfen.ozraslimiter.state" version="2"/>)").has_value());
    EXPECT_FALSE (readDocument (R"(<OzrasLimiterState version="2"/>)").has_value());
    EXPECT_FALSE (readDocument (R"(<OzrasLimiterPreset schema="quillfen.ozraslimiter.state" version="2"/>)").has_value());
    EXPECT_FALSE (readDocument (R"(<OzrasLimiterState SCHEMA="quillfen.ozraslimiter.state" version="2"/>)").has_value());

    // Version must be a positive decimal integer; older and newer versions are accepted and read
    // by the same rules, and leading zeros are allowed unless the value is zero.
    for (const auto* version : { "1", "2", "3", "007", "999999999" })
        EXPECT_TRUE (readBody ("", std::string (R"(schema="quillfen.ozraslimiter.state" version=")") + version + "\"")
                         .has_value())
            << version;

    // Signs, spaces, fractions, hex, empty text and all zeros are refused; nine nines pass but the
    // ten-digit 1234567890 fails, so a limit lies between them.
    for (const auto* version : { "0", "2.0", "+2", "-1", "", " 2", "1234567890", "0x2", "000" })
        EXPECT_FALSE (readBody ("", std::string (R"(schema="quillfen.ozraslimiter.state" version=")") + version + "\"")
                          .has_value())
            << version;
}

TEST (StateReader, MissingPartsKeepTheirFreshValues)
{
    // Nothing present gives exactly the fresh state; unknown elements, text and comments are
    // skipped, and a Parameter nested under an unknown element is not read.
    EXPECT_EQ (readBody (""), PluginState {});
    EXPECT_EQ (readBody (R"(<Unknown a="1"><Parameter id="ceiling_db" value="-5"/></Unknown>text<!-- note -->)"),
               PluginState {});

    // Version 3 is read by the same rules.
    const auto later = readBody (R"(<Parameter id="ceiling_db" value="-3"/><Future/>)",
                                 R"(schema="quillfen.ozraslimiter.state" version="3")");
    ASSERT_TRUE (later.has_value());
    EXPECT_EQ (later->values[indexOf ("ceiling_db")], -3.0f);
}

struct ValueCase
{
    std::string body;
    const char* id;
    float expected;
};

TEST (StateReader, ParameterValues)
{
    // The first Parameter element for an id claims it even when its value is bad, so later ones
    // are ignored; element tags match in any case, attribute names and id values do not. Numbers
    // are clamped, so 5 for ceiling_db becomes 0. Choices take only their exact label, toggles
    // only numbers split at 0.5. Numbers allow a sign, digits on either side of the point and an
    // exponent, but no spaces, commas, hex or words; values beyond float range, even -1e-400, are
    // refused, as is an overflowing exponent.
    const ValueCase cases[] {
        { R"(<Parameter id="ceiling_db" value="x"/><Parameter id="ceiling_db" value="-3"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="ceiling_db" value="-3"/><Parameter id="ceiling_db" value="-4"/>)", "ceiling_db", -3.0f },
        { R"(<parameter id="ceiling_db" value="-3"/>)", "ceiling_db", -3.0f },
        { R"(<Parameter ID="ceiling_db" value="-3"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="Ceiling_db" value="-3"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="ceiling_db" Value="-3"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="ceiling_db" value="5"/>)", "ceiling_db", 0.0f },
        { R"(<Parameter id="dither_mode" value="1"/>)", "dither_mode", 0.0f },
        { R"(<Parameter id="dither_mode" value="TPDF 24-bit"/>)", "dither_mode", 2.0f },
        { R"(<Parameter id="dither_mode" value="tpdf 24-bit"/>)", "dither_mode", 0.0f },
        { R"(<Parameter id="audio_oversampling" value="1x"/>)", "audio_oversampling", 0.0f },
        { R"(<Parameter id="bypass" value="true"/>)", "bypass", 0.0f },
        { R"(<Parameter id="bypass" value="0.6"/>)", "bypass", 1.0f },
        { R"(<Parameter id="true_peak_enabled" value="0.4"/>)", "true_peak_enabled", 0.0f },
        // Strict number syntax.
        { R"(<Parameter id="input_gain_db" value=" 3"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="3 "/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="5."/>)", "input_gain_db", 5.0f },
        { R"(<Parameter id="input_gain_db" value=".5"/>)", "input_gain_db", 0.5f },
        { R"(<Parameter id="input_gain_db" value="+1.5e1"/>)", "input_gain_db", 15.0f },
        { R"(<Parameter id="input_gain_db" value="-25E-1"/>)", "input_gain_db", -2.5f },
        { R"(<Parameter id="ceiling_db" value="1e400"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="ceiling_db" value="-1e-400"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="ceiling_db" value="1e4294967297"/>)", "ceiling_db", -1.0f },
        { R"(<Parameter id="ceiling_db" value="-2e00000000000000000000"/>)", "ceiling_db", -2.0f },
        { R"(<Parameter id="input_gain_db" value="."/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="1e"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="1e+"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="+-1"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="1,5"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="0x10"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="inf"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="-infinity"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value="nan"/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db" value=""/>)", "input_gain_db", 0.0f },
        { R"(<Parameter id="input_gain_db"/>)", "input_gain_db", 0.0f },
        // Nested parameters are not top-level values.
        { R"(<Snapshot slot="A"><Parameter id="ceiling_db" value="-3"/></Snapshot>)", "ceiling_db", -1.0f },
    };

    for (const auto& c : cases)
    {
        // Each body must still load as a whole; only the one value is checked.
        const auto state = readBody (c.body);
        ASSERT_TRUE (state.has_value()) << c.body;
        EXPECT_EQ (state->values[indexOf (c.id)], c.expected) << c.body;
    }
}

TEST (StateReader, SnapshotsAndActiveSnapshot)
{
    // Slot names are case-sensitive, so slot a is skipped; the first Snapshot A wins, its bypass
    // and dither_mode entries leave the expected sound unchanged, B's 150 clamps to 100, and the
    // first ActiveSnapshot element wins.
    const auto state = readBody (R"(<Snapshot slot="a"><Parameter id="ceiling_db" value="-2"/></Snapshot>)"
                                 R"(<Snapshot slot="A"><Parameter id="ceiling_db" value="-3"/>)"
                                 R"(<Parameter id="bypass" value="1"/><Parameter id="dither_mode" value="TPDF 16-bit"/></Snapshot>)"
                                 R"(<Snapshot slot="A"><Parameter id="ceiling_db" value="-4"/></Snapshot>)"
                                 R"(<Snapshot slot="B"><Parameter id="transient_pct" value="150"/></Snapshot>)"
                                 R"(<ActiveSnapshot value="B"/><ActiveSnapshot value="A"/>)");
    ASSERT_TRUE (state.has_value());

    auto expectedA = defaultSound();
    expectedA[indexOf ("ceiling_db")] = -3.0f;
    auto expectedB = defaultSound();
    expectedB[indexOf ("transient_pct")] = 100.0f;
    EXPECT_EQ (state->snapshots[0], expectedA);
    EXPECT_EQ (state->snapshots[1], expectedB);
    EXPECT_EQ (state->activeSnapshot, 1);
    // Snapshot contents never leak into the top-level values.
    EXPECT_EQ (state->values, defaultValues());

    // The slot value is case-sensitive and the tag name is not; an unreadable value leaves slot A.
    EXPECT_EQ (readBody (R"(<ActiveSnapshot value="b"/>)")->activeSnapshot, 0);
    EXPECT_EQ (readBody (R"(<activesnapshot value="B"/>)")->activeSnapshot, 1);
}

TEST (StateReader, Preset)
{
    // A bare Preset leaves the name empty, origin factory and no sound; any content, even an
    // unknown parameter, creates a sound starting from defaultSound.
    const auto bare = readBody ("<Preset/>");
    EXPECT_EQ (bare->presetName, "");
    EXPECT_EQ (bare->presetOrigin, PresetOrigin::factory);
    EXPECT_FALSE (bare->presetSound.has_value());

    const auto unknownChild = readBody (R"(<Preset name="x" origin="user"><Parameter id="nothing" value="1"/></Preset>)");
    EXPECT_EQ (unknownChild->presetSound, defaultSound());
    EXPECT_EQ (unknownChild->presetOrigin, PresetOrigin::user);

    // 196 characters between two-space pads: spaces are kept and the name is cut to its first 128
    // characters; the second Preset element is ignored.
    const std::string longName = "  " + std::string (196, 'n') + "  ";
    const auto named = readBody (R"(<Preset name=")" + longName + R"(" origin="session"/><Preset name="second"/>)");
    EXPECT_EQ (named->presetName, juce::String (longName.substr (0, 128)));
    EXPECT_EQ (named->presetOrigin, PresetOrigin::session);

    // Only the exact words user and session change the origin; anything else, capitalised User
    // included, gives factory.
    for (const auto* origin : { "User", "factory", "other", "" })
        EXPECT_EQ (readBody (std::string (R"(<Preset name="p" origin=")") + origin + "\"/>")->presetOrigin,
                   PresetOrigin::factory)
            << origin;
}

struct SeedCase
{
    std::string body;
    std::uint64_t expected;
};

TEST (StateReader, DitherSeed)
{
    // The seed a PluginState starts with, kept whenever the stored value is refused.
    constexpr std::uint64_t fresh = 0x6f7a6c696d697465;
    const auto seed = [] (const char* value) { return std::string (R"(<DitherSeed value=")") + value + "\"/>"; };

    // Plain decimal digits only, at most 20 even with leading zeros, so 00000000000000000001 reads
    // as 1 while a 21-digit 1 is refused; values over 18446744073709551615 are refused rather than
    // wrapped. The first DitherSeed element decides, even when invalid.
    const SeedCase cases[] {
        { seed ("18446744073709551615"), 18446744073709551615u },
        { seed ("18446744073709551616"), fresh },
        { seed ("100000000000000000000"), fresh },
        { seed ("00000000000000000001"), 1 },
        { seed ("000000000000000000001"), fresh },
        { seed ("0"), 0 },
        { seed ("42"), 42 },
        { seed ("-1"), fresh },
        { seed ("+1"), fresh },
        { seed (" 1"), fresh },
        { seed ("1e3"), fresh },
        { seed (""), fresh },
        { "<DitherSeed/>", fresh },
        { seed ("x") + seed ("7"), fresh },
        { seed ("7") + seed ("8"), 7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readBody (c.body)->ditherSeed, c.expected) << c.body;
}

struct InterfaceCase
{
    std::string attributes;
    InterfaceState expected;
};

TEST (StateReader, Interface)
{
    // Scale rounds to nearest (150.5 to 151) and clamps to 75..200, with 100 for text; graphRange
    // snaps to 6, 12 or 24 and falls back to 12 for text; integration is 1 only for lowercase
    // transport; a flag is on only for 1, not for true.
    const InterfaceCase cases[] {
        { R"(scale="150.5")", { 151, 0, 12, false, false, false } },
        { R"(scale="74.6")", { 75, 0, 12, false, false, false } },
        { R"(scale="-5")", { 75, 0, 12, false, false, false } },
        { R"(scale="1e9")", { 200, 0, 12, false, false, false } },
        { R"(scale="big")", { 100, 0, 12, false, false, false } },
        { R"(graphRange="9")", { 100, 0, 6, false, false, false } },
        { R"(graphRange="19")", { 100, 0, 24, false, false, false } },
        { R"(graphRange="-40")", { 100, 0, 6, false, false, false } },
        { R"(graphRange="x")", { 100, 0, 12, false, false, false } },
        { R"(integration="Transport")", { 100, 0, 12, false, false, false } },
        { R"(integration="transport")", { 100, 1, 12, false, false, false } },
        { R"(lowMotion="true" highContrast="0" advanced="1")", { 100, 0, 12, false, false, true } },
        { R"(lowMotion="1" highContrast="1")", { 100, 0, 12, true, true, false } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readBody ("<Interface " + c.attributes + "/>")->interface, c.expected) << c.attributes;

    // The first Interface element wins.
    EXPECT_EQ (readBody (R"(<Interface scale="80"/><Interface scale="90"/>)")->interface.scale, 80);
}

TEST (StateValues, ClampScaleAndSnapGraphRange)
{
    // Scale bounds are 75 and 200, both inclusive.
    for (const auto& [in, out] : std::vector<std::pair<int, int>> { { 74, 75 }, { 75, 75 }, { 150, 150 }, { 201, 200 } })
        EXPECT_EQ (clampScale (in), out) << in;

    // The snapping edges lie between 9 and 10 and between 18 and 19; values far outside still land
    // on 6 or 24.
    const std::vector<std::pair<int, int>> ranges { { 0, 6 }, { 9, 6 }, { 10, 12 }, { 12, 12 }, { 18, 12 },
                                                    { 19, 24 }, { 24, 24 }, { 100, 24 } };
    for (const auto& [in, out] : ranges)
        EXPECT_EQ (snapGraphRange (in), out) << in;
}

//==============================================================================
TEST (StateReader, RefusesDamagedInput)
{
    juce::MemoryBlock valid;
    writeState (unusualState(), valid);
    const auto text = textOf (valid);

    // The block cut anywhere, and the text cut anywhere with a matching size.
    for (std::size_t size = 0; size + 1 < valid.getSize(); ++size)
        ASSERT_FALSE (readState (valid.getData(), static_cast<int> (size)).has_value()) << size;

    // Every prefix of the text lacks the root's end tag and is refused; the block loop above stops
    // one byte short of the whole, because a block missing only its terminator still reads.
    for (std::size_t length = 0; length < text.size(); ++length)
        ASSERT_FALSE (readDocument (text.substr (0, length)).has_value()) << length;

    // Random bytes, with and without a believable header.
    std::mt19937 random (20240611);
    // The fixed seed makes failures repeatable; each round draws 0 to 599 bytes, read both as a
    // raw block and as wrapped text.
    for (int round = 0; round < 2000; ++round)
    {
        std::string bytes (random() % 600, '\0');
        for (auto& b : bytes)
            b = static_cast<char> (random());

        EXPECT_FALSE (readState (bytes.data(), static_cast<int> (bytes.size())).has_value());
        EXPECT_FALSE (readDocument (bytes).has_value());
    }

    // Random damage to a valid document: never a crash; what is read is legal.
    for (int round = 0; round < 2000; ++round)
    {
        auto damaged = text;
        // One to four characters are overwritten with XML-significant ones, so damage hits tags,
        // quotes and entities.
        for (int hits = 1 + static_cast<int> (random() % 4); hits > 0; --hits)
            damaged[random() % damaged.size()] = "<>/\"'=&;x0 "[random() % 11];

        // Damage may still leave a readable document; then every value must already be a fixed
        // point of clampValue.
        if (const auto state = readDocument (damaged))
        {
            for (std::size_t i = 0; i < state->values.size(); ++i)
                EXPECT_EQ (clampValue (i, state->values[i]), state->values[i]);
        }
    }
}

TEST (StateReader, RefusesInputThatWouldOverwhelmTheParser)
{
    const std::string open = "<OzrasLimiterState " + std::string (kRootAttributes) + ">";
    const std::string close = "</OzrasLimiterState>";

    // Nesting 30000 levels deep, elements smuggled through entities, quotes and attribute values,
    // malformed markup, invalid or overlong UTF-8, unterminated constructs and a megabyte of text
    // must all be refused; kMaximumXmlNesting levels inside the root is one too many, because the
    // root counts.
    const std::vector<std::pair<const char*, std::string>> hostile {
        { "deep nesting", nested ("<a>", "</a>", 30000) },
        { "deep self-closing", nested ("<a x='1'>", "</a>", 30000) + "<a/>" },
        { "deep nesting inside a snapshot", "<Snapshot slot='A'>" + nested ("<b>", "</b>", 30000) + "</Snapshot>" },
        { "one level too deep", nested ("<a>", "</a>", kMaximumXmlNesting) },
        { "elements hidden in an entity", "&<a>" + nested ("<a>", "", 30000) + ";" },
        { "elements after a stray quote", "<a \"" + nested ("<a>", "", 30000) },
        { "elements after an unquoted value", "<a b=c>" + nested ("<a>", "", 30000) },
        { "end tags inside attributes", nested ("<a x=\"</a>\">", "", 30000) },
        { "unknown entity", "&undefined;" },
        { "raw < in an attribute", "<a x=\"<\"/>" },
        { "comment inside a tag", "<a <!-- c --> x='1'/>" },
        { "gap after <", "< a/>" },
        { "invalid UTF-8", "<a>\xe5</\xff>x" },
        { "overlong UTF-8 for ']'", "<![CDATA[\xc1\x9d]><?x?>text]]>" },
        { "unterminated comment", "<!-- " },
        { "unterminated CDATA", "<![CDATA[ " },
        { "oversized", "<a>" + std::string (1 << 20, ' ') + "</a>" },
    };

    for (const auto& [what, body] : hostile)
        EXPECT_FALSE (readDocument (open + body + close).has_value()) << what;

    // A self-referencing entity in a DOCTYPE, deeply repeated unclosed roots and a run of bare <
    // are refused too.
    EXPECT_FALSE (readDocument (R"(<!DOCTYPE r [<!ENTITY a "&a;&a;">]>)" + open + "&a;" + close).has_value());
    EXPECT_FALSE (readDocument (nested ("<OzrasLimiterState>", "", 30000)).has_value());
    EXPECT_FALSE (readDocument (nested ("<", "", 30000)).has_value());

    // The deepest accepted document: the root and its descendants fill the limit exactly.
    EXPECT_TRUE (readDocument (open + nested ("<a>", "</a>", kMaximumXmlNesting - 1) + close).has_value());
}

TEST (DocumentParser, AcceptsWhatWritersProduce)
{
    // The framework's default layout: declaration, line breaks, indentation.
    const auto pretty = stateToXml (unusualState())->toString();
    // toString's default layout, with line breaks and indentation, must parse back to the same
    // state.
    ASSERT_TRUE (pretty.contains ("\n  <Parameter"));
    const auto root = parseDocument (pretty);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (stateFromXml (*root), unusualState());

    // The first variant mixes a byte-order mark, CRLF, single quotes, spaces around =, comments,
    // processing instructions, CDATA, predefined and numeric character references and junk after
    // the root; the second closes Preset with a space before >.
    const std::string variants[] {
        "\xef\xbb\xbf<?xml version='1.0'?>\r\n<!-- saved --><?note x?>\r\n<OzrasLimiterState schema='quillfen.ozraslimiter.state'"
        " version = \"2\" >\r\n<!-- c --><![CDATA[ <not> &an element; ]]>text &amp; &lt;&gt;&quot;&apos;"
        "<?inside the root?>text<Preset name=\"&#220;ber &#x1F39A; &#9;\" origin='user' /></OzrasLimiterState>trailing <junk",
        "<OzrasLimiterState schema=\"quillfen.ozraslimiter.state\" version=\"2\"><Preset name=\"x\"></Preset ></OzrasLimiterState>",
    };

    // With or without a byte-order mark.
    EXPECT_EQ (readDocument (variants[0]), readDocument (variants[0].substr (3)));
    const auto state = readDocument (variants[0]);
    ASSERT_TRUE (state.has_value());
    // &#220; and &#x1F39A; decode to their characters, and &#9; keeps a tab.
    EXPECT_EQ (state->presetName, juce::String::fromUTF8 ("Über 🎚 \t"));
    EXPECT_EQ (state->presetOrigin, PresetOrigin::user);
    EXPECT_TRUE (readDocument (variants[1]).has_value());
}

} // namespace
