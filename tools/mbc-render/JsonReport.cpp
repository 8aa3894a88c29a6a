// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonReport.h"

#include <json/json.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// JSON has no infinity: a level of silence is null.
Json::Value level (double dB)
{
    // Rounds to three decimals, so -14.23456 becomes -14.235; the -inf that silence gives becomes
    // null instead.
    return std::isfinite (dB) ? Json::Value (std::round (dB * 1000.0) / 1000.0) : Json::Value (Json::nullValue);
}

// Without a loudness measurement (--no-loudness) its keys are left out.
Json::Value levels (const SignalStats& signal, const LoudnessStats* loudnessOrNull)
{
    // Peak and RMS keys are always present; the five loudness keys follow only when a measurement
    // is passed.
    Json::Value v (Json::objectValue);
    v["peak_dbfs"] = level (signal.peakDb());
    v["rms_dbfs"] = level (signal.rmsDb());
    if (loudnessOrNull == nullptr)
        return v;
    const auto& loudness = *loudnessOrNull;
    v["integrated_lufs"] = level (loudness.integratedLufs);
    v["loudness_range_lu"] = level (loudness.rangeLu);
    v["max_short_term_lufs"] = level (loudness.maxShortTermLufs);
    v["max_momentary_lufs"] = level (loudness.maxMomentaryLufs);
    v["true_peak_dbtp"] = level (loudness.truePeakDbtp);
    return v;
}

// Unused, and any value outside the listed cases, fall out of the switch to "unused".
const char* stateName (BandState state)
{
    switch (state)
    {
        case BandState::active:      return "active";
        case BandState::bypassed:    return "bypassed";
        case BandState::mutedBySolo: return "muted by solo";
        case BandState::unused:      break;
    }
    return "unused";
}

// Precedence is failure, then skip, then the true-peak flag, so a failed result reads "failed"
// whatever its other flags say.
const char* status (const RenderResult& r)
{
    if (! r.succeeded)
        return "failed";
    if (r.skipped)
        return "skipped";
    return r.truePeakOver ? "true peak over" : "ok";
}

Json::Value settingsOf (const RenderSettings& s)
{
    // A relative state path is resolved against the working directory, so the report holds a full
    // path.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    Json::Value v (Json::objectValue);
    if (s.program.isNotEmpty())
        v["program"] = s.program.toStdString();
    if (s.stateFile.isNotEmpty())
        v["state"] = cwd.getChildFile (s.stateFile).getFullPathName().toStdString();
    Json::Value sets (Json::arrayValue);
    // Each set is written as one "id=valueText" string, in the order given.
    for (const auto& set : s.sets)
        sets.append ((set.id + "=" + set.valueText).toStdString());
    v["set"] = sets;
    v["block"] = s.blockSize;
    v["float"] = s.writeFloat;
    v["target_lufs"] = s.targetLufs.has_value() ? Json::Value (*s.targetLufs) : Json::Value (Json::nullValue);
    v["true_peak_max_dbtp"] = s.truePeakMax;
    return v;
}
} // namespace

std::string reportLine (const RenderResult& r, const RenderSettings& settings)
{
    Json::Value v (Json::objectValue);
    v["input"] = r.input.getFullPathName().toStdString();
    v["output"] = r.output.getFullPathName().toStdString();
    v["status"] = status (r);
    v["error"] = r.error.toStdString();
    v["settings"] = settingsOf (settings);

    const bool rendered = r.succeeded && ! r.skipped;
    // Format keys depend on a known sample rate, not on success, so a file that failed after its
    // rate was read still reports them.
    if (r.sampleRate > 0.0)
    {
        v["format"] = r.formatName.toStdString();
        v["sample_rate"] = r.sampleRate;
        v["channels"] = r.channels;
        v["bits_in"] = r.bitsIn;
        v["bits_out"] = r.bitsOut;
        v["float_out"] = r.floatOut;
        v["duration_seconds"] = std::round (r.durationSeconds() * 1.0e6) / 1.0e6;
    }
    // Levels, gain and bands appear only for files actually rendered; skipped and failed lines
    // omit them.
    if (rendered)
    {
        // Rounded to 0.001 dB, e.g. 2.34567 becomes 2.346.
        v["output_gain_db"] = std::round ((double) r.outputGainDb * 1.0e3) / 1.0e3;
        v["renders"] = r.passes;
        v["input_levels"] = levels (r.in, r.loudnessMeasured ? &r.loudnessIn : nullptr);
        v["output_levels"] = levels (r.out, r.loudnessMeasured ? &r.loudnessOut : nullptr);
        v["clipped_samples"] = (Json::Int64) r.clippedSamples;
        if (r.hasMeters)
        {
            Json::Value bands (Json::arrayValue);
            for (int b = 0; b < r.numBands; ++b)
            {
                Json::Value band (Json::objectValue);
                band["band"] = b + 1;
                band["state"] = stateName (r.bandStates[(size_t) b]);
                // Only active bands report a reduction; bypassed, muted and unused bands get null.
                band["largest_gain_reduction_db"] = r.bandStates[(size_t) b] == BandState::active
                                                        ? level (r.largestReductionDb[(size_t) b])
                                                        : Json::Value (Json::nullValue);
                bands.append (band);
            }
            v["bands"] = bands;
        }
    }
    v["seconds"] = std::round (r.wallSeconds * 1000.0) / 1000.0;
    v["finished"] = juce::Time::getCurrentTime().toISO8601 (true).toStdString();

    // No indentation keeps the object on one line, which the one-object-per-line format depends
    // on.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    builder["precision"] = 6;
    builder["precisionType"] = "decimal";
    return Json::writeString (builder, v);
}

JsonReport::~JsonReport()
{
    // Only a descriptor that open obtained is closed; the default -1 is left alone.
    if (fd >= 0)
        ::close (fd);
}

juce::Result JsonReport::open (const juce::File& target)
{
    // Stored before the checks so add can name the file in its error message.
    file = target;
    const auto name = target.getFullPathName();
    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("--report " + name + ": no such directory");
    if (target.isDirectory())
        return juce::Result::fail ("--report " + name + ": is a directory");
    // O_APPEND places every write at the current end of file; a new file gets mode 0644, and
    // O_CLOEXEC keeps the descriptor out of child processes.
    fd = ::open (name.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return juce::Result::fail ("--report " + name + ": cannot write (" + juce::String (std::strerror (errno)) + ")");
    return juce::Result::ok();
}

juce::Result JsonReport::add (const RenderResult& r, const RenderSettings& settings)
{
    // The line is built before taking the lock, so concurrent callers serialise only the write
    // itself.
    const auto line = reportLine (r, settings) + "\n";
    const std::scoped_lock lock (writing);
    // O_APPEND and a single write: each line lands whole at the end, even with
    // other processes appending to the same file.
    const auto written = ::write (fd, line.data(), line.size());
    // A short write counts as failure with no retry, since a retried remainder could land after
    // another writer's line.
    if (written != (ssize_t) line.size())
        return juce::Result::fail ("--report " + file.getFullPathName() + ": write failed");
    return juce::Result::ok();
}
