// The change flags between the threads that change parameters and the
// message thread: marks from several threads at once, taken while they
// arrive, are all seen, each index once per take and in index order; clean
// under ThreadSanitizer.
#include "processor/ParameterChangeFlags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (ParameterChangeFlags, TakesEachMarkedIndexOnceInOrder)
{
    ParameterChangeFlags flags (35);
    EXPECT_FALSE (flags.pending());
    for (int i : { 30, 2, 17, 2, 34, 0, 30, -1, 35, 1000 })
        flags.mark (i); // out-of-range indexes are ignored
    EXPECT_TRUE (flags.pending());
    std::vector<int> taken;
    flags.take ([&] (int i) { taken.push_back (i); });
    EXPECT_EQ (taken, (std::vector<int> { 0, 2, 17, 30, 34 }));
    EXPECT_FALSE (flags.pending());
    taken.clear();
    flags.take ([&] (int i) { taken.push_back (i); });
    EXPECT_TRUE (taken.empty());
}

TEST (ParameterChangeFlags, ConcurrentMarksAreNeverLost)
{
    constexpr int producers = 4, count = 35, rounds = 2000;
    ParameterChangeFlags flags (count);
    // seen[i] counts takes of i; marked[i] counts marks. A mark made after the
    // consumer's last take must still be taken by the final take below.
    std::vector<std::atomic<int>> marked (count);
    std::atomic<bool> go { false }, producing { true };
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back ([&, t] {
            while (! go.load())
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r)
            {
                const int i = (t * 7 + r * 3) % count;
                marked[(size_t) i].fetch_add (1, std::memory_order_relaxed);
                flags.mark (i);
            }
        });

    std::vector<int> seen (count, 0);
    int lastTaken = -1;
    bool ordered = true;
    auto takeAll = [&] {
        lastTaken = -1;
        flags.take ([&] (int i) {
            ordered = ordered && i > lastTaken;
            lastTaken = i;
            ++seen[(size_t) i];
        });
    };
    go.store (true);
    std::thread stopper ([&] {
        for (auto& th : threads)
            th.join();
        producing.store (false);
    });
    while (producing.load())
        takeAll();
    stopper.join();
    takeAll(); // everything marked before the producers finished

    EXPECT_TRUE (ordered);
    EXPECT_FALSE (flags.pending());
    for (int i = 0; i < count; ++i)
    {
        // Marked indexes were taken at least once and never more often than marked.
        if (marked[(size_t) i].load() > 0)
        {
            EXPECT_GE (seen[(size_t) i], 1) << i;
        }
        EXPECT_LE (seen[(size_t) i], marked[(size_t) i].load()) << i;
    }
}
