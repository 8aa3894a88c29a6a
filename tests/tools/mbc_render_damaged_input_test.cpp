// Damaged input: mbc-render refuses it with a message and reads no byte
// outside it (run under AddressSanitizer). Both kinds were found by fuzzing:
// a --state file of base64 text with stray bytes that are not UTF-8, and
// arguments that are not UTF-8; JUCE's string functions ran past the end of
// either.
#include "ToolRunner.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytes (const char* text, size_t size) { return juce::MemoryBlock (text, size); }
} // namespace

TEST (RenderStateFile, DamagedFilesAreRefusedWithAMessage)
{
    ScratchDirectory scratch;
    // The start of a real state in base64 ("AVZDMiFW...": version 1, "VC2!").
    const char base64Start[] = "AVZDMiFWBQAAPD94bWwgdmVyc2lvbj0iMS4wIiBlbmNvZGluZz0i";
    const char fuzzFound[] = "AVZDMiFWBQAAPD94bWwgdmVyc2lvbj0iMS4wIiBlbmNvZGluZz0\xff\xff`\x90\0\x15<2iPz4gPFBBUkFRFVRUNlM+";

    struct Case { const char* what; juce::MemoryBlock contents; };
    const Case cases[] = {
        { "base64 with bytes that are not UTF-8 (found by fuzzing)", bytes (fuzzFound, sizeof fuzzFound - 1) },
        { "base64 ending inside a multi-byte sequence", [&] { auto b = bytes (base64Start, sizeof base64Start - 1); b.append ("\xe2\x82", 2); return b; }() },
        { "a lone continuation byte at the start", [&] { juce::MemoryBlock b ("\x80", 1); b.append (base64Start, sizeof base64Start - 1); return b; }() },
        { "base64 cut short", bytes (base64Start, 20) },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch / "damaged.state";
        ASSERT_TRUE (file.replaceWithData (c.contents.getData(), c.contents.getSize()));
        const auto run = runTool (MBC_RENDER_PATH, { "--state", "damaged.state", "--save-state", "out.state" }, scratch.dir);
        EXPECT_EQ (run.exitCode, 2) << c.what << "\n" << run.err;
        EXPECT_TRUE (run.err.contains ("not a Halvorine MBC state")) << c.what << "\n" << run.err;
        EXPECT_FALSE ((scratch / "out.state").exists()) << c.what;
    }
}

TEST (RenderArguments, ArgumentsThatAreNotUtf8AreRefusedWithAMessage)
{
    ScratchDirectory scratch;
    const std::vector<std::vector<std::string>> cases = {
        { "caf\xe9.wav", "-o", "out.wav" },                   // a Latin-1 file name
        { "--set", "Band1Gain=\xe2\x82", "--save-state", "s" }, // ends inside a multi-byte sequence
        { "--program", "\xff" },
    };
    for (const auto& args : cases)
    {
        const auto run = runTool (MBC_RENDER_PATH, args, scratch.dir);
        EXPECT_EQ (run.exitCode, 2) << args[0] << " " << args[1] << "\n" << run.err;
        EXPECT_TRUE (run.err.contains ("is not valid UTF-8")) << run.err;
    }
}

TEST (RenderAudioInput, AHeaderWithAnImpossibleSampleWidthIsRefusedAtOnce)
{
    // Found by fuzzing: an AIFF of two channels whose header states 65503-bit
    // samples and a long length, which JUCE's reader accepts and reads slowly.
    ScratchDirectory scratch;
    juce::MemoryOutputStream aiff;
    auto be16 = [&] (int v) { aiff.writeShortBigEndian ((short) v); };
    auto be32 = [&] (int v) { aiff.writeIntBigEndian (v); };
    aiff.write ("FORM", 4); be32 (4 + 8 + 18 + 8 + 8 + 64); aiff.write ("AIFF", 4);
    aiff.write ("COMM", 4); be32 (18); be16 (2); be32 (0x7fffffff); be16 (65503); // read back as a huge width
    const uint8_t rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    aiff.write (rate44100, 10);
    aiff.write ("SSND", 4); be32 (8 + 64); be32 (0); be32 (0);
    for (int i = 0; i < 64; ++i)
        aiff.writeByte ((char) i);
    ASSERT_TRUE ((scratch / "odd.aiff").replaceWithData (aiff.getData(), aiff.getDataSize()));

    const auto run = runTool (MBC_RENDER_PATH, { "odd.aiff", "-o", "out.wav" }, scratch.dir);
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_TRUE (run.err.contains ("damaged header") && run.err.contains ("-bit samples")) << run.err;
    EXPECT_FALSE ((scratch / "out.wav").exists());
}
