// mbc-render run as a user runs it: exit codes, messages, files left behind,
// and output compared with a plain host loop over the same processor.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolRunner.h"
#include "tests/processor/HostileStates.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The processor factory is declared here without a header. Each call returns a new processor, and
// hostLoop takes ownership of it through a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Path of the binary under test, fixed at compile time by MBC_RENDER_PATH. Both runTool and
// spawnTool start this file, so every test exercises the built tool itself.
const std::string tool = MBC_RENDER_PATH;

// Keeps a JUCE GUI initialiser alive from before the first test until after the last, so JUCE is
// set up once for the whole test binary rather than in each test.
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// The pointer exists only so the registration runs during static initialisation. Google Test owns
// the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using Configure = std::function<void (juce::AudioProcessor&)>;

// What any host does: one processor, prepared once, fed the file in blocks.
juce::AudioBuffer<float> hostLoop (const juce::AudioBuffer<float>& input, double rate, int block,
                                   const Configure& configure = {})
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // A one-channel buffer gets mono buses; any other count gets stereo. The tool's own layout has
    // to match this for the comparison with the tool's output to mean anything.
    const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    // The second input bus is switched off, so the processor renders with no key signal feeding
    // it.
    layout.inputBuses.add (juce::AudioChannelSet::disabled()); // no key
    layout.outputBuses.add (set);
    // EXPECT rather than ASSERT, because this function returns a value. A refused layout is
    // reported, and the loop still runs.
    EXPECT_TRUE (processor->setBusesLayout (layout));
    // Layout and rate are set before configure, and configure runs before prepareToPlay. That way,
    // programs or parameters it sets are already in place when the processor prepares.
    processor->setRateAndBufferSizeDetails (rate, block);
    if (configure)
        configure (*processor);
    processor->prepareToPlay (rate, block);

    // The output starts as a copy of the input and is processed in place, block by block.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        // The final block is short whenever the length is not a multiple of the block. For
        // example, 44177 samples in blocks of 512 give 86 full blocks (44032 samples) and a last
        // block of 145.
        const auto count = std::min (block, output.getNumSamples() - start);
        // The view refers to the output's own channel data, offset by start, with no copy.
        // Whatever processBlock writes lands directly in output.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, count);
        // One empty MIDI buffer is shared by every block.
        processor->processBlock (view, midi);
    }
    return output;
}

