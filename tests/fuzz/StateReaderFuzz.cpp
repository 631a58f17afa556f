// Feeds arbitrary bytes to the readers of outside data: the host's state block
// and the text of a state document or preset file. Aborts when a reader accepts
// something it must not, or when the parser builds a tree deeper than allowed.

#include "StateSchema.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

using namespace ozl::plugin;

int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        for (const auto* child : element->getChildIterator())
            pending.emplace_back (child, depth + 1);
    }

    return deepest;
}

template <typename Values>
void requireLegal (const Values& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        if (! (clampValue (i, values[i]) == values[i]))
            std::abort();
}

void requireLegal (const PluginState& state)
{
    requireLegal (state.values);
    requireLegal (state.snapshots[0]);
    requireLegal (state.snapshots[1]);
    if (state.presetSound.has_value())
        requireLegal (*state.presetSound);

    if (state.activeSnapshot < 0 || state.activeSnapshot > 1 || state.presetName.length() > 128
        || clampScale (state.interface.scale) != state.interface.scale
        || snapGraphRange (state.interface.graphRange) != state.interface.graphRange)
        std::abort();
}

// What was read must survive being written and read again unchanged.
void requireRoundTrip (const PluginState& state)
{
    juce::MemoryBlock block;
    writeState (state, block);
    const auto again = readState (block.getData(), static_cast<int> (block.getSize()));
    if (! again.has_value() || ! (*again == state))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<int> (std::min<std::size_t> (size, INT_MAX));

    if (const auto state = readState (data, length))
    {
        requireLegal (*state);
        requireRoundTrip (*state);
    }

    // The raw bytes, and decoded as a preset file is: UTF-8, or UTF-16 after a byte-order mark.
    if (const auto raw = parseDocument (std::string_view (reinterpret_cast<const char*> (data), size));
        raw != nullptr && depthOf (*raw) > kMaximumXmlNesting)
        std::abort();

    const auto root = parseDocument (juce::String::createStringFromData (data, length));
    if (root == nullptr)
        return 0;

    if (depthOf (*root) > kMaximumXmlNesting)
        std::abort();

    if (const auto state = stateFromXml (*root))
        requireLegal (*state);

    if (const auto preset = presetFromXml (*root))
    {
        requireLegal (preset->sound);

        // The cut to 128 characters may end the name in white space, which the
        // next reading trims; nothing else may change.
        const auto again = presetFromXml (*presetToXml (*preset));
        if (preset->name.length() > 128 || ! again.has_value() || again->name != preset->name.trim()
            || again->sound != preset->sound)
            std::abort();
    }

    return 0;
}
