// mbc-render on catalogues: the JSON report, reruns that finish only what is
// missing, input lists and shards.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolder.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
// The path to the built tool, passed in by the build as a macro.
const std::string tool = MBC_RENDER_PATH;

// Parses each line of a JSON-lines file as one value. Trailing whitespace is trimmed first, so the
// final newline adds no empty line. A line that fails to parse fails the test but is still pushed,
// so line counts stay comparable.
std::vector<Json::Value> reportLines (const juce::File& file)
{
    std::vector<Json::Value> lines;
    juce::StringArray text;
    text.addLines (file.loadFileAsString().trimEnd());
    for (const auto& line : text)
    {
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader (Json::CharReaderBuilder().newCharReader());
        const auto utf8 = line.toStdString();
        EXPECT_TRUE (reader->parse (utf8.data(), utf8.data() + utf8.size(), &value, &errors)) << errors << "\n" << utf8;
        lines.push_back (value);
    }
    return lines;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// A small catalogue: short files of different lengths, rates and channel counts.
std::vector<std::string> makeCatalogue (const ScratchDirectory& scratch, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        const auto name = "track" + juce::String (i) + ".wav";
        // For example, i = 0 gives mono, 44100 Hz, 22050 frames, 16-bit. i = 3 gives stereo, 44100
        // Hz, 22050 + 2991 = 25041 frames, 24-bit.
        const auto rate = i % 3 == 0 ? 44100.0 : 48000.0;
        writeWav (scratch / name, testSignal (1 + i % 2, (int) rate / 2 + 997 * i, rate), rate, i % 2 ? 24 : 16);
        names.push_back (name.toStdString());
    }
    return names;
}

// Takes a by value, appends b and returns it. Tests use it to join file lists and options into one
// argument vector.
std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

// Several jobs finishing in any order, two runs into the same file: every line
// whole and parseable, one per input and run, with the failure's text.
TEST (MbcRenderJsonReport, OneWholeLinePerInputFromEveryRun)
{
    ScratchDirectory scratch;
    const auto names = makeCatalogue (scratch, 8);
    // The eight tracks plus one absent file, rendered by four jobs. The report is named so that
    // both runs write to the same file.
    const auto args = names + std::vector<std::string> { "missing.wav", "-o", "out", "--jobs", "4", "--report", "report.jsonl" };

    const auto first = runTool (tool, args, scratch.dir);
    // Exit code 1 comes from the one failing input; the other eight still render.
    EXPECT_EQ (first.exitCode, 1);
    const auto second = runTool (tool, args, scratch.dir);
    EXPECT_EQ (second.exitCode, 1);
    EXPECT_TRUE (second.out.contains ("8 of 9 files rendered")) << "the terminal report stays: " << second.out;

    const auto lines = reportLines (scratch / "report.jsonl");
    // Nine inputs times two runs gives 18 lines. This holds only if the second run appends to the
    // report instead of replacing it.
    ASSERT_EQ (lines.size(), 18u);
    std::multiset<std::string> inputs;
    for (const auto& line : lines)
    {
        // Inputs are counted by file name, because the report holds full paths.
        inputs.insert (juce::File (line["input"].asString()).getFileName().toStdString());
        const bool missing = juce::String (line["input"].asString()).endsWith ("missing.wav");
        SCOPED_TRACE (line["input"].asString());
        EXPECT_EQ (line["status"].asString(), missing ? "failed" : "ok");
        EXPECT_EQ (juce::String (line["error"].asString()).contains ("missing.wav: no such file"), missing);
        EXPECT_EQ (line["settings"]["block"].asInt(), 512);
        EXPECT_TRUE (line["seconds"].isDouble() || line["seconds"].isInt());
        if (missing)
            continue;
        // The output is the input's file name inside the out folder, given as a full path.
        EXPECT_EQ (line["output"].asString(), (scratch / "out").getChildFile (juce::File (line["input"].asString()).getFileName())
                                                  .getFullPathName().toStdString());
        EXPECT_EQ (line["bands"].size(), 4u);
        EXPECT_LE (line["bands"][0]["largest_gain_reduction_db"].asDouble(), 0.0);
        EXPECT_TRUE (line["input_levels"]["integrated_lufs"].isDouble());
        EXPECT_TRUE (line["output_levels"]["true_peak_dbtp"].isDouble());
        EXPECT_EQ (line["renders"].asInt(), 1);
    }
    // Each input appears exactly twice, once per run, so concurrent jobs neither lost nor
    // duplicated a line.
    for (const auto& name : names + std::vector<std::string> { "missing.wav" })
        EXPECT_EQ (inputs.count (name), 2u) << name;
}

