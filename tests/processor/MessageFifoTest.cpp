// Placement rules of the message ring, checked against hand-computed offsets.
#include "processor/MessageFifo.h"

#include <gtest/gtest.h>

namespace
{
// Byte i is seed + i, wrapping modulo 256, so messages pushed with different seeds differ and a
// byte taken from the wrong place shows up in a comparison.
std::vector<uint8_t> bytes (int n, uint8_t seed)
{
    std::vector<uint8_t> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (uint8_t) (seed + i);
    return v;
}

bool push (MessageFifo& f, const std::vector<uint8_t>& v) { return f.push (v.data(), (int) v.size()); }

// An empty vector means pop found nothing; the tests never push a zero-length message, so it
// cannot be mistaken for one.
std::vector<uint8_t> pop (MessageFifo& f)
{
    juce::MemoryBlock out;
    if (! f.pop (out))
        return {};
    const auto* p = static_cast<const uint8_t*> (out.getData());
    return { p, p + out.getSize() };
}
} // namespace

TEST (MessageFifo, StepIsHeaderPlusPayloadRoundedToFour)
{
    struct Case { int length, step; };
    // A step is the 4-byte header plus the payload, rounded up to a multiple of four: length 5
    // gives 4 + 5 = 9, which rounds to 12, and length 56 gives exactly 60.
    for (auto c : { Case { 1, 8 }, Case { 4, 8 }, Case { 5, 12 }, Case { 8, 12 }, Case { 9, 16 }, Case { 56, 60 } })
        EXPECT_EQ (MessageFifo::stepFor (c.length), c.step) << c.length;
}

TEST (MessageFifo, FivePayloadBytesOccupyTwelve)
{
    MessageFifo f (64);
    ASSERT_TRUE (push (f, bytes (5, 1)));
    EXPECT_EQ (f.writePosition(), 12);
    // Three bytes make 4 + 3 = 7, rounded to 8, so the write position moves from 12 to 20.
    ASSERT_TRUE (push (f, bytes (3, 9)));
    EXPECT_EQ (f.writePosition(), 20);
    EXPECT_EQ (pop (f), bytes (5, 1));
    EXPECT_EQ (f.readPosition(), 12);
    EXPECT_EQ (pop (f), bytes (3, 9));
}

TEST (MessageFifo, PushingInputGainPopsNineBytes)
{
    MessageFifo f (16384);
    // The nine characters go in without a terminator, and exactly nine bytes come back out.
    ASSERT_TRUE (f.push ("InputGain", 9));
    juce::MemoryBlock out;
    ASSERT_TRUE (f.pop (out));
    EXPECT_EQ (out.getSize(), 9u);
    EXPECT_EQ (out.toString(), "InputGain");
    EXPECT_FALSE (f.pop (out));
}

TEST (MessageFifo, WrapPlacementRules)
{
    struct Case
    {
        const char* what;
        int size, advance; // positions moved to `advance` by one message pushed and popped first
        int length;
        bool accepted;
        int writeAfter;
    };
    // The last three cases start from an untouched ring. 60 bytes make step 64, which would fill
    // all 64 bytes and leave write equal to read, so it is refused. 56 bytes make step 60 and end
    // at 60. From 32, 24 bytes make step 28 and end at 60, short of the end.
    const Case cases[] = {
        // Empty ring at 40 of 64; a 20-byte message (step 24) would end exactly at 64: marker, then 0..24.
        { "exact end wraps when the read position leaves room", 64, 40, 20, true, 24 },
        // Read position 32 = step: wrapping would make the ring look empty.
        { "exact end is dropped when the step equals the read position", 64, 32, 28, false, 32 },
        // Read position 8: the wrapped message (step 12) does not fit before it.
        { "exact end is dropped when the read position leaves no room", 64, 8, 52, false, 8 },
        { "a step equal to the size is dropped from the start", 64, 0, 60, false, 0 },
        { "a step one slot short of the size fits from the start", 64, 0, 56, true, 60 },
        { "a message that fits before the end stays in place", 64, 32, 24, true, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MessageFifo f (c.size);
        if (c.advance > 0)
        {
            // Every advance is a multiple of four, so an advance - 4 byte payload has a step of
            // exactly advance. After the push and the pop, both positions sit at advance with the
            // ring empty.
            ASSERT_TRUE (push (f, bytes (c.advance - 4, 0)));
            ASSERT_EQ ((int) pop (f).size(), c.advance - 4);
        }
        ASSERT_EQ (f.writePosition(), c.advance);
        // In the refused cases writeAfter equals advance, so a refusal must leave the write
        // position unmoved.
        EXPECT_EQ (push (f, bytes (c.length, 7)), c.accepted);
        EXPECT_EQ (f.writePosition(), c.writeAfter);
        if (c.accepted)
        {
            EXPECT_EQ (pop (f), bytes (c.length, 7));
            EXPECT_EQ (f.readPosition(), c.writeAfter);
        }
        // Whether or not the message was accepted, the ring must be empty again at the end of each
        // case.
        EXPECT_TRUE (pop (f).empty());
    }
}

TEST (MessageFifo, FillUntilDropThenDrainInOrder)
{
    MessageFifo f (256);
    std::vector<std::vector<uint8_t>> accepted;
    for (int i = 0;; ++i)
    {
        // Lengths cycle through 1 to 13 with steps from 8 to 20. Nothing is popped while filling,
        // so the loop stops at the first refusal.
        auto m = bytes (1 + i % 13, (uint8_t) i);
        if (! push (f, m))
            break;
        accepted.push_back (m);
    }
    EXPECT_GT (accepted.size(), 10u);
    for (const auto& m : accepted)
        EXPECT_EQ (pop (f), m);
    juce::MemoryBlock out;
    EXPECT_FALSE (f.pop (out));
}

TEST (MessageFifo, KeepsOrderAcrossManyWraps)
{
    MessageFifo f (128);
    int next = 0, expect = 0;
    // Three pushes per pop soon fill the ring. next advances only on an accepted push, so the
    // accepted messages form an unbroken sequence, and each pop must return exactly the one
    // expected next.
    for (int round = 0; round < 500; ++round)
    {
        for (int k = 0; k < 3; ++k)
            if (push (f, bytes (1 + next % 17, (uint8_t) next)))
                ++next;
        auto m = pop (f);
        ASSERT_FALSE (m.empty());
        ASSERT_EQ (m, bytes (1 + expect % 17, (uint8_t) expect));
        ++expect;
    }
}
