// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <mutex>
#include <tuple>

namespace
{
// Vertical layout: 56 top, two 233-px wave panels, the 366-px gain panel and three 34-px gaps end
// at 990. The loudness panel fills the rest, down to 1300 - 44, which is 266 px.
constexpr int width = 1600, height = 1300;
constexpr int left = 86, right = 24, top = 56, gap = 34, bottom = 44;
constexpr float waveHeight = 233.0f, gainHeight = 366.0f;

const juce::Colour background (0xff15171c), panel (0xff1e2128), grid (0xff30343d), label (0xffb8bdc8),
    inputColour (0xff7d8796), outputColour (0xff5fb3f0);
// Indexed by band number in both the traces and the legend.
const juce::Colour bandColours[maxBands] = { juce::Colour (0xffe8a33d), juce::Colour (0xff4fc59a),
                                             juce::Colour (0xffc779e8), juce::Colour (0xffef6461) };

// One decimal below 10 kHz: 2500 gives "2.5 kHz", 12000 gives "12 kHz" and 850.4 gives "850 Hz".
juce::String frequencyText (float hz)
{
    return hz >= 1000.0f ? juce::String (hz / 1000.0f, hz < 10000.0f ? 1 : 0) + " kHz" : juce::String (juce::roundToInt (hz)) + " Hz";
}

// Rounds span / wanted up to 1, 2, 5 or 10 times a power of ten. Example: 37 s with 10 wanted
// gives 3.7, which rounds up to 5. Callers pass a positive span, since log10 needs one.
float niceStep (double span, int wanted)
{
    const auto raw = span / wanted;
    const auto power = std::pow (10.0, std::floor (std::log10 (raw)));
    for (double m : { 1.0, 2.0, 5.0, 10.0 })
        if (raw <= m * power)
            return (float) (m * power);
    return (float) (10.0 * power);
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<float> area, double duration, bool withLabels)
{
    if (duration <= 0.0)
        return;
    const auto step = niceStep (duration, 10);
    g.setFont (14.0f);
    // The small tolerance lets the tick at exactly duration be drawn despite the sum's float
    // error.
    for (double t = 0.0; t <= duration + 1.0e-9; t += step)
    {
        const auto x = area.getX() + (float) (t / duration) * area.getWidth();
        g.setColour (grid);
        g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
        if (withLabels)
        {
            g.setColour (label);
            // Labels get one decimal when the step is below a second.
            g.drawText (juce::String (t, step < 1.0f ? 1 : 0) + " s", juce::Rectangle<float> (x - 40, area.getBottom() + 4, 80, 18),
                        juce::Justification::centred);
        }
    }
}

// Column c covers c/columns to (c+1)/columns of the width, and unfilled columns are skipped.
// Values are clamped into lowValue..highValue with highValue at the top. Each bar is at least one
// pixel tall, so a column whose low equals its high still shows.
void drawShape (juce::Graphics& g, juce::Rectangle<float> area, const ColumnRange& shape,
                float lowValue, float highValue, juce::Colour colour)
{
    g.setColour (colour);
    const auto columns = (int) shape.filled.size();
    auto toY = [&] (float v) { return juce::jmap (juce::jlimit (lowValue, highValue, v), lowValue, highValue, area.getBottom(), area.getY()); };
    for (int c = 0; c < columns; ++c)
    {
        if (! shape.filled[(size_t) c])
            continue;
        const auto x0 = area.getX() + area.getWidth() * (float) c / (float) columns;
        const auto x1 = area.getX() + area.getWidth() * (float) (c + 1) / (float) columns;
        const auto yTop = toY (shape.high[(size_t) c]);
        const auto yBottom = std::max (toY (shape.low[(size_t) c]), yTop + 1.0f);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, yTop, x1, yBottom));
    }
}