// Returns the largest absolute sample difference over all channels. A shape mismatch returns
// INFINITY, so any EXPECT_LE or EXPECT_EQ against a finite bound fails rather than comparing
// unlike buffers.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// Lists the names of the files and folders directly inside dir, without recursing, sorted
// case-sensitively. Callers compare the result with an expected list, so any extra entry makes the
// comparison fail.
juce::StringArray filesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (MbcRenderBadInput, EachFailsWithOneClearLineAndLeavesNoOutput)
{
    struct Case
    {
        // Label shown by SCOPED_TRACE, so a failure names its case.
        const char* what;
        // Creates whatever the case needs inside the scratch directory. It is empty for cases the
        // tool must reject from the arguments alone.
        std::function<void (const ScratchDirectory&)> prepare;
        std::vector<std::string> args;
        // As the cases show, 1 marks a file that could not be rendered and 2 marks a usage error.
        int exitCode;
        // Only a substring of the error line, not the whole line.
        const char* message;
    };

    // Two channels of 4800 samples at 48 kHz, that is 0.1 s, shared by the cases that need an
    // input file.
    const auto signal = testSignal (2, 4800, 48000.0);
    // Cases with no prepare step name files that do not exist. The expected message therefore
    // shows the tool reports the argument error before it looks for any input.
    const std::vector<Case> cases = {
        { "missing file", {}, { "missing.wav", "-o", "out/out.wav" }, 1, "missing.wav: no such file" },
        { "a directory", [] (auto& s) { (s / "adir.wav").createDirectory(); }, { "adir.wav", "-o", "out/out.wav" }, 1, "is a directory" },
        { "not audio", [] (auto& s) { (s / "text.wav").replaceWithText ("hello, not a RIFF file"); },
          { "text.wav", "-o", "out/out.wav" }, 1, "not a readable audio file" },
        { "unknown output format", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.mp3" }, 1, "unknown output format" },
        { "truncated WAV", [&] (auto& s)
          {
              // Written at 24 bits and stereo, so each frame is 6 bytes. Cutting 3000 bytes
              // removes 500 frames that the header still claims.
              writeWav (s / "cut.wav", signal, 48000.0, 24);
              juce::MemoryBlock bytes;
              (s / "cut.wav").loadFileAsData (bytes);
              (s / "cut.wav").replaceWithData (bytes.getData(), bytes.getSize() - 3000);
          },
          { "cut.wav", "-o", "out/out.wav" }, 1, "cut.wav: truncated" },
        { "three channels", [] (auto& s) { writeWav (s / "three.wav", testSignal (3, 4800, 48000.0), 48000.0, 16); },
          { "three.wav", "-o", "out/out.wav" }, 1, "has 3 channels; only mono and stereo are supported" },
        { "no output", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); }, { "in.wav" }, 2, "no output given" },
        { "output is the input", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); }, { "in.wav", "-o", "in.wav" }, 1,
          "would overwrite its input" },
        // The same file under another name: nothing may replace it.
        { "output through a linked folder", [&] (auto& s)
          {
              writeWav (s / "in.wav", signal, 48000.0, 16);
              // "here" is a link to the scratch directory itself, so here/in.wav is in.wav under
              // another path. The tool has to recognise the file, not just compare path strings.
              s.dir.createSymbolicLink (s / "here", true);
          },
          { "in.wav", "-o", "here/in.wav" }, 1, "would overwrite its input" },
        { "output is a symbolic link to the input", [&] (auto& s)
          {
              writeWav (s / "in.wav", signal, 48000.0, 16);
              (s / "in.wav").createSymbolicLink (s / "alias.wav", true);
          },
          { "in.wav", "-o", "alias.wav" }, 1, "would overwrite its input" },
        { "output is a hard link to the input", [&] (auto& s)
          {
              // A hard link gives the same file a second name. The run reads twin.wav and is told
              // to write in.wav, so both names point at one file.
              writeWav (s / "in.wav", signal, 48000.0, 16);
              ::link ((s / "in.wav").getFullPathName().toRawUTF8(), (s / "twin.wav").getFullPathName().toRawUTF8());
          },
          { "twin.wav", "-o", "in.wav" }, 1, "would overwrite its input" },
        { "block of zero", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); }, { "in.wav", "-o", "out/out.wav", "--block", "0" },
          2, "--block 0: expected a whole number" },
        { "unknown option", {}, { "in.wav", "-o", "out/out.wav", "--loud" }, 2, "unknown option --loud" },
        { "bad --set form", {}, { "in.wav", "-o", "out/out.wav", "--set", "Band1Ratio" }, 2, "expected ID=VALUE" },
        { "unknown parameter", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.wav", "--set", "Band9Ratio=2" }, 2, "Band9Ratio=2: unknown parameter ID" },
        { "unknown program", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.wav", "--program", "No Such Program" }, 2, "unknown program \"No Such Program\"" },
        { "state that is not a state", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.wav", "--state", "in.wav" }, 2, "not a Halvorine MBC state" },
        // The processor's own checks: a state it would refuse is refused before rendering.
        { "state with a document type declaration", [&] (auto& s)
          {
              writeWav (s / "in.wav", signal, 48000.0, 16);
              // The XML declares an entity and uses it as a parameter value. The tool must refuse
              // this blob before rendering, just as the processor would.
              const auto blob = HostileStates::blobFor ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE PARAMETERS [ <!ENTITY v \"-10\"> ]> "
                                                        "<PARAMETERS><PARAM id=\"Band1Threshold\" value=\"&v;\"/></PARAMETERS>");
              (s / "doctype.state").replaceWithData (blob.getData(), blob.getSize());
          },
          { "in.wav", "-o", "out/out.wav", "--state", "doctype.state" }, 2, "doctype.state: not a Halvorine MBC state" },
        { "state nested 300000 deep", [&] (auto& s)
          {
              writeWav (s / "in.wav", signal, 48000.0, 16);
              // A state nested 300000 levels deep. The tool must turn it down with a one-line
              // error rather than fail some other way.
              const auto blob = HostileStates::deeplyNested (300000);
              (s / "deep.state").replaceWithData (blob.getData(), blob.getSize());
          },
          { "in.wav", "-o", "out/out.wav", "--state", "deep.state" }, 2, "deep.state: not a Halvorine MBC state" },
        { "missing state", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.wav", "--state", "gone.state" }, 2, "gone.state: no such file" },
        // Catalogues: lists, shards, loudness targets and reports.
        { "missing input list", {}, { "--inputs", "gone.txt", "-o", "out" }, 2, "--inputs gone.txt: no such file" },
        { "input list is a directory", [] (auto& s) { (s / "lists").createDirectory(); }, { "--inputs", "lists", "-o", "out" }, 2,
          "--inputs lists: no such file" },
        { "empty input list", [] (auto& s) { (s / "empty.txt").replaceWithText ("\n\n"); }, { "--inputs", "empty.txt", "-o", "out" }, 2,
          "--inputs empty.txt: no input files listed" },
        { "shard beyond the count", {}, { "in.wav", "-o", "out", "--shard", "3/2" }, 2, "--shard 3/2: expected K/N" },
        { "shard of zero", {}, { "in.wav", "-o", "out", "--shard", "0/0" }, 2, "--shard 0/0: expected K/N" },
        { "shard without a count", {}, { "in.wav", "-o", "out", "--shard", "1" }, 2, "--shard 1: expected K/N" },
        { "negative shard", {}, { "in.wav", "-o", "out", "--shard", "-1/2" }, 2, "--shard -1/2: expected K/N" },
        { "target that is not a number", {}, { "in.wav", "-o", "out", "--target-lufs", "loud" }, 2, "--target-lufs loud: expected a loudness" },
        { "target with trailing text", {}, { "in.wav", "-o", "out", "--target-lufs", "-16LUFS" }, 2, "--target-lufs -16LUFS: expected" },
        { "target that is not finite", {}, { "in.wav", "-o", "out", "--target-lufs", "nan" }, 2, "--target-lufs nan: expected" },
        { "target above 0 LUFS", {}, { "in.wav", "-o", "out", "--target-lufs", "3" }, 2, "--target-lufs 3: expected a loudness from -70 to 0" },
        { "true-peak maximum that is not a number", {}, { "in.wav", "-o", "out", "--target-lufs", "-16", "--true-peak-max", "x" }, 2,
          "--true-peak-max x: expected a level" },
        { "target with nothing to render", {}, { "--save-state", "s.state", "--target-lufs", "-16" }, 2, "--target-lufs needs input files" },
        { "target state from two files", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "in.wav", "-o", "out", "--target-lufs", "-16", "--save-state", "s.state" }, 2,
          "--save-state with --target-lufs needs exactly one input" },
        { "report in a missing folder", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.wav", "--report", "nowhere/report.jsonl" }, 2, "--report nowhere/report.jsonl: no such directory" },
        { "report that is a directory", [&] (auto& s) { writeWav (s / "in.wav", signal, 48000.0, 16); },
          { "in.wav", "-o", "out/out.wav", "--report", "out" }, 2, "is a directory" },
    };

    // Every case checks the same things: the exit code, the error prefix, the message, a single
    // line on stderr, nothing on stdout, and no files left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh directory for each case, so files made by one case cannot affect another.
        ScratchDirectory scratch;
        (scratch / "out").createDirectory();
        if (c.prepare)
            c.prepare (scratch);

        // The tool runs inside the scratch directory, so every relative path in args resolves
        // there.
        const auto run = runTool (tool, c.args, scratch.dir);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.startsWith ("mbc-render: error: ")) << run.err;
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        // trimEnd drops the final newline, so any newline still found means the error took more
        // than one line.
        EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;

        // Nothing under the final name, no temporary left beside it.
        juce::Array<juce::File> leftovers;
        (scratch / "out").findChildFiles (leftovers, juce::File::findFilesAndDirectories, false, "*");
        // The streamed message is only evaluated when the check fails, so leftovers[0] is only
        // read when the array is not empty.
        EXPECT_TRUE (leftovers.isEmpty()) << leftovers[0].getFullPathName();
        // Cases that pass --save-state s.state must not write the state once they fail.
        EXPECT_FALSE ((scratch / "s.state").exists());
        // A failing --report must not create the folder it was given.
        EXPECT_FALSE ((scratch / "nowhere").exists());
    }
}