// A run killed outright leaves its hidden temporary; the rerun replaces it,
// keeps what is complete and renders what is missing or damaged.
TEST (MbcRenderSkipExisting, FinishesOnlyWhatIsMissing)
{
    ScratchDirectory scratch;
    const auto names = makeCatalogue (scratch, 3);
    // Two minutes of stereo at 48 kHz makes the render last long enough to be killed partway
    // through.
    writeWav (scratch / "long.wav", testSignal (2, 48000 * 120, 48000.0), 48000.0, 24);
    const auto all = names + std::vector<std::string> { "long.wav" };

    // The fresh folder is a complete reference render, used for the byte comparisons below.
    ASSERT_EQ (runTool (tool, names + std::vector<std::string> { "-o", "fresh" }, scratch.dir).exitCode, 0);
    ASSERT_EQ (runTool (tool, names + std::vector<std::string> { "-o", "out" }, scratch.dir).exitCode, 0);
    (scratch / "out/track0.wav").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    (scratch / "out/track1.wav").deleteFile();
    (scratch / "out/track2.wav").replaceWithText ("damaged"); // not a complete output

    // Killed while writing long.wav: its temporary stays.
    const auto killed = runTool ("/bin/sh", { "-c", "'" + tool + "' long.wav -o out/ --block 16 >/dev/null & p=$!; i=0; "
                                              "while [ -z \"$(ls -a out | grep '^\\.long')\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
                                              "kill -9 $p; wait $p; exit 0" }, scratch.dir);
    // The script above polls every 10 ms, up to 3000 times (about 30 s), for a hidden entry in out
    // starting with .long. It then kills the tool with SIGKILL, so the tool runs no cleanup. The
    // script always exits 0, so this checks only that the shell ran.
    ASSERT_EQ (killed.exitCode, 0);
    juce::Array<juce::File> stale;
    (scratch / "out").findChildFiles (stale, juce::File::findFiles, false, ".long*");
    ASSERT_EQ (stale.size(), 1) << "the killed run left its temporary";
    EXPECT_FALSE ((scratch / "out/long.wav").exists());

    // The rerun with --skip-existing covers all four inputs and writes a separate report.
    const auto rerun = runTool (tool, all + std::vector<std::string> { "-o", "out", "--skip-existing", "--report", "r.jsonl" }, scratch.dir);
    ASSERT_EQ (rerun.exitCode, 0) << rerun.err;
    // Three renders: track1 was deleted, track2 is damaged and long.wav has only its temporary.
    // track0 is the one already complete.
    EXPECT_TRUE (rerun.out.contains ("3 of 4 files rendered")) << rerun.out;
    EXPECT_TRUE (rerun.out.contains ("1 already complete")) << rerun.out;
    // An unchanged modification time shows that track0 was left alone.
    EXPECT_EQ ((scratch / "out/track0.wav").getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0)) << "kept, not rewritten";
    EXPECT_TRUE (bytesOf (scratch / "out/track1.wav") == bytesOf (scratch / "fresh/track1.wav"));
    EXPECT_TRUE (bytesOf (scratch / "out/track2.wav") == bytesOf (scratch / "fresh/track2.wav"));
    EXPECT_TRUE ((scratch / "out/long.wav").existsAsFile());
    EXPECT_FALSE (stale[0].exists()) << "the stale temporary is replaced";

    // Keyed by file name; if a name appeared twice, its last line would win.
    std::map<std::string, std::string> status;
    for (const auto& line : reportLines (scratch / "r.jsonl"))
        status[juce::File (line["input"].asString()).getFileName().toStdString()] = line["status"].asString();
    EXPECT_EQ (status["track0.wav"], "skipped");
    EXPECT_EQ (status["track1.wav"], "ok");
    EXPECT_EQ (status["long.wav"], "ok");
}

// One path a line, relative to the working directory, blank lines and
// Windows line ends tolerated; after any inputs given as arguments.
TEST (MbcRenderInputList, FromAFileOrStandardInput)
{
    ScratchDirectory scratch;
    const auto names = makeCatalogue (scratch, 4);
    (scratch / "sub").createDirectory();
    // Moves one track to a subfolder under a name with a space, then lists it by absolute path.
    // The output below keeps only the file name, not the subfolder.
    juce::File (scratch / names[3]).moveFileTo (scratch / "sub/with space.wav");
    (scratch / "list.txt").replaceWithText (juce::String (names[1]) + "\r\n\r\n" + (scratch / "sub/with space.wav").getFullPathName() + "\r\n");

    // names[0] is given as an argument and two more come from the list, which contains an empty
    // CRLF line. That makes three inputs.
    const auto fromFile = runTool (tool, { names[0], "--inputs", "list.txt", "-o", "out" }, scratch.dir);
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE (fromFile.out.contains ("3 of 3 files rendered")) << fromFile.out;
    EXPECT_TRUE ((scratch / "out/with space.wav").existsAsFile());
    EXPECT_TRUE ((scratch / ("out/" + juce::String (names[1]))).existsAsFile());

    // "-" makes the tool read the list from standard input. printf prints each name on its own
    // line.
    const auto fromPipe = runTool ("/bin/sh", { "-c", "printf '%s\\n' " + names[2] + " " + names[0] + " | '" + tool + "' --inputs - -o piped" },
                                   scratch.dir);
    ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
    EXPECT_TRUE ((scratch / ("piped/" + juce::String (names[2]))).existsAsFile());
    EXPECT_TRUE ((scratch / ("piped/" + juce::String (names[0]))).existsAsFile());
    // The same input gives the same bytes, whether it came from a list file or a pipe.
    EXPECT_TRUE (bytesOf (scratch / ("piped/" + juce::String (names[0]))) == bytesOf (scratch / ("out/" + juce::String (names[0]))));
}