// Draws in layers: panel fill, an unlabelled time grid, the -1..1 amplitude grid, the optional
// shape behind in translucent input colour, then the shape and finally the name over everything.
void drawWavePanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name,
                    const RenderResult& r, const ColumnRange* behind, const ColumnRange& shape, juce::Colour colour)
{
    g.setColour (panel);
    g.fillRect (area);
    drawTimeAxis (g, area, r.durationSeconds(), false);

    g.setFont (14.0f);
    for (float v : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
    {
        const auto y = juce::jmap (v, -1.0f, 1.0f, area.getBottom(), area.getY());
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        g.setColour (label);
        g.drawText (v == 0.0f ? "0" : juce::String (v, 1), juce::Rectangle<float> (area.getX() - 56, y - 9, 48, 18),
                    juce::Justification::centredRight);
    }

    if (behind != nullptr)
        drawShape (g, area, *behind, -1.0f, 1.0f, inputColour.withAlpha (0.45f));
    drawShape (g, area, shape, -1.0f, 1.0f, colour);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (name, area.reduced (10, 6), juce::Justification::topLeft);
}

void drawGainPanel (juce::Graphics& g, juce::Rectangle<float> area, const RenderResult& r)
{
    g.setColour (panel);
    g.fillRect (area);
    // removeFromTop also shrinks area, so the grid and traces below use only what lies under the
    // legend.
    const auto legendArea = area.removeFromTop (52.0f); // title and legend above the traces

    // Range from the data, in whole 3 dB steps, never narrower than +3 .. -12 dB.
    float low = -12.0f, high = 3.0f;
    // Only active bands widen the range. Values are first clamped to -60..+30 dB, then rounded
    // outward to 3 dB multiples: a low of -17.2 becomes -18.
    for (int b = 0; b < r.numBands; ++b)
        for (size_t c = 0; c < r.gainShape[(size_t) b].filled.size(); ++c)
            if (r.gainShape[(size_t) b].filled[c] && r.bandStates[(size_t) b] == BandState::active)
            {
                low = std::min (low, std::floor (std::max (r.gainShape[(size_t) b].low[c], -60.0f) / 3.0f) * 3.0f);
                high = std::max (high, std::ceil (std::min (r.gainShape[(size_t) b].high[c], 30.0f) / 3.0f) * 3.0f);
            }

    drawTimeAxis (g, area, r.durationSeconds(), true);
    // Example: -18..+3 spans 21 dB; niceStep gives 5, which rounds up to 6, so lines fall at -18,
    // -12, -6 and 0.
    const auto step = std::max (3.0f, std::ceil (niceStep (high - low, 8) / 3.0f) * 3.0f);
    g.setFont (14.0f);
    // The first line is the lowest multiple of step at or above low.
    for (float v = std::ceil (low / step) * step; v <= high + 1.0e-3f; v += step)
    {
        const auto y = juce::jmap (v, low, high, area.getBottom(), area.getY());
        g.setColour (v == 0.0f ? label.withAlpha (0.6f) : grid);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        g.setColour (label);
        g.drawText ((v > 0 ? "+" : "") + juce::String (juce::roundToInt (v)) + " dB",
                    juce::Rectangle<float> (area.getX() - 80, y - 9, 72, 18), juce::Justification::centredRight);
    }

    for (int b = 0; b < r.numBands; ++b)
        if (r.bandStates[(size_t) b] == BandState::active)
        {
            // A line through each column's range: thick where the gain moved within it.
            const auto& shape = r.gainShape[(size_t) b];
            juce::Path line;
            bool started = false;
            const auto columns = (int) shape.filled.size();
            for (int c = 0; c < columns; ++c)
            {
                if (! shape.filled[(size_t) c])
                    continue;
                // Points sit at column centres and skip unfilled columns without breaking the
                // line.
                const auto x = area.getX() + area.getWidth() * ((float) c + 0.5f) / (float) columns;
                const auto mid = 0.5f * (shape.low[(size_t) c] + shape.high[(size_t) c]);
                const auto y = juce::jmap (juce::jlimit (low, high, mid), low, high, area.getBottom(), area.getY());
                if (started)
                    line.lineTo (x, y);
                else
                    line.startNewSubPath (x, y);
                started = true;
            }
            g.setColour (bandColours[b]);
            g.strokePath (line, juce::PathStrokeType (2.0f));
            // Drawn after the line, as translucent bars showing each column's spread.
            drawShape (g, area, shape, low, high, bandColours[b].withAlpha (0.5f));
        }

    // Legend: band, frequency span, largest reduction.
    g.setFont (15.0f);
    auto legend = legendArea.reduced (10, 4);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText ("Band gain change (make-up included)", legend.removeFromTop (22.0f), juce::Justification::centredLeft);
    g.setFont (15.0f);
    for (int b = 0; b < r.numBands; ++b)
    {
        // Band b runs from crossoverHz[b-1] to crossoverHz[b]; the first band has no lower edge
        // and the last no upper. Example: with crossovers at 200 and 2000 Hz the spans read "< 200
        // Hz", "200 Hz - 2.0 kHz" and "> 2.0 kHz".
        const auto from = b == 0 ? juce::String() : frequencyText (r.crossoverHz[(size_t) b - 1]);
        const auto to = b == r.numBands - 1 ? juce::String() : frequencyText (r.crossoverHz[(size_t) b]);
        const auto span = from.isEmpty() ? (to.isEmpty() ? juce::String ("all") : "< " + to)
                                         : (to.isEmpty() ? "> " + from : from + " - " + to);
        juce::String state;
        switch (r.bandStates[(size_t) b])
        {
            case BandState::active:      state = "max GR " + juce::String (r.largestReductionDb[(size_t) b], 1) + " dB"; break;
            case BandState::bypassed:    state = "bypassed"; break;
            case BandState::mutedBySolo: state = "muted"; break;
            case BandState::unused:      break;
        }
        // Each band takes the next 330-px slot from the left.
        auto slot = legend.removeFromLeft (330.0f);
        g.setColour (bandColours[b]);
        g.fillRect (slot.removeFromLeft (16.0f).withSizeKeepingCentre (16.0f, 4.0f));
        g.setColour (label);
        g.drawText ("Band " + juce::String (b + 1) + "  " + span + "  " + state, slot.withTrimmedLeft (6.0f),
                    juce::Justification::centredLeft);
    }
}
void drawLoudnessPanel (juce::Graphics& g, juce::Rectangle<float> area, const RenderResult& r)
{
    g.setColour (panel);
    g.fillRect (area);
    const auto legendArea = area.removeFromTop (30.0f);

    // Range from the data in 6 LU steps, at least 18 LU, never below -70 LUFS (the absolute gate).
    float low = 0.0f, high = -70.0f;
    // low starts at 0 and high at -70, so finite values pull them apart. If none is finite, high
    // stays below low, and a -30..-12 view is used instead.
    for (const auto* trace : { &r.loudnessIn.shortTermLufs, &r.loudnessOut.shortTermLufs })
        for (auto v : *trace)
            if (std::isfinite (v))
                low = std::min (low, v), high = std::max (high, v);
    if (high < low)
        low = -30.0f, high = -12.0f;
    // Example: values from -23.4 to -9.1 round out to -24 and -6; -6 already meets -24 + 18, so
    // the view is -24..-6.
    low = std::max (-70.0f, std::floor (low / 6.0f) * 6.0f);
    high = std::max (low + 18.0f, std::ceil (high / 6.0f) * 6.0f);

    drawTimeAxis (g, area, r.durationSeconds(), true);
    g.setFont (14.0f);
    // Lines run from the top down every 6 LU.
    for (float v = high; v >= low - 1.0e-3f; v -= 6.0f)
    {
        const auto y = juce::jmap (v, low, high, area.getBottom(), area.getY());
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        g.setColour (label);
        g.drawText (juce::String (juce::roundToInt (v)) + " LUFS", juce::Rectangle<float> (area.getX() - 84, y - 9, 78, 18),
                    juce::Justification::centredRight);
    }

    const auto duration = r.durationSeconds();
    auto drawTrace = [&] (const std::vector<float>& trace, juce::Colour colour)
    {
        juce::Path line;
        bool started = false;
        for (size_t i = 0; i < trace.size(); ++i)
        {
            if (! std::isfinite (trace[i]))
            {
                started = false; // silence: a gap in the line
                continue;
            }
            // Point i is placed at the end of its (i+1)th traceSeconds interval, capped at the
            // duration.
            const auto t = std::min (duration, (double) (i + 1) * LoudnessMeter::traceSeconds);
            const auto x = area.getX() + (float) (duration > 0.0 ? t / duration : 0.0) * area.getWidth();
            const auto y = juce::jmap (juce::jlimit (low, high, trace[i]), low, high, area.getBottom(), area.getY());
            if (started)
                line.lineTo (x, y);
            else
                line.startNewSubPath (x, y);
            started = true;
        }
        g.setColour (colour);
        g.strokePath (line, juce::PathStrokeType (2.5f));
    };
    drawTrace (r.loudnessIn.shortTermLufs, inputColour);
    drawTrace (r.loudnessOut.shortTermLufs, outputColour);

    auto integrated = [] (const LoudnessStats& l)
    {
        return l.hasIntegrated() ? juce::String (l.integratedLufs, 1) + " LUFS" : juce::String ("undefined");
    };
    auto legend = legendArea.reduced (10, 4);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText ("Short-term loudness (3 s)", legend.removeFromLeft (300.0f), juce::Justification::centredLeft);
    g.setFont (15.0f);
    for (const auto& [name, stats, colour] : { std::tuple { "Input", &r.loudnessIn, inputColour },
                                               std::tuple { "Output", &r.loudnessOut, outputColour } })
    {
        auto slot = legend.removeFromLeft (330.0f);
        g.setColour (colour);
        g.fillRect (slot.removeFromLeft (16.0f).withSizeKeepingCentre (16.0f, 4.0f));
        g.setColour (label);
        g.drawText (juce::String (name) + "  integrated " + integrated (*stats), slot.withTrimmedLeft (6.0f),
                    juce::Justification::centredLeft);
    }
}
} // namespace