TEST (MbcRenderBadInput, OneBadFileDoesNotStopTheOthers)
{
    ScratchDirectory scratch;
    writeWav (scratch / "a.wav", testSignal (2, 9000, 44100.0), 44100.0, 16);
    writeWav (scratch / "c.wav", testSignal (1, 7000, 44100.0), 44100.0, 24);

    // b.wav is never written. With --jobs 3 the three inputs may run side by side, and the missing
    // one must not stop the other two.
    const auto run = runTool (tool, { "a.wav", "b.wav", "c.wav", "-o", "out", "--jobs", "3" }, scratch.dir);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("b.wav: no such file")) << run.err;
    // The summary goes to stdout and counts successes against inputs, while the exit code is 1
    // because one file failed.
    EXPECT_TRUE (run.out.contains ("2 of 3 files rendered")) << run.out;
    // Several inputs with -o out put each result in out under the input's own name. The tool
    // creates that folder itself.
    EXPECT_TRUE ((scratch / "out/a.wav").existsAsFile());
    EXPECT_FALSE ((scratch / "out/b.wav").exists());
    EXPECT_TRUE ((scratch / "out/c.wav").existsAsFile());
}

TEST (MbcRenderFormats, KeepsRateChannelsAndDepthAndMatchesAHostLoop)
{
    struct Case
    {
        // Channel count, rate, bit depth and block size of the written file, and its length in
        // samples.
        int channels;
        double rate;
        int bits;
        int block;
        int samples;
    };
    // Lengths are not multiples of the block: the last block is short.
    const Case cases[] = {
        { 1, 44100.0, 16, 512, 44100 + 77 },
        { 2, 44100.0, 24, 1000, 30011 },
        { 1, 48000.0, 24, 512, 48000 + 1 },
        { 2, 48000.0, 16, 64, 20000 + 63 },
        { 2, 96000.0, 24, 2048, 96000 + 555 },
        { 1, 96000.0, 32, 300, 50000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch " + juce::String (c.rate) + " Hz " + juce::String (c.bits)
                      + " bit, block " + juce::String (c.block));
        ScratchDirectory scratch;
        const auto signal = testSignal (c.channels, c.samples, c.rate);
        writeWav (scratch / "in.wav", signal, c.rate, c.bits);
        // The input is read back from disk, so hostLoop processes the same quantised samples the
        // tool reads, not the unrounded test signal.
        Audio input;
        ASSERT_TRUE (readAudio (scratch / "in.wav", input));

        // The same block size is passed to the tool and to hostLoop, so both split the audio at
        // the same points.
        const auto run = runTool (tool, { "in.wav", "-o", "out.wav", "--block", std::to_string (c.block) }, scratch.dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.isEmpty()) << "no progress bar unless stderr is a terminal: " << run.err;

        Audio output;
        ASSERT_TRUE (readAudio (scratch / "out.wav", output));
        EXPECT_EQ (output.sampleRate, c.rate);
        EXPECT_EQ (output.samples.getNumChannels(), c.channels);
        EXPECT_EQ (output.samples.getNumSamples(), c.samples);
        EXPECT_EQ (output.bits, c.bits);
        // A 32-bit output is expected to be written as float, not as 32-bit integers.
        EXPECT_EQ (output.isFloat, c.bits == 32);

        const auto expected = hostLoop (input.samples, c.rate, c.block);
        // One step of the output's integer format: 1/32768 for 16 bits and 1/8388608 for 24 bits.
        // For 32-bit float the step is zero, which demands an exact match.
        const auto lsb = c.bits == 32 ? 0.0f : 1.0f / (float) (1 << (c.bits - 1));
        // The 1% margin lets a difference of exactly one step pass.
        EXPECT_LE (largestDifference (output.samples, expected), lsb * 1.01f);
    }
}

