// Thousands of mutated and random blobs through setStateInformation (run
// under AddressSanitizer): no crash, every parameter finite and in range.
#include "processor/PluginProcessor.h"
#include "tests/processor/HostileStates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks every parameter twice: its normalised value must be finite and between 0 and 1, and that
// value mapped back to plain units must lie inside the parameter's range. Its ASSERTs only leave
// this helper, so the caller has to test HasFatalFailure afterwards.
void expectAllInRange (Tarvex_mbcAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const float normalised = ranged->getValue();
        ASSERT_TRUE (std::isfinite (normalised)) << ranged->paramID;
        ASSERT_GE (normalised, 0.0f) << ranged->paramID;
        ASSERT_LE (normalised, 1.0f) << ranged->paramID;
        const float plain = ranged->convertFrom0to1 (normalised);
        const auto& r = ranged->getNormalisableRange();
        ASSERT_TRUE (plain >= r.start && plain <= r.end) << ranged->paramID << " " << plain;
    }
}

// Returns a copy of the seed with one to eight random edits: a byte overwritten, one bit flipped,
// a truncation, a junk token inserted, the four bytes at offset 5 overwritten, or a short slice
// duplicated.
juce::MemoryBlock mutate (const juce::MemoryBlock& seed, juce::Random& rng)
{
    juce::MemoryBlock b (seed);
    const int edits = 1 + rng.nextInt (8);
    for (int e = 0; e < edits; ++e)
    {
        // Pointer and size are read again for each edit because the previous edit may have resized
        // or moved the block.
        auto* data = static_cast<uint8_t*> (b.getData());
        const int size = (int) b.getSize();
        switch (rng.nextInt (6))
        {
            case 0: if (size > 0) data[rng.nextInt (size)] = (uint8_t) rng.nextInt (256); break;
            case 1: if (size > 0) data[rng.nextInt (size)] ^= (uint8_t) (1 << rng.nextInt (8)); break;
            // nextInt (size + 1) picks 0 to size, so the block may end up empty or stay whole.
            case 2: b.setSize ((size_t) rng.nextInt (size + 1)); break; // truncate
            case 3: { const char* junk[] = { "nan", "inf", "-1e400", "\"", "<", "/>", "&amp;", "\xff\xfe", "value=\"", "PARAM" };
                      const auto* j = junk[rng.nextInt (10)];
                      b.insert (j, std::strlen (j), (size_t) rng.nextInt (size + 1)); break; }
            // Offsets 5 to 8 hold the blob's length field; the size check keeps the four-byte
            // write inside the block.
            case 4: if (size > 9) { const int32_t len = rng.nextInt() ; std::memcpy (data + 5, &len, 4); } break;
            default: if (size > 20) { // duplicate a slice (copied first: insert may move the block)
                        // from stays below size - 10 and n below 10, so the copied slice never
                        // runs past the end of the block.
                        const int from = rng.nextInt (size - 10), n = rng.nextInt (10);
                        const juce::MemoryBlock slice (data + from, (size_t) n);
                        b.insert (slice.getData(), slice.getSize(), (size_t) rng.nextInt (size)); } break;
        }
    }
    return b;
}
} // namespace

TEST (StateFuzz, NoBlobCrashesOrLeavesAParameterOutOfRange)
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;
    // A fixed seed makes the 4000 blobs the same on every run, so a failing blob index can be
    // replayed.
    juce::Random rng (0x5eed);

    // Seeds: the default state, one whose values sit at the range edges, and
    // one that declares entities and nests deeper than a state may.
    juce::MemoryBlock defaults, edges;
    processor.getStateInformation (defaults);
    processor.setThreshold (0, 24.0f);
    processor.setAttack (3, 999.9f);
    processor.setCrossover (0, 10.0f);
    processor.setWetMix (0.0f);
    processor.getStateInformation (edges);
    const auto hostile = HostileStates::blobFor ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE PARAMETERS [ <!ENTITY v \"<a><a>&v;</a></a>\"> ]> "
                                                 "<PARAMETERS><PARAM id=\"Band1Threshold\" value=\"-10\"/><a x=\"/>\"><a x=\"/>\">&v;</a></a></PARAMETERS>");

    for (int i = 0; i < 4000; ++i)
    {
        juce::MemoryBlock blob;
        // Every eighth blob, 500 in all, is random bytes; the other 3500 mutate the three seeds in
        // turn by i % 3.
        if (i % 8 == 7)
        {
            blob.setSize ((size_t) rng.nextInt (300));
            rng.fillBitsRandomly (blob.getData(), blob.getSize());
            // Half of the random blobs get version byte 1, the one a saved state carries, so not
            // all of them fail on the first byte.
            if (blob.getSize() > 0 && rng.nextBool())
                static_cast<uint8_t*> (blob.getData())[0] = 1;
        }
        else
        {
            blob = mutate (i % 3 == 0 ? defaults : i % 3 == 1 ? edges : hostile, rng);
        }
        // One processor takes every blob, so whatever one blob leaves behind is the starting state
        // for the next.
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        expectAllInRange (processor);
        if (HasFatalFailure())
        {
            // The hex dump of the failing blob lets it be fed back directly as a test case.
            ADD_FAILURE() << "blob " << i << ": " << juce::String::toHexString (blob.getData(), (int) blob.getSize());
            return;
        }
        // Readers used by the audio path stay finite too.
        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE (std::isfinite (processor.getThreshold (b) + processor.getRatio (b) + processor.getGain (b)
                                        + processor.getAttack (b) + processor.getRelease (b)));
    }
}
