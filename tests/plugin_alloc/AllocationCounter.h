// Counts heap use by thread: this executable's own global operator new and delete (and, in
// builds without a sanitizer, the C allocator too, which JUCE's HeapBlock uses) count every
// call made while the calling thread has counting switched on.
#pragma once

#include <juce_core/juce_core.h>

// The C allocator is counted only where glibc's own entry points are there to call, and no
// sanitizer brings its own malloc.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define BRINDOLIN_COUNTS_MALLOC 1
#else
 #define BRINDOLIN_COUNTS_MALLOC 0
#endif

namespace test
{

// Heap calls made by this thread inside one scope. With a lock watched, the calls made while
// that lock is held are also counted apart: the lock must then be taken by no other thread
// meanwhile, since whoever holds it counts.
class HeapCount
{
public:
    explicit HeapCount (const juce::SpinLock* watched = nullptr);
    ~HeapCount();

    long allocated() const;
    long freed() const;
    long underLock() const; // allocations and frees while the watched lock was held

    HeapCount (const HeapCount&) = delete;
    HeapCount& operator= (const HeapCount&) = delete;
};

} // namespace test