TEST (MbcRenderFormats, FloatWavFlacAndOggOnRequest)
{
    ScratchDirectory scratch;
    const auto signal = testSignal (2, 24000, 48000.0);
    writeWav (scratch / "in.wav", signal, 48000.0, 24);
    Audio input;
    ASSERT_TRUE (readAudio (scratch / "in.wav", input));
    // The tool runs below without --block, and the float output must equal this exactly. So the
    // tool's default blocking has to give the same samples as 512-sample blocks.
    const auto expected = hostLoop (input.samples, 48000.0, 512);

    ASSERT_EQ (runTool (tool, { "in.wav", "-o", "float.wav", "--float" }, scratch.dir).exitCode, 0);
    Audio asFloat;
    ASSERT_TRUE (readAudio (scratch / "float.wav", asFloat));
    EXPECT_TRUE (asFloat.isFloat);
    // Any rounding in the float path would show as a nonzero difference here.
    EXPECT_EQ (largestDifference (asFloat.samples, expected), 0.0f) << "float keeps every bit";

    ASSERT_EQ (runTool (tool, { "in.wav", "-o", "out.flac" }, scratch.dir).exitCode, 0);
    Audio flac;
    ASSERT_TRUE (readAudio (scratch / "out.flac", flac));
    EXPECT_TRUE (flac.format.containsIgnoreCase ("flac"));
    // The FLAC output keeps the 24-bit depth of its input, and the tolerance is one 24-bit step,
    // 1/2^23.
    EXPECT_EQ (flac.bits, 24);
    EXPECT_LE (largestDifference (flac.samples, expected), 1.01f / (1 << 23));

    // FLAC in, FLAC out by directory; Ogg is lossy: only its shape is checked.
    ASSERT_EQ (runTool (tool, { "out.flac", "-o", "again" }, scratch.dir).exitCode, 0);
    // A single input with a folder as output keeps the input's name and extension inside that
    // folder.
    EXPECT_TRUE ((scratch / "again/out.flac").existsAsFile());
    const auto ogg = runTool (tool, { "in.wav", "-o", "out.ogg" }, scratch.dir);
    ASSERT_EQ (ogg.exitCode, 0) << ogg.err;
    Audio vorbis;
    ASSERT_TRUE (readAudio (scratch / "out.ogg", vorbis));
    EXPECT_EQ (vorbis.samples.getNumChannels(), 2);
    // Only the channel count and a length within 2048 samples are checked, because Vorbis encoding
    // can pad or trim the ends.
    EXPECT_NEAR (vorbis.samples.getNumSamples(), 24000, 2048);

    // --float together with a .flac output fails as a rendering error (exit 1), not a usage error.
    const auto refused = runTool (tool, { "in.wav", "-o", "out.flac", "--float" }, scratch.dir);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("--float writes WAV")) << refused.err;
}

