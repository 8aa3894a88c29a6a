// Damaged input: mbc-render refuses it with a message and reads no byte
// outside it (run under AddressSanitizer). Both kinds were found by fuzzing:
// a --state file of base64 text with stray bytes that are not UTF-8, and
// arguments that are not UTF-8; JUCE's string functions ran past the end of
// either. A base64 state's stated size is checked before JUCE reserves it.
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cstring>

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
        // JUCE's "<size>.<base64>" form with a size JUCE would try to reserve.
        { "a size whose digits overflow (found by fuzzing)", [] { juce::String t ("\x0c"); t << juce::String::repeatedString ("6", 120) << "ue=\"0.0\"/>"; return bytes (t.toRawUTF8(), t.getNumBytesAsUTF8()); }() },
        { "a negative size", bytes ("-1.AVZDMiFW", 11) },
        { "a size larger than the file", bytes ("4000000000.AVZDMiFW", 19) },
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
        { "--set", "Wx=e\xc0\xba", "--save-state", "s" },    // an overlong ':' (found by fuzzing)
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

// A chunk that claims more bytes than the file has: JUCE's WAV and AIFF
// readers allocate and walk metadata chunks by their stated length, and the
// fuzzer's find (a "cue " chunk of 1.6 GB with a billion cue points, in 79
// bytes) kept the reader busy for minutes. Refused at once; an audio chunk
// that runs past the end (a file cut short) still renders.
TEST (RenderAudioInput, AChunkLongerThanTheFileIsRefusedUnlessItIsTheAudio)
{
    ScratchDirectory scratch;
    // A stereo 16-bit WAV: the format, `dataBytes` of audio stated as
    // `dataStated`, then the given chunks (id, stated length, bytes).
    struct Chunk { const char* id; juce::uint32 stated; juce::MemoryBlock bytes; };
    auto wav = [] (std::initializer_list<Chunk> chunks, int dataBytes, int dataStated) {
        juce::MemoryOutputStream body;
        body.write ("WAVEfmt ", 8);
        body.writeInt (16);
        body.writeShort (1); body.writeShort (2); body.writeInt (44100); body.writeInt (44100 * 4); body.writeShort (4); body.writeShort (16);
        body.write ("data", 4);
        body.writeInt (dataStated);
        for (int i = 0; i < dataBytes; ++i)
            body.writeByte ((char) ((i * 37) & 0x3f));
        for (const auto& c : chunks)
        {
            body.write (c.id, 4);
            body.writeInt ((int) c.stated);
            body.write (c.bytes.getData(), c.bytes.getSize());
        }
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) body.getDataSize() + (dataStated - dataBytes));
        out << body.getMemoryBlock();
        return out.getMemoryBlock();
    };
    const juce::MemoryBlock info ("INFOISFT\4\0\0\0mbc\0", 16);
    juce::MemoryOutputStream decoded;
    juce::Base64::convertFromBase64 (decoded, "UklGRnQBAABXQVZFZm10IBAAAAABAAIARKwAOxCxAgAEABAAZGF2UhAAAAABAAIARKwAOxCxAgAEABAAY3VlIElGRmEAAUlGRmEAAQAAtA==");

    // The audio chunk running past the end is left to the reader, which
    // reads the audio and finds it cut short.
    struct Case { const char* what; juce::MemoryBlock file; int exitCode; const char* message; };
    const Case cases[] = {
        { "the fuzzer's find", decoded.getMemoryBlock(), 1, "damaged header (chunk \"cue \" of 1631995465 bytes in a file of 79)" },
        { "a cue chunk stated at 1.6 GB after the audio", wav ({ { "cue ", 0x61464649u, juce::MemoryBlock ("IFFa\x01", 5) } }, 4000, 4000), 1,
          "damaged header (chunk \"cue \" of 1631995465" },
        { "a LIST chunk that fits", wav ({ { "LIST", 16, info } }, 4000, 4000), 0, "" },
        { "audio cut short: data stated longer than the file", wav ({}, 4000, 400000), 1, "truncated" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE ((scratch / "in.wav").replaceWithData (c.file.getData(), c.file.getSize()));
        (scratch / "out.wav").deleteFile();
        const auto run = runTool (MBC_RENDER_PATH, { "in.wav", "-o", "out.wav" }, scratch.dir);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.what << "\n" << run.err;
        EXPECT_TRUE (run.err.contains (c.message)) << c.what << "\n" << run.err;
        EXPECT_EQ ((scratch / "out.wav").existsAsFile(), c.exitCode == 0) << c.what;
    }
}
