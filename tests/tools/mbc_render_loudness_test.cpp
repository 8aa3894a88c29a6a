// mbc-render's loudness figures against signals whose loudness is known by
// hand, and loudness targets checked on the files written.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolRunner.h"

#include <ebur128.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <functional>

namespace
{
const std::string tool = MBC_RENDER_PATH;

struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

constexpr double rate = 48000.0;

// Appends seconds of a 1 kHz sine at dBFS (peak) to the given channels; -inf: silence.
void appendSine (juce::AudioBuffer<float>& buffer, double seconds, double dBFS, std::vector<int> channels)
{
    const auto start = buffer.getNumSamples();
    const auto count = (int) std::lround (seconds * rate);
    buffer.setSize (std::max (buffer.getNumChannels(), 2), start + count, true, true);
    const auto amplitude = std::isfinite (dBFS) ? std::pow (10.0, dBFS / 20.0) : 0.0;
    for (auto c : channels)
        for (int i = 0; i < count; ++i)
            buffer.setSample (c, start + i, (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));
}

std::vector<Json::Value> reportLines (const juce::File& file)
{
    std::vector<Json::Value> lines;
    juce::StringArray text;
    text.addLines (file.loadFileAsString().trimEnd());
    for (const auto& line : text)
    {
        Json::Value value;
        std::string errors;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader (builder.newCharReader());
        const auto utf8 = line.toStdString();
        EXPECT_TRUE (reader->parse (utf8.data(), utf8.data() + utf8.size(), &value, &errors)) << errors << "\n" << utf8;
        lines.push_back (value);
    }
    return lines;
}

// The integrated loudness of a written file, measured here.
double integratedLoudnessOf (const juce::File& file)
{
    Audio audio;
    if (! readAudio (file, audio))
        return NAN;
    const auto channels = audio.samples.getNumChannels();
    auto* state = ebur128_init ((unsigned int) channels, (unsigned long) audio.sampleRate, EBUR128_MODE_I);
    std::vector<float> frames ((size_t) (audio.samples.getNumSamples() * channels));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.samples.getNumSamples(); ++i)
            frames[(size_t) (i * channels + c)] = audio.samples.getSample (c, i);
    ebur128_add_frames_float (state, frames.data(), (size_t) audio.samples.getNumSamples());
    double lufs = NAN;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace

// ITU-R BS.1770: a 1 kHz sine at -20 dBFS measures -23.0 LUFS in one channel of
// a stereo file and -20.0 LUFS in both; its true peak is its peak; a steady
// tone has no loudness range.
TEST (MbcRenderLoudness, KnownSignalsMeasureTheirHandComputedValues)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::AudioBuffer<float>&)> make;
        double integrated, maxShortTerm, maxMomentary, truePeak;
        double range; // NAN: not checked
    };
    const Case cases[] = {
        { "-20 dBFS in the left channel", [] (auto& b) { appendSine (b, 10.0, -20.0, { 0 }); }, -23.0, -23.0, -23.0, -20.0, 0.0 },
        { "-20 dBFS in both channels", [] (auto& b) { appendSine (b, 10.0, -20.0, { 0, 1 }); }, -20.0, -20.0, -20.0, -20.0, 0.0 },
        // 5 s at -20, 5 s of silence, 5 s at -40. The absolute gate drops the
        // silence, the relative gate (10 LU below) the quiet part; what remains
        // are the 47 whole 400 ms blocks of the loud part and the three that
        // overlap its end by 3/4, 2/4 and 1/4: -20 + 10 log10 (48.5 / 50).
        // With the absolute gate only it would be near -23 LUFS.
        { "gated: loud, silent, quiet", [] (auto& b)
          {
              appendSine (b, 5.0, -20.0, { 0, 1 });
              appendSine (b, 5.0, -INFINITY, { 0, 1 });
              appendSine (b, 5.0, -40.0, { 0, 1 });
          },
          -20.0 + 10.0 * std::log10 (48.5 / 50.0), -20.0, -20.0, -20.0, NAN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchDirectory scratch;
        juce::AudioBuffer<float> signal (2, 0);
        c.make (signal);
        writeWav (scratch / "in.wav", signal, rate, 32);

        const auto run = runTool (tool, { "in.wav", "-o", "out.wav", "--report", "report.jsonl" }, scratch.dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto lines = reportLines (scratch / "report.jsonl");
        ASSERT_EQ (lines.size(), 1u);
        const auto& in = lines[0]["input_levels"];
        EXPECT_NEAR (in["integrated_lufs"].asDouble(), c.integrated, 0.02);
        EXPECT_NEAR (in["max_short_term_lufs"].asDouble(), c.maxShortTerm, 0.02);
        EXPECT_NEAR (in["max_momentary_lufs"].asDouble(), c.maxMomentary, 0.02);
        EXPECT_NEAR (in["true_peak_dbtp"].asDouble(), c.truePeak, 0.05);
        if (! std::isnan (c.range))
        {
            EXPECT_NEAR (in["loudness_range_lu"].asDouble(), c.range, 0.05);
        }

        // The output's figures are those of the file written.
        EXPECT_NEAR (lines[0]["output_levels"]["integrated_lufs"].asDouble(), integratedLoudnessOf (scratch / "out.wav"), 0.01);

        // And the terminal says the same.
        EXPECT_TRUE (run.out.contains ("input   loudness " + juce::String (c.integrated, 1).paddedLeft (' ', 6) + " LUFS")) << run.out;
    }
}

// The plot's loudness panel: both short-term traces drawn below the gain panel.
TEST (MbcRenderLoudness, ThePlotDrawsTheShortTermLoudnessOfInputAndOutput)
{
    ScratchDirectory scratch;
    writeWav (scratch / "in.wav", testSignal (2, 48000 * 4, rate), rate, 16);
    const auto run = runTool (tool, { "in.wav", "-o", "out.wav", "--plot", "in.png", "--target-lufs", "-30" },
                              scratch.dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto image = juce::ImageFileFormat::loadFrom (scratch / "in.png");
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getHeight(), 1300);
    // Lowest and highest row of each trace's colour in the loudness panel.
    auto rows = [&] (juce::Colour colour)
    {
        int first = -1, last = -1;
        for (int y = 1030; y < 1256; ++y)
            for (int x = 100; x < image.getWidth() - 30; x += 1)
                if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                {
                    first = first < 0 ? y : first;
                    last = y;
                }
        return std::pair { first, last };
    };
    const auto input = rows (juce::Colour (0xff7d8796));
    const auto output = rows (juce::Colour (0xff5fb3f0));
    ASSERT_GT (input.first, 0) << "no input trace";
    ASSERT_GT (output.first, 0) << "no output trace";
    // Brought down to -30 LUFS, the output's trace peaks lower than the input's.
    EXPECT_GT (output.first, input.first);
}

// The output lands on the target, measured on the file; the gain is in the
// Output Gain parameter, so the saved state, or the reported value given to
// --set, renders the same bytes without a target.
TEST (MbcRenderLoudnessTarget, LandsWithinATenthOfALoudnessUnitAndIsReproducible)
{
    struct Case
    {
        int channels;
        double rate;
        int bits;
        double target;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        { 2, 48000.0, 24, -23.0, {} },
        { 1, 44100.0, 16, -16.0, { "--program", "5" } },
        { 2, 96000.0, 24, -14.0, { "--set", "WetMix=50" } }, // half the effect: half of Output Gain reaches the output
        { 2, 48000.0, 32, -30.0, { "--set", "OutputGain=-12" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch " + juce::String (c.rate) + " Hz, target " + juce::String (c.target));
        ScratchDirectory scratch;
        writeWav (scratch / "in.wav", testSignal (c.channels, (int) (c.rate * 5), c.rate), c.rate, c.bits);

        std::vector<std::string> args { "in.wav", "-o", "target.wav", "--target-lufs", std::to_string (c.target), "--true-peak-max", "6",
                                        "--save-state", "target.state", "--report", "report.jsonl" };
        args.insert (args.end(), c.settings.begin(), c.settings.end());
        const auto run = runTool (tool, args, scratch.dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        EXPECT_NEAR (integratedLoudnessOf (scratch / "target.wav"), c.target, 0.1);
        const auto line = reportLines (scratch / "report.jsonl").at (0);
        EXPECT_EQ (line["status"].asString(), "ok");
        EXPECT_NEAR (line["output_levels"]["integrated_lufs"].asDouble(), c.target, 0.006) << "one correction, exact to half a step of Output Gain";
        EXPECT_EQ (line["renders"].asInt(), 2);

        ASSERT_EQ (runTool (tool, { "in.wav", "-o", "from-state.wav", "--state", "target.state" }, scratch.dir).exitCode, 0);
        EXPECT_TRUE (bytesOf (scratch / "target.wav") == bytesOf (scratch / "from-state.wav"));

        auto withSet = c.settings;
        withSet.insert (withSet.begin(), { "in.wav", "-o", "from-set.wav" });
        withSet.insert (withSet.end(), { "--set", "OutputGain=" + line["output_gain_db"].asString() });
        ASSERT_EQ (runTool (tool, withSet, scratch.dir).exitCode, 0);
        EXPECT_TRUE (bytesOf (scratch / "target.wav") == bytesOf (scratch / "from-set.wav")) << line["output_gain_db"].asString();
    }
}

TEST (MbcRenderLoudnessTarget, ATruePeakAboveTheMaximumIsWrittenAndFlagged)
{
    ScratchDirectory scratch;
    writeWav (scratch / "in.wav", testSignal (2, 48000 * 4, rate), rate, 24);

    const auto run = runTool (tool, { "in.wav", "-o", "loud.wav", "--target-lufs", "-8", "--report", "report.jsonl", "--float" },
                              scratch.dir);
    EXPECT_EQ (run.exitCode, 3) << "the documented exit code";
    EXPECT_TRUE (run.out.contains ("warning: true peak")) << run.out;
    EXPECT_NEAR (integratedLoudnessOf (scratch / "loud.wav"), -8.0, 0.1) << "written at the target all the same";
    const auto line = reportLines (scratch / "report.jsonl").at (0);
    EXPECT_EQ (line["status"].asString(), "true peak over");
    EXPECT_GT (line["output_levels"]["true_peak_dbtp"].asDouble(), -1.0);

    // A failure elsewhere in the batch outranks it.
    const auto mixed = runTool (tool, { "in.wav", "missing.wav", "-o", "out", "--target-lufs", "-8" }, scratch.dir);
    EXPECT_EQ (mixed.exitCode, 1);
}

// Where no Output Gain can reach the target: a clear message, no file.
TEST (MbcRenderLoudnessTarget, UnreachableTargetsFailClearlyAndWriteNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::AudioBuffer<float>&)> make;
        std::vector<std::string> extra;
        const char* message;
    };
    const Case cases[] = {
        { "silence", [] (auto& b) { appendSine (b, 3.0, -INFINITY, { 0, 1 }); }, {}, "loudness undefined (silent, or shorter than 0.4 s)" },
        { "shorter than one 400 ms block", [] (auto& b) { appendSine (b, 0.3, -20.0, { 0, 1 }); }, {}, "loudness undefined" },
        { "below the absolute gate", [] (auto& b) { appendSine (b, 3.0, -75.0, { 0, 1 }); }, {}, "loudness undefined" },
        { "needs more than +24 dB", [] (auto& b) { appendSine (b, 3.0, -55.0, { 0, 1 }); }, {},
          "needs Output Gain 3" },
        { "Mix at 0 %", [] (auto& b) { appendSine (b, 3.0, -20.0, { 0, 1 }); }, { "--set", "WetMix=0" },
          "Mix is 0 %, so Output Gain cannot change the loudness" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchDirectory scratch;
        juce::AudioBuffer<float> signal (2, 0);
        c.make (signal);
        writeWav (scratch / "in.wav", signal, rate, 24);
        std::vector<std::string> args { "in.wav", "-o", "out/in.wav", "--target-lufs", "-23", "--report", "report.jsonl" };
        args.insert (args.end(), c.extra.begin(), c.extra.end());
        (scratch / "out").createDirectory();

        const auto run = runTool (tool, args, scratch.dir);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.err;
        juce::Array<juce::File> left;
        (scratch / "out").findChildFiles (left, juce::File::findFilesAndDirectories, false, "*");
        EXPECT_TRUE (left.isEmpty()) << left[0].getFullPathName();
        const auto line = reportLines (scratch / "report.jsonl").at (0);
        EXPECT_EQ (line["status"].asString(), "failed");
        EXPECT_TRUE (juce::String (line["error"].asString()).contains (c.message));
    }
}

// --no-loudness: the same file, peak and RMS as computed by hand, no loudness
// anywhere, and samples beyond full scale still counted: as many as a float
// render of the same settings holds.
TEST (MbcRenderLoudness, WithoutTheLoudnessTheFileAndLevelsStayTheSame)
{
    ScratchDirectory scratch;
    juce::AudioBuffer<float> signal (2, 0);
    appendSine (signal, 3.0, -3.0, { 0, 1 });
    writeWav (scratch / "in.wav", signal, rate, 24);
    // Ratio 1 everywhere and +6 dB out: about half the sine's samples go beyond full scale.
    std::vector<std::string> settings { "--set", "OutputGain=6" };
    for (int b = 1; b <= 4; ++b)
        settings.insert (settings.end(), { "--set", "Band" + std::to_string (b) + "Ratio=1" });

    auto render = [&] (std::vector<std::string> args) {
        args.insert (args.end(), settings.begin(), settings.end());
        return runTool (tool, args, scratch.dir);
    };
    const auto measured = render ({ "in.wav", "-o", "measured.wav", "--report", "measured.jsonl" });
    const auto fast = render ({ "in.wav", "-o", "fast.wav", "--report", "fast.jsonl", "--no-loudness" });
    const auto floating = render ({ "in.wav", "-o", "float.wav", "--float" });
    ASSERT_EQ (measured.exitCode, 0) << measured.err;
    ASSERT_EQ (fast.exitCode, 0) << fast.err;
    ASSERT_EQ (floating.exitCode, 0) << floating.err;

    EXPECT_TRUE (bytesOf (scratch / "fast.wav") == bytesOf (scratch / "measured.wav"));
    EXPECT_TRUE (measured.out.contains ("loudness"));
    EXPECT_FALSE (fast.out.contains ("loudness")) << fast.out;

    Audio beyond;
    ASSERT_TRUE (readAudio (scratch / "float.wav", beyond));
    long over = 0;
    for (int c = 0; c < beyond.samples.getNumChannels(); ++c)
        for (int i = 0; i < beyond.samples.getNumSamples(); ++i)
            over += std::abs (beyond.samples.getSample (c, i)) > 1.0f ? 1 : 0;
    EXPECT_GT (over, signal.getNumSamples() / 2);

    const auto withLoudness = reportLines (scratch / "measured.jsonl");
    const auto without = reportLines (scratch / "fast.jsonl");
    ASSERT_EQ (without.size(), 1u);
    ASSERT_EQ (withLoudness.size(), 1u);
    const auto& in = without[0]["input_levels"];
    EXPECT_NEAR (in["peak_dbfs"].asDouble(), -3.0, 0.01);
    EXPECT_NEAR (in["rms_dbfs"].asDouble(), -3.0 - 10.0 * std::log10 (2.0), 0.01); // a sine's RMS is its peak / sqrt 2
    EXPECT_FALSE (in.isMember ("integrated_lufs"));
    EXPECT_FALSE (without[0]["output_levels"].isMember ("true_peak_dbtp"));
    EXPECT_TRUE (withLoudness[0]["output_levels"].isMember ("true_peak_dbtp"));
    for (const auto* key : { "peak_dbfs", "rms_dbfs" })
        EXPECT_EQ (without[0]["output_levels"][key], withLoudness[0]["output_levels"][key]) << key;
    EXPECT_EQ (without[0]["clipped_samples"].asInt64(), over);
    EXPECT_EQ (withLoudness[0]["clipped_samples"].asInt64(), over);

    // What needs the loudness refuses to go without it.
    for (const auto& option : { std::vector<std::string> { "--target-lufs", "-20" }, std::vector<std::string> { "--plot", "p.png" } })
    {
        std::vector<std::string> args { "in.wav", "-o", "refused.wav", "--no-loudness" };
        args.insert (args.end(), option.begin(), option.end());
        const auto refused = runTool (tool, args, scratch.dir);
        EXPECT_EQ (refused.exitCode, 2) << option[0];
        EXPECT_TRUE (refused.err.contains ("--no-loudness and " + option[0])) << refused.err;
        EXPECT_FALSE ((scratch / "refused.wav").exists());
    }
}
