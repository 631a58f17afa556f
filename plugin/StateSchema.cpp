/*
 * Converts the limiter's saved state and its user presets to and from XML, and reads XML text
 * through expat into the framework's element tree. Writing runs stateToXml or presetToXml, which
 * emit one "Parameter" element per row through writeParameter; writeState then wraps the
 * single-line text in the framework's binary layout. Reading runs readState or a caller's text
 * through parseDocument and TreeBuilder, then stateFromXml or presetFromXml check tag, schema and
 * version and overwrite defaults only with what parses. For parameters, first occurrences and
 * unknown text fall back as in readParameters and readValue, while unknown elements are skipped.
 * Rows are looked up in parameterSpecs by index, so values and specs must share one order.
 */
#include "StateSchema.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ozl::plugin
{
namespace
{

constexpr auto kStateTag = "OzrasLimiterState";
constexpr auto kStateSchema = "quillfen.ozraslimiter.state";
// Written as the version attribute; readers never compare against it, they only require a positive
// number.
constexpr int kStateVersion = 2;
constexpr auto kEngineVersion = "0.1.0";

constexpr auto kPresetTag = "OzrasLimiterPreset";
constexpr auto kPresetSchema = "quillfen.ozraslimiter.preset";
constexpr int kPresetVersion = 1;

constexpr auto kParameterTag = "Parameter";
// Preset names read from either format are cut to this many characters.
constexpr int kMaximumNameLength = 128;

// The framework's memory-block wrapper around an XML text.
constexpr std::uint32_t kBinaryXmlMagic = 0x21324356;

// Far above any state or preset this or a later version writes; the parser
// keeps the whole document in memory.
constexpr std::size_t kMaximumDocumentBytes = 1 << 20;

// Element names are matched without regard to letter case, as the framework's
// tag comparison does (without its debug assertion on a case mismatch).
bool isNamed (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

std::string_view bytesOf (const juce::String& text)
{
    // A view into the String's own UTF-8 buffer, valid only while that String lives unchanged, so
    // callers keep it in a named local.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// 1 to maximumDigits decimal digits and nothing else, within 64 bits.
std::optional<std::uint64_t> parseDigits (const juce::String& text, std::size_t maximumDigits)
{
    const auto bytes = bytesOf (text);
    // The digit count bounds the value: 9 digits always fit an int, while 20 digits can exceed 64
    // bits (99999999999999999999), which from_chars reports as an error below.
    if (bytes.empty() || bytes.size() > maximumDigits
        || ! std::all_of (bytes.begin(), bytes.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;

    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars (bytes.data(), bytes.data() + bytes.size(), value);
    if (error != std::errc() || end != bytes.data() + bytes.size())
        return std::nullopt;

    return value;
}

// Every positive format version is read by the same rules.
bool hasReadableVersion (const juce::XmlElement& root)
{
    // At most 999999999; "0", "+1" or " 1" are refused.
    const auto version = parseDigits (root.getStringAttribute ("version"), 9);
    return version.has_value() && *version > 0;
}

bool isDocumentOf (const juce::XmlElement& root, const char* tag, const char* schema)
{
    // The tag is matched ignoring case, the schema exactly.
    return isNamed (root, tag) && root.getStringAttribute ("schema") == schema && hasReadableVersion (root);
}

// Strict decimal syntax: [+-] digits with an optional point (at least one
// digit), an optional exponent with at least one digit; nothing around it.
// Read exactly and independent of the locale; a number beyond the range of a
// double is refused like a non-finite one (the framework's reader overflows
// on long exponents).
std::optional<double> parseNumber (const juce::String& text)
{
    const auto bytes = bytesOf (text);
    std::size_t i = 0;
    // Bounds-checked, so the scans below never read past the end.
    const auto isDigit = [&bytes] (std::size_t at) { return at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; };
    const auto skipDigits = [&] {
        const auto start = i;
        while (isDigit (i))
            ++i;
        return i - start;
    };

    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;

    // Digits before and after the point count together: ".5" and "5." pass, "." alone and "" fail
    // here, so bytes.front() below is never reached on empty text.
    auto digits = skipDigits();
    if (i < bytes.size() && bytes[i] == '.')
    {
        ++i;
        digits += skipDigits();
    }

    if (digits == 0)
        return std::nullopt;

    // "1e" and "1e+" are refused; the exponent needs a digit.
    if (i < bytes.size() && (bytes[i] == 'e' || bytes[i] == 'E'))
    {
        ++i;
        if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-'))
            ++i;
        if (skipDigits() == 0)
            return std::nullopt;
    }

    // Trailing bytes such as " " or "f" make the whole text unreadable.
    if (i != bytes.size())
        return std::nullopt;

    // from_chars rejects a leading '+', so it is dropped; a '-' stays.
    const auto number = bytes.front() == '+' ? bytes.substr (1) : bytes;
    double value = 0.0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);
    // Text like "1e400" is out of range for from_chars and refused rather than becoming infinity.
    if (error != std::errc() || end != number.data() + number.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// index must be a valid row of parameterSpecs; the element's id comes from that row.
void writeParameter (juce::XmlElement& parent, std::size_t index, float value)
{
    const auto& spec = parameterSpecs()[index];
    auto* element = parent.createNewChildElement (kParameterTag);
    element->setAttribute ("id", spec.id);

    switch (spec.kind)
    {
        case ParameterKind::toggle:
            // Toggles store only "0" or "1", split at 0.5: 0.49 writes "0".
            element->setAttribute ("value", value >= 0.5f ? "1" : "0");
            return;

        case ParameterKind::choice:
            // The value passes through clampValue before indexing the labels, and the label text,
            // not its position, is stored; readValue matches it back by text.
            element->setAttribute ("value", spec.choices[static_cast<std::size_t> (clampValue (index, value))]);
            return;

        case ParameterKind::linear:
        case ParameterKind::logarithmic:
            break;
    }

    // The shortest of the usual spellings that reads back as the same float.
    for (int decimals = 0; decimals <= 9; ++decimals)
    {
        const auto text = formatNumber (value, decimals);
        if (const auto number = parseNumber (text); number.has_value() && static_cast<float> (*number) == value)
        {
            element->setAttribute ("value", text);
            return;
        }
    }

    // The shortest text that reads back as the same float.
    std::array<char, 32> buffer {};
    // Without a precision, to_chars gives the shortest text that round-trips the float, which fits
    // easily in 32 bytes.
    const auto written = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    element->setAttribute ("value", juce::String (buffer.data(), static_cast<std::size_t> (written.ptr - buffer.data())));
}

// One "Parameter" element's value, by the row's rule; unreadable text leaves it.
void readValue (const juce::XmlElement& element, std::size_t index, float& value)
{
    const auto& spec = parameterSpecs()[index];
    const auto text = element.getStringAttribute ("value");

    // Choice labels are matched exactly, case included; the value becomes the label's position and
    // an unknown label leaves the old value.
    if (spec.kind == ParameterKind::choice)
    {
        const auto label = std::find_if (spec.choices.begin(), spec.choices.end(),
                                         [&text] (const char* choice) { return text == choice; });
        if (label != spec.choices.end())
            value = static_cast<float> (label - spec.choices.begin());
        return;
    }

    // Toggles, linear and logarithmic rows all read as numbers here, limited by clampValue to the
    // row's range.
    if (const auto number = parseNumber (text))
        value = clampValue (index, *number);
}

// The element's direct "Parameter" children into the first values.size() rows;
// the first element of an ID wins, other IDs are ignored.
void readParameters (const juce::XmlElement& parent, std::span<float> values)
{
    // One flag per parameter, fresh on each call, so a repeated id after the first is skipped.
    std::array<bool, kNumParameters> taken {};

    // Direct children only: the root's pass does not see the "Parameter" elements inside Snapshot
    // or Preset.
    for (const auto* element : parent.getChildIterator())
    {
        if (! isNamed (*element, kParameterTag))
            continue;

        const auto id = element->getStringAttribute ("id");
        const auto index = parameterIndex (bytesOf (id));
        // Rows at or beyond values.size() are skipped, so a shorter span takes only its leading
        // rows.
        if (! index.has_value() || *index >= values.size() || taken[*index])
            continue;

        taken[*index] = true;
        readValue (*element, *index, values[*index]);
    }
}

void writeSound (juce::XmlElement& parent, const SoundValues& sound)
{
    // A sound is written under the same ids as the leading rows of the main values.
    for (std::size_t i = 0; i < sound.size(); ++i)
        writeParameter (parent, i, sound[i]);
}

SoundValues readSound (const juce::XmlElement& parent)
{
    // Starts from the defaults, so a row missing from the element reads as its default, not as an
    // earlier value.
    auto sound = defaultSound();
    readParameters (parent, sound);
    return sound;
}

const char* originWord (PresetOrigin origin)
{
    switch (origin)
    {
        case PresetOrigin::factory: return "factory";
        case PresetOrigin::user: return "user";
        case PresetOrigin::session: break;
    }

    // Session falls out of the switch to reach this return.
    return "session";
}

PresetOrigin originFromWord (const juce::String& word)
{
    if (word == "user")
        return PresetOrigin::user;
    if (word == "session")
        return PresetOrigin::session;
    // A missing or unknown origin reads as factory.
    return PresetOrigin::factory;
}

// A number limited to [low, high] and rounded, halves away from zero.
std::optional<int> readInteger (const juce::XmlElement& element, const char* attribute, double low, double high)
{
    // Clamped before rounding and casting, so text like "1e300" cannot overflow the int; 2.5 gives
    // 3, -4 with low 0 gives 0.
    if (const auto number = parseNumber (element.getStringAttribute (attribute)))
        return static_cast<int> (std::round (std::clamp (*number, low, high)));

    return std::nullopt;
}

InterfaceState readInterface (const juce::XmlElement& element)
{
    InterfaceState interface;

    // Read within 0 to 1000, then clampScale narrows to 75..200: "150.4" gives 150, "50" gives 75.
    if (const auto scale = readInteger (element, "scale", 0.0, 1000.0))
        interface.scale = clampScale (*scale);

    // Snapped to 6, 12 or 24 by snapGraphRange.
    if (const auto range = readInteger (element, "graphRange", 0.0, 100.0))
        interface.graphRange = snapGraphRange (*range);

    // Only the exact text "1" sets a flag; "true" or "yes" reads as off.
    const auto flag = [&element] (const char* attribute) { return element.getStringAttribute (attribute) == "1"; };
    // Anything other than "transport" reads as 0, the manual mode.
    interface.integration = element.getStringAttribute ("integration") == "transport" ? 1 : 0;
    interface.lowMotion = flag ("lowMotion");
    interface.highContrast = flag ("highContrast");
    interface.advanced = flag ("advanced");
    return interface;
}

//==============================================================================
// Builds the element tree of a document from expat's events, without recursion
// and without the text between elements (no reader looks at it). Refuses a
// document type (and with it every entity beyond the predefined five) and
// nesting beyond the limit; stops at the end of the root element, so whatever
// follows it is ignored.
class TreeBuilder
{
public:
    TreeBuilder() : parser (XML_ParserCreate ("UTF-8"))
    {
        // If expat cannot create a parser, parse returns nullptr for every input.
        if (parser == nullptr)
            return;

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);
        // External parameter entities are never read.
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    ~TreeBuilder()
    {
        if (parser != nullptr)
            XML_ParserFree (parser);
    }

    TreeBuilder (const TreeBuilder&) = delete;
    TreeBuilder& operator= (const TreeBuilder&) = delete;

    std::unique_ptr<juce::XmlElement> parse (std::string_view text)
    {
        if (parser == nullptr)
            return nullptr;

        // The whole text goes in one call marked final; its size fits an int because parseDocument
        // and readState limit documents to kMaximumDocumentBytes.
        const auto status = XML_Parse (parser, text.data(), static_cast<int> (text.size()), XML_TRUE);
        // Stopping after the root makes XML_Parse report XML_ERROR_ABORTED; that counts as success
        // only once the root has closed, while a refusal also aborts but sets refused.
        const bool complete = status == XML_STATUS_OK || (rootClosed && XML_GetErrorCode (parser) == XML_ERROR_ABORTED);

        // A document cut off before its root closes leaves rootClosed false and is refused.
        if (! complete || refused || ! rootClosed)
            return nullptr;

        return std::move (root);
    }

private:
    // An element's children wait here until it closes, then go in front of the
    // list one by one: appending to the framework's list walks all of it.
    struct OpenElement
    {
        // Owned by the root pointer or by its parent's children list, never by this entry.
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static juce::String textOf (const XML_Char* text) { return juce::String::fromUTF8 (text); }

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        // open holds the chain of elements not yet closed, so its size is the current depth.
        if (self.open.size() >= static_cast<std::size_t> (kMaximumXmlNesting))
        {
            self.refuse();
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (textOf (name));
        // expat passes attributes as a null-terminated array of name and value pairs.
        for (auto* attribute = attributes; attribute[0] != nullptr; attribute += 2)
            element->setAttribute (juce::Identifier (textOf (attribute[0])), textOf (attribute[1]));

        auto* raw = element.get();
        // The first element seen becomes the document's root.
        if (self.open.empty())
            self.root = std::move (element);
        else
            self.open.back().children.push_back (std::move (element));

        // Pushed after being attached, so its own children collect in its entry.
        self.open.push_back ({ raw, {} });
    }

    static void XMLCALL endElement (void* user, const XML_Char*)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        auto& closing = self.open.back();

        // Inserting at position 0 from the last child back restores document order: for a, b, c it
        // inserts c, then b before it, then a.
        for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
            closing.element->insertChildElement (child->release(), 0);

        self.open.pop_back();
        if (self.open.empty())
        {
            self.rootClosed = true;
            // Stopping here leaves anything after the root element unread.
            XML_StopParser (self.parser, XML_FALSE);
        }
    }

    static void XMLCALL startDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Any document type declaration refuses the whole document.
        static_cast<TreeBuilder*> (user)->refuse();
    }

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open;
    bool refused = false;
    bool rootClosed = false;
};

} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> parseDocument (std::string_view text)
{
    // White space before the declaration is no reason to refuse a document.
    const auto first = text.find_first_not_of (" \t\r\n");
    // Empty or whitespace-only text is refused; the size limit counts the leading whitespace too.
    if (first == std::string_view::npos || text.size() > kMaximumDocumentBytes)
        return nullptr;

    // XML allows a declaration only at the very start, so leading whitespace is cut before expat
    // sees it.
    return TreeBuilder().parse (text.substr (first));
}

std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    return parseDocument (bytesOf (text));
}

std::unique_ptr<juce::XmlElement> stateToXml (const PluginState& state)
{
    auto root = std::make_unique<juce::XmlElement> (kStateTag);
    root->setAttribute ("schema", kStateSchema);
    root->setAttribute ("version", kStateVersion);
    root->setAttribute ("engine", kEngineVersion);

    for (std::size_t i = 0; i < state.values.size(); ++i)
        writeParameter (*root, i, state.values[i]);

    // Slot 0 is written as "A", every other slot as "B".
    for (std::size_t slot = 0; slot < state.snapshots.size(); ++slot)
    {
        auto* snapshot = root->createNewChildElement ("Snapshot");
        snapshot->setAttribute ("slot", slot == 0 ? "A" : "B");
        writeSound (*snapshot, state.snapshots[slot]);
    }

    root->createNewChildElement ("ActiveSnapshot")->setAttribute ("value", state.activeSnapshot == 0 ? "A" : "B");

    auto* preset = root->createNewChildElement ("Preset");
    preset->setAttribute ("name", state.presetName);
    preset->setAttribute ("origin", originWord (state.presetOrigin));
    // The preset's sound is written only when present; the reader restores it only when a
    // "Parameter" child exists, so absence survives the round trip.
    if (state.presetSound.has_value())
        writeSound (*preset, *state.presetSound);

    // Written in decimal and read back by parseDigits with up to 20 digits.
    root->createNewChildElement ("DitherSeed")->setAttribute ("value", juce::String (state.ditherSeed));

    auto* interface = root->createNewChildElement ("Interface");
    interface->setAttribute ("scale", state.interface.scale);
    interface->setAttribute ("integration", state.interface.integration == 1 ? "transport" : "manual");
    interface->setAttribute ("graphRange", state.interface.graphRange);
    interface->setAttribute ("lowMotion", state.interface.lowMotion ? "1" : "0");
    interface->setAttribute ("highContrast", state.interface.highContrast ? "1" : "0");
    interface->setAttribute ("advanced", state.interface.advanced ? "1" : "0");

    return root;
}

void writeState (const PluginState& state, juce::MemoryBlock& destination)
{
    // The bytes of AudioProcessor::copyXmlToBinary: magic, text size, text, 0.
    juce::MemoryOutputStream text;
    stateToXml (state)->writeTo (text, juce::XmlElement::TextFormat().singleLine());

    // Not appending, so the destination's earlier bytes are replaced.
    juce::MemoryOutputStream out (destination, false);
    // The framework's streams write integers little-endian, matching littleEndianInt in readState.
    out.writeInt (static_cast<int> (kBinaryXmlMagic));
    out.writeInt (static_cast<int> (text.getDataSize()));
    out.write (text.getData(), text.getDataSize());
    // The terminating zero is not counted in the stored size; the reader also stops at the first
    // zero byte.
    out.writeByte (0);
}

std::optional<PluginState> readState (const void* data, int size)
{
    // Fewer than 8 bytes cannot hold the magic and size header.
    if (data == nullptr || size < 8)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kBinaryXmlMagic)
        return std::nullopt;

    // size is at least 8 here, so size - 8 cannot wrap; a length of 0 or one beyond the block or
    // the document limit is refused.
    const auto length = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length < 1 || length > static_cast<std::size_t> (size) - 8 || length > kMaximumDocumentBytes)
        return std::nullopt;

    const auto* first = bytes + 8;
    // The text ends at the first zero byte within the stated length; one starting with zero is
    // refused.
    const auto* end = std::find (first, first + length, '\0');
    if (end == first)
        return std::nullopt;

    const auto root = parseDocument (std::string_view (first, static_cast<std::size_t> (end - first)));
    if (root == nullptr)
        return std::nullopt;

    return stateFromXml (*root);
}

std::optional<PluginState> stateFromXml (const juce::XmlElement& root)
{
    if (! isDocumentOf (root, kStateTag, kStateSchema))
        return std::nullopt;

    // Every field not found below keeps this default.
    PluginState state;
    readParameters (root, state.values);

    std::array<bool, 2> snapshotRead {};
    bool activeRead = false, presetRead = false, seedRead = false, interfaceRead = false;

    // For each kind, std::exchange returns false only on its first element, so the first of each
    // wins and later ones fall through unread.
    for (const auto* element : root.getChildIterator())
    {
        if (isNamed (*element, "Snapshot"))
        {
            const auto slot = element->getStringAttribute ("slot");
            // A slot other than exactly "A" or "B" is ignored.
            const auto index = slot == "A" ? 0 : (slot == "B" ? 1 : -1);
            if (index >= 0 && ! snapshotRead[static_cast<std::size_t> (index)])
            {
                snapshotRead[static_cast<std::size_t> (index)] = true;
                state.snapshots[static_cast<std::size_t> (index)] = readSound (*element);
            }
        }
        else if (isNamed (*element, "ActiveSnapshot") && ! std::exchange (activeRead, true))
        {
            // Anything but "B" selects snapshot A.
            state.activeSnapshot = element->getStringAttribute ("value") == "B" ? 1 : 0;
        }
        else if (isNamed (*element, "Preset") && ! std::exchange (presetRead, true))
        {
            // The state's preset name is cut but not trimmed, unlike a preset file's name.
            state.presetName = element->getStringAttribute ("name").substring (0, kMaximumNameLength);
            state.presetOrigin = originFromWord (element->getStringAttribute ("origin"));
            const auto children = element->getChildIterator();
            if (std::any_of (children.begin(), children.end(),
                             [] (const juce::XmlElement* child) { return isNamed (*child, kParameterTag); }))
                state.presetSound = readSound (*element);
        }
        else if (isNamed (*element, "DitherSeed") && ! std::exchange (seedRead, true))
        {
            // An unreadable or over-64-bit seed leaves the default seed.
            if (const auto seed = parseDigits (element->getStringAttribute ("value"), 20))
                state.ditherSeed = *seed;
        }
        else if (isNamed (*element, "Interface") && ! std::exchange (interfaceRead, true))
        {
            state.interface = readInterface (*element);
        }
    }

    return state;
}

std::unique_ptr<juce::XmlElement> presetToXml (const UserPreset& preset)
{
    auto root = std::make_unique<juce::XmlElement> (kPresetTag);
    root->setAttribute ("schema", kPresetSchema);
    root->setAttribute ("version", kPresetVersion);
    root->setAttribute ("name", preset.name);
    writeSound (*root, preset.sound);
    return root;
}

std::optional<UserPreset> presetFromXml (const juce::XmlElement& root)
{
    if (! isDocumentOf (root, kPresetTag, kPresetSchema))
        return std::nullopt;

    // A name of only spaces makes the whole preset unreadable.
    const auto name = root.getStringAttribute ("name").trim();
    if (name.isEmpty())
        return std::nullopt;

    // Cut after trimming, so the limit counts no leading spaces.
    return UserPreset { name.substring (0, kMaximumNameLength), readSound (root) };
}

int clampScale (int scale) noexcept
{
    return std::clamp (scale, 75, 200);
}

int snapGraphRange (int range) noexcept
{
    const auto distance = [range] (int to) { return std::abs (range - to); };
    // Ties go to the smaller range: 9 is 3 from both 6 and 12 and gives 6; 18 is 6 from both 12
    // and 24 and gives 12; 0 gives 6 and 100 gives 24.
    const auto nearer = distance (12) < distance (6) ? 12 : 6;
    return distance (24) < distance (nearer) ? 24 : nearer;
}

} // namespace ozl::plugin