TEST (MbcRenderBatch, ParallelRenderingGivesTheSameBytesAsOneAtATime)
{
    ScratchDirectory scratch;
    juce::StringArray inputs;
    std::vector<std::string> args;
    for (int i = 0; i < 6; ++i)
    {
        const auto name = "in" + juce::String (i) + ".wav";
        // Channels alternate between 1 and 2, lengths run from 20000 to 25000, and depth is 24
        // bits for odd i and 16 bits for even. For i = 3 that is 2 channels, 23000 samples,
        // generated at 44.1 kHz, 24-bit. Every file is written as 48 kHz.
        writeWav (scratch / name, testSignal (1 + i % 2, 20000 + 1000 * i, i % 3 == 0 ? 44100.0 : 48000.0), 48000.0, i % 2 ? 24 : 16);
        args.push_back (name.toStdString());
        inputs.add (name);
    }

    auto parallel = args;
    // Six jobs for six files, so all of them may render at once.
    parallel.insert (parallel.end(), { "-o", "parallel", "--jobs", "6" });
    const auto run = runTool (tool, parallel, scratch.dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("6 of 6 files rendered")) << run.out;

    for (const auto& name : inputs)
    {
        // The trailing slash makes the single input land at serial/<name>, which is where the next
        // read looks for it.
        ASSERT_EQ (runTool (tool, { name.toStdString(), "-o", "serial/", "--jobs", "1" }, scratch.dir).exitCode, 0);
        juce::MemoryBlock a, b;
        ASSERT_TRUE ((scratch / ("parallel/" + name)).loadFileAsData (a));
        ASSERT_TRUE ((scratch / ("serial/" + name)).loadFileAsData (b));
        // Parallel and serial runs must match byte for byte, headers included, not just within a
        // tolerance.
        EXPECT_TRUE (a == b) << name;
    }
    // The inputs were added in order in0 to in5, which is already their sorted order. Any extra
    // entry in the parallel folder breaks the equality.
    EXPECT_EQ (filesIn (scratch / "parallel"), inputs) << "no temporary files left";
}

