/*
 * Replaces malloc, calloc, realloc, aligned_alloc and pthread_mutex_lock so that calls made on a
 * thread between armRealtimeProbe and disarmRealtimeProbe are counted. The counters and the armed
 * flag are thread_local, so work on other threads never counts. Allocations go on to glibc's own
 * __libc entry points, and locks go to the next pthread_mutex_lock in symbol lookup order.
 */
#include "RealtimeProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace
{

thread_local bool armed = false;
thread_local long heapCalls = 0;
thread_local long lockCalls = 0;

void noteHeap() noexcept
{
    if (armed)
        ++heapCalls;
}

using MutexLock = int (*) (pthread_mutex_t*);

MutexLock realMutexLock() noexcept
{
    // RTLD_NEXT skips this file's definition, so the forwarded call reaches the library's lock
    // instead of recursing; the lookup runs once.
    static const auto real = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}

} // namespace

namespace ozl::testsupport
{

void armRealtimeProbe() noexcept
{
    // Arming zeroes both counts, so each measurement starts fresh.
    heapCalls = 0;
    lockCalls = 0;
    armed = true;
}

RealtimeCounts disarmRealtimeProbe() noexcept
{
    armed = false;
    return { heapCalls, lockCalls };
}

} // namespace ozl::testsupport

// operator new and JUCE's heap blocks all end in these; forwarding to glibc's
// own entry points keeps every block glibc's.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size) noexcept
{
    noteHeap();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteHeap();
    return __libc_calloc (count, size);
}

void* realloc (void* block, std::size_t size) noexcept
{
    noteHeap();
    return __libc_realloc (block, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteHeap();
    return __libc_memalign (alignment, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (armed)
        ++lockCalls;
    return realMutexLock() (mutex);
}
}
