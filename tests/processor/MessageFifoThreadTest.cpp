// Several producers (host automation, message and audio threads) pushing
// parameter IDs at once, one consumer: nothing lost while there is room, no
// torn message; clean under ThreadSanitizer.
#include "processor/MessageFifo.h"

#include <gtest/gtest.h>

#include <thread>

TEST (MultiProducerMessageFifo, ConcurrentPushersLoseNothingWhileThereIsRoom)
{
    constexpr int producers = 4, perProducer = 3000;
    MultiProducerMessageFifo fifo (16384);
    std::atomic<bool> go { false };
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back ([&, t] {
            while (! go.load())
                std::this_thread::yield();
            for (int i = 0; i < perProducer; ++i)
            {
                // "P<t>:<i>" padded to a length that varies with i.
                const auto text = ("P" + juce::String (t) + ":" + juce::String (i)).paddedRight ('.', 8 + i % 9);
                while (! fifo.push (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
                    std::this_thread::yield(); // full: wait for the consumer (test only)
            }
            done.fetch_add (1);
        });

    std::vector<int> nextFromProducer (producers, 0);
    juce::MemoryBlock out;
    int received = 0;
    go.store (true);
    while (received < producers * perProducer)
    {
        if (! fifo.pop (out))
        {
            std::this_thread::yield();
            continue;
        }
        const auto text = out.toString().upToFirstOccurrenceOf (".", false, false);
        const int t = text.substring (1).getIntValue();
        const int i = text.fromFirstOccurrenceOf (":", false, false).getIntValue();
        ASSERT_GE (t, 0);
        ASSERT_LT (t, producers);
        // Each producer's messages arrive complete and in its own order.
        ASSERT_EQ (i, nextFromProducer[(size_t) t]) << out.toString();
        ASSERT_EQ ((int) out.getSize(), 8 + i % 9);
        ++nextFromProducer[(size_t) t];
        ++received;
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (done.load(), producers);
    EXPECT_FALSE (fifo.pop (out));
}
