#pragma once

// Counts heap and lock calls made on the calling thread while armed, so tests
// can prove that an audio road neither allocates nor locks. The interposed
// malloc family and pthread_mutex_lock live in RealtimeProbe.cpp; link it into
// a test binary of its own (it replaces the C library's entry points).

namespace ozl::testsupport
{

struct RealtimeCounts
{
    long heap = 0;
    long locks = 0;
};

void armRealtimeProbe() noexcept;
RealtimeCounts disarmRealtimeProbe() noexcept;

template <typename Work>
RealtimeCounts countRealtimeViolations (Work&& work)
{
    armRealtimeProbe();
    work();
    return disarmRealtimeProbe();
}

} // namespace ozl::testsupport
