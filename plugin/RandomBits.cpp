#include "RandomBits.h"

#include <atomic>
#include <chrono>
#include <random>

namespace ozl::plugin
{

std::uint64_t freshRandomBits() noexcept
{
    try
    {
        // A device of its own per draw: the system's entropy source is safe
        // to read from any thread, a shared generator is not.
        std::random_device device;
        const auto high = static_cast<std::uint64_t> (device());
        const auto low = static_cast<std::uint64_t> (device());
        return (high << 32) | low;
    }
    catch (...)
    {
        // No entropy source at all: the clock and a counter still keep draws
        // apart, which is all a seed or a temporary name needs.
        static std::atomic<std::uint64_t> draws { 0 };
        const auto ticks = static_cast<std::uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count());
        return ticks ^ (++draws * 0x9e3779b97f4a7c15ull);
    }
}

} // namespace ozl::plugin
