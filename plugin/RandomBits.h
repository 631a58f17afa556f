#pragma once

#include <cstdint>

namespace ozl::plugin
{

// 64 unpredictable bits, safe to draw from any thread at any time: hosts build
// instances on several threads at once, so no generator is shared.
std::uint64_t freshRandomBits() noexcept;

} // namespace ozl::plugin