TEST (MbcRenderReport, InputLevelsAreThoseOfTheSignal)
{
    // A 1 kHz sine of amplitude 0.5: peak -6.02 dBFS, RMS -9.03 dBFS.
    ScratchDirectory scratch;
    // 48000 samples at 48 kHz is exactly 1.00 s, which is 1000 whole cycles of the sine. The
    // 32-bit float file keeps the 0.5 amplitude unrounded.
    juce::AudioBuffer<float> sine (1, 48000);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
    writeWav (scratch / "sine.wav", sine, 48000.0, 32);

    const auto run = runTool (tool, { "sine.wav", "-o", "out.wav" }, scratch.dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("input   peak   -6.0 dBFS   RMS   -9.0 dBFS")) << run.out;
    EXPECT_TRUE (run.out.contains ("48000 Hz, mono, 32-bit float, 1.00 s")) << run.out;
    EXPECT_TRUE (run.out.contains ("x real time")) << run.out;
}

TEST (MbcRenderPlot, DrawsBothWaveformsIntoAPng)
{
    ScratchDirectory scratch;
    writeWav (scratch / "a.wav", testSignal (2, 48000, 48000.0), 48000.0, 16);
    writeWav (scratch / "b.wav", testSignal (1, 20000, 48000.0), 48000.0, 16);

    const auto single = runTool (tool, { "a.wav", "-o", "out.wav", "--plot", "a.png" }, scratch.dir);
    ASSERT_EQ (single.exitCode, 0) << single.err;
    // The path the tool prints is absolute, even though --plot was given a relative name.
    EXPECT_TRUE (single.out.contains ("plot " + (scratch / "a.png").getFullPathName())) << single.out;

    const auto image = juce::ImageFileFormat::loadFrom (scratch / "a.png");
    ASSERT_TRUE (image.isValid());
    // The plot has a fixed size of 1600 by 1300 pixels, whatever the input length.
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1300);

    // The input waveform (grey) fills the top panel, the output (blue) the second.
    auto countColour = [&] (juce::Colour colour, int top, int bottom)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.getWidth(); x += 2)
                count += image.getPixelAt (x, y).getARGB() == colour.getARGB() ? 1 : 0;
        return count;
    };
    // Rows 60 to 299 sampled at 800 columns give 192000 pixels, of which more than 2000 must be
    // the input trace's grey.
    EXPECT_GT (countColour (juce::Colour (0xff7d8796), 60, 300), 2000);
    // The default program compresses the test signal, so the output trace is the smaller one.
    EXPECT_GT (countColour (juce::Colour (0xff5fb3f0), 320, 560), 1000);

    // With two inputs, --plot names a folder, and each plot takes the input's base name with .png.
    const auto batch = runTool (tool, { "a.wav", "b.wav", "-o", "out", "--plot", "plots" }, scratch.dir);
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE ((scratch / "plots/a.png").existsAsFile());
    EXPECT_TRUE ((scratch / "plots/b.png").existsAsFile());

    const auto refused = runTool (tool, { "a.wav", "b.wav", "-o", "out", "--plot", "one.png" }, scratch.dir);
    // Exit 2: a single file name for several plots is a usage error.
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.err.contains ("--plot needs a directory")) << refused.err;

    // Two inputs that differ only in their extension would draw the same plot.
    juce::File (scratch / "b.wav").copyFileTo (scratch / "a.aiff");
    const auto colliding = runTool (tool, { "a.wav", "a.aiff", "-o", "out2", "--plot", "plots2" }, scratch.dir);
    EXPECT_EQ (colliding.exitCode, 2);
    EXPECT_TRUE (colliding.err.contains ("plots2/a.png: two inputs would draw this plot")) << colliding.err;
    // The clash is caught before any work: neither the plot nor the rendered output exists
    // afterwards.
    EXPECT_FALSE ((scratch / "plots2/a.png").exists());
    EXPECT_FALSE ((scratch / "out2/a.wav").exists());
}

