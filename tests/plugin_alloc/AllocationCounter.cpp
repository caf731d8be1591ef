// The counting allocator: every heap call of this executable passes through here.
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// The C allocator, through glibc's own entry points. Sanitizers bring their own malloc, so
// there only operator new and delete are counted.
#if BRINDOLIN_COUNTS_MALLOC
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
}
#endif

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };
std::atomic<long> callsUnderLock { 0 };
std::atomic<const juce::SpinLock*> watchedLock { nullptr };

// Whether someone holds the watched lock now. A try that succeeds lets go at once; the lock
// does no heap work either way.
bool watchedLockIsHeld()
{
    const auto* lock = watchedLock.load();
    if (lock == nullptr || ! lock->tryEnter())
        return lock != nullptr;
    lock->exit();
    return false;
}

// One heap call, counted when this thread counts.
void countCall (std::atomic<long>& calls)
{
    if (! counting)
        return;
    ++calls;
    if (watchedLockIsHeld())
        ++callsUnderLock;
}

// Underneath the counted entry points, so that one operator new counts once.
void* rawMalloc (std::size_t size)
{
#if BRINDOLIN_COUNTS_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void rawFree (void* p)
{
#if BRINDOLIN_COUNTS_MALLOC
    __libc_free (p);
#else
    std::free (p);
#endif
}

void* allocate (std::size_t size)
{
    countCall (allocations);
    if (void* p = rawMalloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countCall (allocations);
    const auto a = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
        countCall (releases);
    rawFree (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

// The C allocator itself, which JUCE's HeapBlock uses.
#if BRINDOLIN_COUNTS_MALLOC
extern "C"
{
    void* malloc (std::size_t size)
    {
        countCall (allocations);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countCall (allocations);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countCall (allocations);
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            countCall (releases);
        __libc_free (p);
    }
}
#endif

namespace test
{

HeapCount::HeapCount (const juce::SpinLock* watched)
{
    allocations = 0;
    releases = 0;
    callsUnderLock = 0;
    watchedLock = watched;
    counting = true;
}

HeapCount::~HeapCount()
{
    counting = false;
    watchedLock = nullptr;
}

long HeapCount::allocated() const { return allocations.load(); }
long HeapCount::freed() const { return releases.load(); }
long HeapCount::underLock() const { return callsUnderLock.load(); }

} // namespace test