// Shard K of N takes inputs K, K+N, ...: together the shards render every
// input once, the same bytes as one run; a shard with nothing to do succeeds.
TEST (MbcRenderShard, ShardsCoverTheCatalogueOnceWithTheSameBytes)
{
    ScratchDirectory scratch;
    const auto names = makeCatalogue (scratch, 7);
    juce::String list;
    for (const auto& name : names)
        list << name << "\n";
    (scratch / "list.txt").replaceWithText (list);

    // One unsharded run produces the reference output in whole.
    ASSERT_EQ (runTool (tool, { "--inputs", "list.txt", "-o", "whole" }, scratch.dir).exitCode, 0);
    for (int k = 0; k < 3; ++k)
    {
        const auto report = "shard" + std::to_string (k) + ".jsonl";
        // With seven inputs and three shards, shard 0 takes inputs 0, 3 and 6, shard 1 takes 1 and
        // 4, and shard 2 takes 2 and 5. All shards write into the same sharded folder.
        const auto run = runTool (tool, { "--inputs", "list.txt", "-o", "sharded", "--shard", std::to_string (k) + "/3", "--report", report },
                                  scratch.dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        std::set<std::string> got, expected;
        for (const auto& line : reportLines (scratch / juce::String (report)))
            got.insert (juce::File (line["input"].asString()).getFileName().toStdString());
        // Builds the expected set by the same stride rule, from k in steps of 3.
        for (size_t i = (size_t) k; i < names.size(); i += 3)
            expected.insert (names[i]);
        EXPECT_EQ (got, expected) << "shard " << k;
    }
    for (const auto& name : names)
        EXPECT_TRUE (bytesOf (scratch / ("sharded/" + juce::String (name))) == bytesOf (scratch / ("whole/" + juce::String (name)))) << name;

    // Shard 5 of 8 over two inputs would start at index 5, past the end. It has nothing to do and
    // must still exit 0 with a message.
    const auto empty = runTool (tool, { names[0], names[1], "-o", "none", "--shard", "5/8" }, scratch.dir);
    EXPECT_EQ (empty.exitCode, 0) << empty.err;
    EXPECT_TRUE (empty.out.contains ("shard 5/8: no inputs")) << empty.out;
}

// Shards on a cluster start at the same moment and all create the output
// folder and its parents: none may fail because another made them first.
// Threads released together stand in for the processes, which seldom meet
// within the few microseconds that matter.
TEST (MbcRenderShard, ShardsStartedTogetherShareNewFolders)
{
    ScratchDirectory scratch;
    // Eight threads race on each of 200 rounds. Every round uses a new path four folders deep, so
    // each level has to be created.
    constexpr int racers = 8;
    for (int round = 0; round < 200; ++round)
    {
        const auto dir = scratch / ("r" + juce::String (round) + "/a/b/out");
        // waiting counts down as threads arrive. Each thread spins until the count reaches zero,
        // so all eight calls start as close together as the scheduler allows.
        std::atomic<int> waiting { racers }, failed { 0 };
        std::vector<std::thread> threads;
        for (int k = 0; k < racers; ++k)
            threads.emplace_back ([&]
                                  {
                                      for (--waiting; waiting.load() > 0;)
                                          std::this_thread::yield();
                                      // Failures are counted atomically, because any thread may
                                      // fail.
                                      if (! ensureSharedFolder (dir))
                                          ++failed;
                                  });
        for (auto& t : threads)
            t.join();
        // The first round with a failure stops the test and reports its round number.
        ASSERT_EQ (failed.load(), 0) << "round " << round;
        ASSERT_TRUE (dir.isDirectory());
    }

    // A file where the folder should be is still refused.
    (scratch / "taken").replaceWithText ("x");
    // An existing file in the folder's place must be refused, and so must any path below that
    // file.
    EXPECT_FALSE (ensureSharedFolder (scratch / "taken"));
    EXPECT_FALSE (ensureSharedFolder (scratch / "taken/below"));
}
