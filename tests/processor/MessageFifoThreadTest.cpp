// One producer (the audio thread) and one consumer (the message thread) at
// once, messages of varying length written whole or in pieces (reserve, then
// commit): nothing lost while there is room, no torn message; clean under
// ThreadSanitizer.
#include "processor/MessageFifo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

TEST (MessageFifo, ProducerAndConsumerThreadsLoseNothingWhileThereIsRoom)
{
    constexpr int messages = 20000;
    MessageFifo fifo (4096);
    std::thread producer ([&] {
        for (int i = 0; i < messages; ++i)
        {
            // "<i>" padded with dots to a length that varies with i.
            const auto text = juce::String (i).paddedRight ('.', 8 + i % 23);
            const int length = (int) text.getNumBytesAsUTF8();
            for (;;) // full: wait for the consumer (test only)
            {
                if (i % 2 == 0 ? fifo.push (text.toRawUTF8(), length) : [&] {
                        auto* space = fifo.reserve (length);
                        if (space == nullptr)
                            return false;
                        std::memcpy (space, text.toRawUTF8(), (size_t) length);
                        fifo.commit();
                        return true;
                    }())
                    break;
                std::this_thread::yield();
            }
        }
    });

    juce::MemoryBlock out;
    for (int received = 0; received < messages;)
    {
        if (! fifo.pop (out))
        {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ ((int) out.getSize(), 8 + received % 23);
        ASSERT_EQ (out.toString().upToFirstOccurrenceOf (".", false, false).getIntValue(), received) << out.toString();
        ++received;
    }
    producer.join();
    EXPECT_FALSE (fifo.pop (out));
}