// Draws into an in-memory RGB image under a process-wide lock. The PNG goes to a hidden temporary
// file, which replaces png only after a successful write, so a failed write never leaves a partial
// plot at png.
juce::Result writePlot (const RenderResult& r, const juce::String& title, const juce::File& png)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        // JUCE's typeface and glyph caches are shared and not thread-safe: one drawing at a time.
        static std::mutex drawing;
        // The lock covers only the drawing; PNG encoding and file writing run outside it.
        const std::scoped_lock lock (drawing);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (21.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<int> (left, 14, width - left - right, 28), juce::Justification::centredLeft);

        const auto plotWidth = (float) (width - left - right);
        auto y = (float) top;
        drawWavePanel (g, { (float) left, y, plotWidth, waveHeight }, "Input", r, nullptr, r.inputShape, inputColour);
        y += waveHeight + gap;
        drawWavePanel (g, { (float) left, y, plotWidth, waveHeight }, "Output (input in grey)", r, &r.inputShape,
                       r.outputShape, outputColour);
        y += waveHeight + gap;
        const juce::Rectangle<float> gainArea { (float) left, y, plotWidth, gainHeight };
        // Without meters the gain panel's place shows a note instead.
        if (r.hasMeters)
            drawGainPanel (g, gainArea, r);
        else
        {
            g.setColour (label);
            g.drawText ("no gain meters from this processor", gainArea, juce::Justification::centred);
        }
        y += gainHeight + gap;
        drawLoudnessPanel (g, { (float) left, y, plotWidth, (float) (height - bottom) - y }, r);
    }

    juce::TemporaryFile temporary (png, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat format;
        const auto written = ! stream.failedToOpen() && format.writeImageToStream (image, stream);
        // Flushes before checking the status, so errors in buffered writes are seen.
        stream.flush();
        if (! written || stream.getStatus().failed())
            return juce::Result::fail (png.getFullPathName() + ": cannot write the plot");
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail (png.getFullPathName() + ": cannot write the plot");
    return juce::Result::ok();
}