namespace
{
// Lists every entry in dir whose name starts with a dot, without recursing. These tests treat such
// entries as the tool's temporary files.
juce::Array<juce::File> hiddenFilesIn (const juce::File& dir)
{
    juce::Array<juce::File> found;
    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, ".*", juce::File::findFilesAndDirectories))
        found.add (entry.getFile());
    return found;
}

// Starts mbc-render in `dir` with its standard output on `stdoutFd`.
pid_t spawnTool (const std::vector<std::string>& args, const juce::File& dir, int stdoutFd)
{
    // execv takes non-const pointers. The strings stay alive in the parent, and the child replaces
    // its image before any of them could change.
    std::vector<char*> argv { const_cast<char*> (tool.c_str()) };
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    // The path is converted before fork, so the child only makes plain system calls between fork
    // and exec.
    const auto where = dir.getFullPathName().toStdString();

    const auto pid = fork();
    if (pid == 0)
    {
        // The child's stdin and stderr go to /dev/null and its stdout to stdoutFd, so only the
        // caller's descriptor receives the tool's output.
        const auto null = open ("/dev/null", O_RDWR);
        dup2 (null, 0);
        dup2 (stdoutFd, 1);
        dup2 (null, 2);
        // Changing directory first makes the relative arguments resolve inside dir.
        if (chdir (where.c_str()) == 0)
            execv (argv[0], argv.data());
        // Reached only if chdir or execv fails. The caller then sees exit status 127 instead of
        // the expected one.
        _exit (127);
    }
    return pid;
}

