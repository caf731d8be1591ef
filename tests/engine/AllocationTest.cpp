// Heap use while playing: process, trigger, release, setParam and setDrag never allocate, also
// when the gesture list is kept full. Counted by this executable's own operator new.
#include "RandomPlayer.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

// operator new[] and the nothrow forms go through this one, and every delete through free.
// GCC takes malloc and free inside the replacements for a mismatched pair; they are not.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
#endif

using namespace enginetest;

namespace
{
// Counts the allocations f makes on this thread.
template <typename F>
long allocationsIn (F&& f)
{
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations;
}

TEST (Allocation, theCountingCatchesAnAllocation)
{
    volatile size_t size = 100; // keeps the compiler from leaving the allocation out
    EXPECT_EQ (allocationsIn ([&] { std::vector<int> v (size); }), 1) << "the counter itself should work";
}

TEST (Allocation, playingAndRenderingNeverAllocate)
{
    for (const double rate : { 48000.0, 44100.0, 8000.0 })
    {
        auto e = makeEngine (rate);
        EngineConfig largest;
        largest.slots = 16;
        largest.rows = 2;
        e->configure (largest);
        RandomPlayer player (0xa110c);
        player.allowBuilds = false;
        std::vector<float> l (1024), r (1024);
        const long count = allocationsIn ([&] {
            for (long done = 0; done < (long) (2 * rate);)
            {
                while (player.chance (0.6))
                    player.randomCall (*e);
                const int n = player.randomBlock();
                e->process (l.data(), r.data(), n);
                e->process (nullptr, r.data(), 1);
                done += n + 1;
            }
        });
        EXPECT_EQ (count, 0) << "allocations while playing at " << rate << " Hz";
    }
}

TEST (Allocation, aFullGestureListAndARollReversingEveryStepNeverAllocate)
{
    auto e = makeEngine();
    e->setParam ("rollRate", -5); // a twist queued in every step
    e->trigger ("roll", 1, 1);
    std::vector<float> l (64), r (64);
    const long count = allocationsIn ([&] {
        for (int block = 0; block < 400; ++block)
        {
            for (int k = 0; k < 45; ++k)
                e->trigger (k % 2 ? "flick" : "alt", 1, 2);
            e->process (l.data(), r.data(), 64);
        }
    });
    EXPECT_EQ (count, 0) << "allocations with the gesture list kept full";
    EXPECT_EQ (e->gestures.size(), 41u);
}
} // namespace
