// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderReport.h"

#include <cmath>

namespace
{
// Formats a level with one decimal and its unit. A non-finite value prints as "-inf" instead of a
// number, and peakDb and rmsDb return -INFINITY for silence.
juce::String decibels (double dB, const char* unit)
{
    if (! std::isfinite (dB))
        return "-inf " + juce::String (unit);
    return juce::String (dB, 1) + " " + unit;
}

// For example, depth (24, false) gives "24-bit" and depth (32, true) gives "32-bit float".
juce::String depth (int bits, bool isFloat)
{
    return juce::String (bits) + "-bit" + (isFloat ? " float" : "");
}

// The caller pads `what` ("input   ", "output  ") so the two loudness lines line up with the peak
// and RMS lines. Each figure is right-aligned to a fixed width with paddedLeft.
juce::String loudnessLine (const char* what, const LoudnessStats& l)
{
    juce::String line;
    line << "  " << what << "loudness " << decibels (l.integratedLufs, "LUFS").paddedLeft (' ', 11)
         << "   range " << decibels (l.rangeLu, "LU").paddedLeft (' ', 7)
         << "   max short-term " << decibels (l.maxShortTermLufs, "LUFS").paddedLeft (' ', 11)
         << "   max momentary " << decibels (l.maxMomentaryLufs, "LUFS").paddedLeft (' ', 11)
         << "   true peak " << decibels (l.truePeakDbtp, "dBTP").paddedLeft (' ', 11) << "\n";
    return line;
}

// Two decimals below ten seconds and one from there on, so 3.456 gives "3.46 s" and 125.04 gives
// "125.0 s".
juce::String seconds (double s)
{
    return juce::String (s, s < 10.0 ? 2 : 1) + " s";
}
} // namespace

juce::String formatReport (const RenderResult& r)
{
    juce::String text;
    text << r.input.getFileName() << " -> " << r.output.getFullPathName() << "\n";
    text << "  " << r.formatName << ", " << juce::String ((int) r.sampleRate) << " Hz, "
         << (r.channels == 1 ? "mono" : "stereo") << ", " << depth (r.bitsIn, r.floatIn);
    // The output depth is shown only when it differs from the input, as in "24-bit -> 32-bit
    // float".
    if (r.bitsOut != r.bitsIn || r.floatOut != r.floatIn)
        text << " -> " << depth (r.bitsOut, r.floatOut);
    text << ", " << seconds (r.durationSeconds()) << "\n";

    text << "  input   peak " << decibels (r.in.peakDb(), "dBFS").paddedLeft (' ', 11)
         << "   RMS " << decibels (r.in.rmsDb(), "dBFS").paddedLeft (' ', 11) << "\n";
    text << "  output  peak " << decibels (r.out.peakDb(), "dBFS").paddedLeft (' ', 11)
         << "   RMS " << decibels (r.out.rmsDb(), "dBFS").paddedLeft (' ', 11) << "\n";

    if (r.loudnessMeasured)
        text << loudnessLine ("input   ", r.loudnessIn) << loudnessLine ("output  ", r.loudnessOut);

    if (r.hasMeters)
    {
        text << "  largest gain reduction:";
        // Only the first numBands entries are printed. An unused band still prints "band N " with
        // nothing after it.
        for (int b = 0; b < r.numBands; ++b)
        {
            text << "  band " << (b + 1) << " ";
            switch (r.bandStates[(size_t) b])
            {
                case BandState::active:      text << decibels (r.largestReductionDb[(size_t) b], "dB"); break;
                case BandState::bypassed:    text << "bypassed"; break;
                case BandState::mutedBySolo: text << "muted (solo)"; break;
                case BandState::unused:      break;
            }
        }
        text << "\n";
    }

    // One pass means no loudness target changed Output Gain, so this line is left out.
    if (r.passes > 1)
        text << "  loudness target: Output Gain " << juce::String (r.outputGainDb, 2) << " dB, "
             << r.passes << " renders\n";

    const auto duration = r.durationSeconds();
    text << "  time " << juce::String (r.wallSeconds, 3) << " s";
    // Both durations are checked so there is no division by zero. For example, 60 s of audio in
    // 2.5 s of wall time prints "24.0x real time".
    if (r.wallSeconds > 0.0 && duration > 0.0)
        text << ", " << juce::String (duration / r.wallSeconds, 1) << "x real time";
    text << "\n";

    if (r.clippedSamples > 0)
        text << "  warning: " << juce::String (r.clippedSamples)
             << " output samples clipped at full scale (--float keeps them)\n";
    if (r.truePeakOver)
        text << "  warning: true peak " << decibels (r.loudnessOut.truePeakDbtp, "dBTP")
             << " is above the maximum at this loudness (a compressor is not a limiter)\n";
    return text;
}

juce::String formatSkipped (const RenderResult& r)
{
    return r.input.getFileName() + " -> " + r.output.getFullPathName() + "\n  skipped: the output is already complete\n";
}

juce::String formatBatchSummary (const std::vector<RenderResult>& results, double wallSeconds, int jobs)
{
    int failed = 0, skipped = 0, truePeakOver = 0;
    double audioSeconds = 0.0;
    for (const auto& r : results)
    {
        failed += r.succeeded ? 0 : 1;
        skipped += r.skipped ? 1 : 0;
        truePeakOver += r.truePeakOver ? 1 : 0;
        // Only files that were actually rendered add to the audio time, so the real-time ratio
        // covers the work that was done.
        audioSeconds += r.succeeded && ! r.skipped ? r.durationSeconds() : 0.0;
    }

    juce::String text;
    // For example, 10 results with 1 failed and 2 skipped print "8 of 10"; the count leaves out
    // both failed and skipped files.
    text << (int) results.size() - failed - skipped << " of " << (int) results.size() << " files rendered, "
         << seconds (audioSeconds) << " of audio in " << juce::String (wallSeconds, 3) << " s";
    if (wallSeconds > 0.0 && audioSeconds > 0.0)
        text << " (" << juce::String (audioSeconds / wallSeconds, 1) << "x real time";
    else
        text << " (";
    // The comma appears only after a printed real-time figure, so the text reads "(12.3x real
    // time, 4 jobs)" or just "(1 job)".
    text << (audioSeconds > 0.0 && wallSeconds > 0.0 ? ", " : "") << jobs << (jobs == 1 ? " job)" : " jobs)");
    if (skipped > 0)
        text << ", " << skipped << " already complete";
    if (failed > 0)
        text << ", " << failed << " failed";
    if (truePeakOver > 0)
        text << ", " << truePeakOver << " above the true-peak maximum";
    return text + "\n";
}