// Waits until the render has its hidden temporary file open: from then on a
// signal has something to clean up.
bool waitForTemporary (const juce::File& dir, pid_t pid)
{
    // Polls until a hidden entry appears or the child is gone, with no overall time limit.
    for (;;)
    {
        if (! hiddenFilesIn (dir).isEmpty())
            return true;
        // A nonzero result means the child has ended, or that waitpid failed. Either way no
        // temporary will appear, so waiting stops.
        if (waitpid (pid, nullptr, WNOHANG) != 0)
            return false;
        // The pause keeps the polling from spinning the CPU while the render gets under way.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

// A closed terminal (SIGHUP), a reader that went away (SIGPIPE), Ctrl+C and
// kill: each stops the run with 128 + the signal and leaves no file behind.
TEST (MbcRenderSignals, EveryStopSignalRemovesTheTemporaryFile)
{
    ScratchDirectory scratch;
    // Long enough in small blocks that the run is still going when signalled.
    writeWav (scratch / "long.wav", testSignal (2, 48000 * 120, 48000.0), 48000.0, 24);
    (scratch / "out").createDirectory();

    // Each signal gets its own run of the tool against the same input and output folder.
    for (const int signal : { SIGHUP, SIGPIPE, SIGINT, SIGTERM })
    {
        SCOPED_TRACE (strsignal (signal));
        // The tool's stdout is discarded here, so SIGPIPE in this loop is only ever the signal
        // sent by kill.
        const auto null = open ("/dev/null", O_WRONLY);
        const auto pid = spawnTool ({ "long.wav", "-o", "out/long.wav", "--block", "16" }, scratch.dir, null);
        // The child holds its own copy of the descriptor after fork, so the parent's copy can be
        // closed at once.
        close (null);
        ASSERT_TRUE (waitForTemporary (scratch / "out", pid)) << "the render ended before it was signalled";
        // Sent only once the temporary exists, so the tool is caught in the middle of writing.
        kill (pid, signal);
        int status = 0;
        waitpid (pid, &status, 0);
        // The tool must catch each of these signals and exit. Being terminated by the signal fails
        // this check.
        ASSERT_TRUE (WIFEXITED (status)) << "killed by signal " << WTERMSIG (status);
        // For example, SIGINT (2) gives 130 and SIGTERM (15) gives 143.
        EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
        // The temporary is gone and the final name was never created: an interrupted render leaves
        // nothing.
        EXPECT_TRUE (hiddenFilesIn (scratch / "out").isEmpty()) << hiddenFilesIn (scratch / "out")[0].getFullPathName();
        EXPECT_FALSE ((scratch / "out/long.wav").exists());
    }
}

// "mbc-render short.wav long.wav -o out | head -1": the report of the short
// file meets a closed pipe while the long one is still being written.
TEST (MbcRenderSignals, AClosedPipeStopsTheRunCleanly)
{
    ScratchDirectory scratch;
    writeWav (scratch / "short.wav", testSignal (2, 4800, 48000.0), 48000.0, 16);
    writeWav (scratch / "long.wav", testSignal (2, 48000 * 120, 48000.0), 48000.0, 24);

    int fds[2];
    ASSERT_EQ (pipe (fds), 0);
    close (fds[0]); // the reader is gone before anything is written
    // With --jobs 2 the short file finishes and tries to print its report while the long one is
    // still rendering. That write to the closed pipe is what stops the run.
    const auto pid = spawnTool ({ "long.wav", "short.wav", "-o", "out", "--block", "16", "--jobs", "2" }, scratch.dir, fds[1]);
    // The parent drops its write end too, so the child holds the only writer and the pipe has no
    // reader at all.
    close (fds[1]);
    int status = 0;
    waitpid (pid, &status, 0);
    ASSERT_TRUE (WIFEXITED (status)) << "killed by signal " << WTERMSIG (status);
    // SIGPIPE is 13 on Linux, so the expected status is 141: the tool exits with the signal's code
    // rather than dying from it.
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGPIPE);
    // The long file's temporary is removed and its final output never appears, even though the
    // stop came from another file's report.
    EXPECT_TRUE (hiddenFilesIn (scratch / "out").isEmpty()) << hiddenFilesIn (scratch / "out")[0].getFullPathName();
    EXPECT_FALSE ((scratch / "out/long.wav").exists());
}
