// The drawer renders into a frame buffer laid out the way the OpenGL manager
// does it (top-left region of a square power-of-two image); the pixels read
// back are checked against values computed here on the CPU: the band curve
// against the crossover's own sections in double precision, the spectrum
// peak against the axis, the grid against its positions.
#include <gtest/gtest.h>

#include "CrossoverResponse.h"
#include "FakeParamManager.h"
#include "GLTestContext.h"
#include "editor/Theme.h"
#include "processor/PluginProcessor.h"
#include "spectrum/MBCSpectrumDrawer.h"
#include "spectrum/OpenGLManager.h"
#include "spectrum/SpectrumAxes.h"
#include "spectrum/SpectrumShaders.h"

#include <complex>
#include <functional>

using namespace juce::gl;
using mbctest::FakeParamManager;
using mbctest::GLTestContext;
using mbctest::Pixels;

namespace
{
    struct SpectrumDrawerTest : mbctest::GuiTest
    {
        void SetUp() override { Theme::reload(); }
    };

    // Render thread: one render of the drawer into its picture region, read
    // back (row 0 at the top). The region holds `under` before the render.
    Pixels renderDrawer (juce::OpenGLContext& context, MBCSpectrumDrawer& drawer,
                         juce::Colour under = juce::Colours::transparentBlack)
    {
        const int w = drawer.OpenGLDynamicImage::getWidth(), h = drawer.OpenGLDynamicImage::getHeight();
        const int side = OpenGLManager::textureSide (w, h);
        juce::OpenGLFrameBuffer frame;
        if (! frame.initialise (context, side, side))
            return {};
        frame.makeCurrentRenderingTarget();
        glViewport (0, side - h, w, h);
        glScissor (0, side - h, w, h);
        glEnable (GL_SCISSOR_TEST);
        glClearColor (under.getFloatRed(), under.getFloatGreen(), under.getFloatBlue(), under.getFloatAlpha());
        glClear (GL_COLOR_BUFFER_BIT);
        drawer.render();
        glDisable (GL_SCISSOR_TEST);

        auto p = mbctest::readPixels (0, side - h, w, h);
        frame.releaseAsRenderingTarget();
        frame.release();
        return p;
    }

    // The drawer's picture before and after "Monitoring" turns the spectrum on.
    bool renderBeforeAndAfterMonitoring (MBCSpectrumDrawer& drawer, Pixels& quiet, Pixels& loud)
    {
        GLTestContext gl;
        return gl.run ([&] (juce::OpenGLContext& ctx) {
            drawer.contextCreated();
            quiet = renderDrawer (ctx, drawer);
            drawer.actionListenerCallback ("Monitoring");
            loud = renderDrawer (ctx, drawer);
            drawer.contextClosing();
        });
    }

    // |sum_b g_b H_b(e^jw)| from the sections of an MbcCrossover configured like the engine's.
    double analyticMagnitude (int numBands, const std::array<float, 3>& crossoversHz,
                              const std::array<double, 4>& gainsDb, double hz, double fs)
    {
        return std::abs (mbctest::crossoverSum (numBands, crossoversHz.data(), gainsDb.data(), hz, fs));
    }

    // First row from the top bright enough to be the curve's grey line.
    int curveTop (const Pixels& p, int x)
    {
        for (int y = 0; y < p.height; ++y)
            if (p.channel (x, y, 1) > 0.42f && p.channel (x, y, 0) > 0.42f)
                return y;
        return p.height;
    }

    // Middle of the columns that reach the highest row where the spectrum
    // brightened the picture (`loud` against the same picture without it); -1 if none.
    double peakColumn (const Pixels& quiet, const Pixels& loud)
    {
        int best = loud.height, first = -1, last = -1;
        for (int x = 0; x < loud.width; ++x)
            for (int y = 0; y < best + 1 && y < loud.height; ++y)
                if (loud.at (x, y)[1] > quiet.at (x, y)[1] + 6)
                {
                    if (y < best) { best = y; first = last = x; }
                    else if (y == best) last = x;
                    break;
                }
        return first < 0 ? -1.0 : (first + last) / 2.0;
    }
}

TEST_F (SpectrumDrawerTest, BandCurveFollowsTheCrossoverResponse)
{
    struct Case
    {
        const char* name;
        int bands;
        std::array<float, 4> gain;
        std::array<bool, 4> solo, bypass;
        std::array<double, 4> drawnDb; // what the curve must show per band
    };
    const Case cases[] {
        { "unity sums to an allpass", 4, { 0, 0, 0, 0 }, {}, {}, { 0, 0, 0, 0 } },
        { "mixed gains", 4, { 6, -12, 3, -6 }, {}, {}, { 6, -12, 3, -6 } },
        { "band 2 soloed", 4, { 6, -12, 3, -6 }, { false, false, true, false }, {}, { -100, -100, 3, -100 } },
        { "band 1 bypassed", 3, { -10, 12, -10, 0 }, {}, { false, true, false, false }, { -10, 0, -10, 0 } },
        { "one band", 1, { -9, 0, 0, 0 }, {}, {}, { -9, 0, 0, 0 } },
    };
    const double probes[] { 20, 60, 150, 400, 1000, 3000, 7000, 14000 };
    const int w = 544, h = 248;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeParamManager pm;
        pm.numBands = c.bands;
        pm.gain = c.gain;
        pm.solo = c.solo;
        pm.bypass = c.bypass;
        MBCSpectrumDrawer drawer;
        drawer.setParamManager (&pm);
        drawer.actionListenerCallback ("NumBands");
        drawer.OpenGLDynamicImage::setSize (w, h);

        GLTestContext gl;
        Pixels p;
        bool built = false;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
            drawer.contextCreated();
            built = drawer.getEnvelope().isBuilt();
            p = renderDrawer (ctx, drawer);
            drawer.contextClosing();
        }));
        ASSERT_EQ (p.width, w);
        ASSERT_TRUE (built) << drawer.getEnvelope().getLastError();

        for (double hz : probes)
        {
            const int x = (int) (SpectrumAxes::FrequencyToX (hz) * w);
            const double mag = analyticMagnitude (c.bands, pm.crossovers, c.drawnDb, hz, 48000.0);
            const double y = SpectrumAxes::AmplitudeToV (mag) * h;
            if (y > h - 3)
            {
                EXPECT_GE (curveTop (p, x), h - 4) << hz << " Hz: curve below the view";
            }
            else
            {
                EXPECT_NEAR (curveTop (p, x), y, 2.0) << hz << " Hz, magnitude " << mag;
            }
        }
    }
}

TEST_F (SpectrumDrawerTest, SinePeakSitsAtItsFrequencyColumn)
{
    // Bin centres at 48 kHz (k * 11.71875 Hz), so the highest vertex is the tone's own.
    // (Far down, below ~40 bins, the +3 dB/octave tilt lifts the next bin of the
    // window's flat-topped lobe above the tone's own and the peak moves up a bin.)
    const int w = 544, h = 248;
    for (double hz : { 43 * 11.71875, 86 * 11.71875, 171 * 11.71875, 426 * 11.71875 })
    {
        SCOPED_TRACE (hz);
        FakeParamManager pm;
        pm.numBands = 1;
        pm.gain = { -100, 0, 0, 0 }; // curve out of the way, from settings
        pm.bandGainMeter = { -100, 0, 0, 0 }; // and from the meter while monitoring
        MBCSpectrumDrawer drawer;
        drawer.stopTimer(); // monitoring must not run out while the picture renders
        drawer.setParamManager (&pm);
        drawer.actionListenerCallback ("NumBands");
        drawer.OpenGLDynamicImage::setSize (w, h);

        pm.setSineHistory (hz, 0.25, 48000);
        Pixels quiet, loud;
        ASSERT_TRUE (renderBeforeAndAfterMonitoring (drawer, quiet, loud));
        ASSERT_EQ (loud.width, w);

        EXPECT_NEAR (peakColumn (quiet, loud), SpectrumAxes::FrequencyToX (hz) * w, 2.0);
    }
}

TEST_F (SpectrumDrawerTest, GridLinesAtTheirFrequenciesAndLevels)
{
    const int w = 600, h = 300;
    FakeParamManager pm;
    pm.numBands = 1;
    pm.gain = { -100, 0, 0, 0 };
    MBCSpectrumDrawer drawer;
    drawer.setParamManager (&pm);
    drawer.actionListenerCallback ("NumBands");
    drawer.OpenGLDynamicImage::setSize (w, h);

    GLTestContext gl;
    Pixels p;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
        drawer.contextCreated();
        p = renderDrawer (ctx, drawer);
        renderDrawer (ctx, drawer);
        drawer.contextClosing();
    }));
    ASSERT_EQ (p.width, w);
    EXPECT_EQ (drawer.getGridRedraws(), 1) << "same size: the grid is reused";

    auto bright = [&] (int x, int y) { return (int) p.at (x, y)[1]; };
    const int midRow = (int) (SpectrumAxes::AmplitudeToV (std::pow (10.0, -15 / 20.0)) * h); // between -10 and -20 dB
    for (int hz : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const int x = (int) (SpectrumAxes::FrequencyToX (hz) * w + 0.5);
        EXPECT_GT (bright (x, midRow), bright (x - 2, midRow) + 10) << hz << " Hz";
        EXPECT_GT (bright (x, midRow), bright (x + 2, midRow) + 10) << hz << " Hz";
    }
    const int midColumn = (int) (SpectrumAxes::FrequencyToX (300) * w); // between 200 and 500 Hz
    for (int dB : { 20, 10, 0, -10, -20, -30, -40, -50 })
    {
        const int y = (int) (SpectrumAxes::AmplitudeToV (std::pow (10.0, dB / 20.0)) * h + 0.5);
        EXPECT_GT (bright (midColumn, y), bright (midColumn, y - 2) + 10) << dB << " dB";
        if (y + 2 < h)
        {
            EXPECT_GT (bright (midColumn, y), bright (midColumn, y + 2) + 10) << dB << " dB";
        }
    }
}

TEST_F (SpectrumDrawerTest, MonitoringCountsDownToOneMonitoringOff)
{
    struct Counter : juce::ActionListener
    {
        int off = 0;
        void actionListenerCallback (const juce::String& m) override { off += m == "MonitoringOff"; }
    } counter;
    FakeParamManager pm;
    pm.broadcaster.addActionListener (&counter);
    MBCSpectrumDrawer drawer;
    drawer.stopTimer(); // ticks are driven by hand
    drawer.setParamManager (&pm);

    drawer.actionListenerCallback ("Monitoring");
    for (int tick = 1; tick <= 4; ++tick)
    {
        drawer.timerCallback();
        EXPECT_TRUE (drawer.isMonitoring()) << tick;
    }
    drawer.timerCallback();
    EXPECT_FALSE (drawer.isMonitoring());
    for (int tick = 0; tick < 10; ++tick)
        drawer.timerCallback();
    mbctest::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (counter.off, 1);

    drawer.actionListenerCallback ("Monitoring");
    for (int tick = 0; tick < 3; ++tick)
        drawer.timerCallback();
    drawer.actionListenerCallback ("Monitoring"); // restarts at 5
    for (int tick = 0; tick < 4; ++tick)
        drawer.timerCallback();
    EXPECT_TRUE (drawer.isMonitoring());
    drawer.timerCallback();
    mbctest::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (counter.off, 2);
    pm.broadcaster.removeActionListener (&counter);
}

TEST_F (SpectrumDrawerTest, SpectrumAdvancesAtMostEvery46Milliseconds)
{
    FakeParamManager pm;
    pm.setSineHistory (1000.0, 0.5, 48000);
    MBCSpectrumDrawer drawer;
    drawer.stopTimer();
    drawer.setParamManager (&pm);
    drawer.OpenGLDynamicImage::setSize (200, 100);

    // Renders as fast as they come: the spectrum may advance once per 46 ms at most.
    GLTestContext gl;
    const int before = drawer.getNewestLayer();
    int advances = 0, renders = 0;
    juce::uint32 spent = 0;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
        drawer.contextCreated();
        const auto start = juce::Time::getMillisecondCounter();
        int last = before;
        for (; renders < 20; ++renders)
        {
            drawer.actionListenerCallback ("Monitoring");
            renderDrawer (ctx, drawer);
            advances += drawer.getNewestLayer() != last;
            last = drawer.getNewestLayer();
        }
        spent = juce::Time::getMillisecondCounter() - start;
        drawer.contextClosing();
    }, 120000));
    EXPECT_GE (advances, 1);
    EXPECT_LE (advances, (int) spent / 46 + 1) << renders << " renders in " << spent << " ms";

    // Every layer carries the bin frequencies once the rate is known (48 kHz: 11.71875 Hz bins).
    for (int l = 0; l < MBCSpectrumDrawer::numLayers; ++l)
        EXPECT_FLOAT_EQ (drawer.getLayer (l)[2 * 85].first, 85 * 11.71875f) << "layer " << l;
}

TEST_F (SpectrumDrawerTest, SineThroughTheProcessorPeaksAtItsFrequencyColumn)
{
    // The real processor, one band, no compression: its output history and
    // meters are what the drawer reads in the editor.
    const int w = 544, h = 248;
    for (double hz : { 86 * 11.71875, 426 * 11.71875 })
    {
        SCOPED_TRACE (hz);
        Tarvex_mbcAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.setNumBands (1);
        processor.setThreshold (0, 24.0f);
        processor.prepareToPlay (48000.0, 512);

        MBCSpectrumDrawer drawer;
        drawer.stopTimer();
        drawer.setParamManager (&processor);
        drawer.actionListenerCallback ("NumBands");
        drawer.OpenGLDynamicImage::setSize (w, h);

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < 16 * 512; start += 512)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (start + i) / 48000.0));
            processor.processBlock (block, midi);
        }
        // The meters and the history reach the message thread on the processor's timer.
        ASSERT_TRUE (mbctest::pumpUntil ([&] { return processor.getMeterSampleRate() == 48000; }, 5000));

        Pixels quiet, loud;
        ASSERT_TRUE (renderBeforeAndAfterMonitoring (drawer, quiet, loud));
        ASSERT_EQ (loud.width, w);
        EXPECT_NEAR (peakColumn (quiet, loud), SpectrumAxes::FrequencyToX (hz) * w, 2.0);
    }
}

namespace
{
    // Pixels of a and b (same size) whose largest channel difference exceeds `levels`.
    double fractionDiffering (const Pixels& a, const Pixels& b, int levels)
    {
        size_t differing = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs ((int) a.rgba[i + c] - (int) b.rgba[i + c]) > levels)
                {
                    ++differing;
                    break;
                }
        return (double) differing / (double) (a.rgba.size() / 4);
    }

    const juce::Colour plainBackground = juce::Colour::fromFloatRGBA (0.2f, 0.15f, 0.25f, 1.0f);

    // 50 spectra 50 ms apart: tones that come and go over a little noise, so
    // layers of every age (the oldest past two seconds) differ.
    void analyseComingAndGoingTones (FakeParamManager& pm, MBCSpectrumDrawer& drawer, int sampleRate,
                                     const std::function<void()>& afterEach = {})
    {
        juce::Random random (21);
        for (int step = 0; step < 50; ++step)
        {
            pm.meterSampleRate = sampleRate;
            pm.history.clear();
            for (int ch = 0; ch < 2; ++ch)
            {
                juce::Array<float> x;
                for (int n = 0; n < 4096; ++n)
                {
                    double v = 0.01 * (random.nextDouble() - 0.5);
                    for (int k = 1; k <= 5; ++k)
                        v += (0.3 / k) * (0.5 + 0.5 * std::sin (step * 0.3 * k))
                             * std::sin (2.0 * juce::MathConstants<double>::pi * (80.0 * k * k + 13.0 * step) * n / sampleRate);
                    x.add ((float) v);
                }
                pm.history.add (x);
            }
            drawer.analyseSpectrum (100000u + (juce::uint32) step * 50u);
            if (afterEach)
                afterEach();
        }
    }
}

// Each layer is drawn from the highest of the newer spectra up to the highest
// of those and its own. Reference: the spectra as each was new, kept aside.
TEST_F (SpectrumDrawerTest, EachOlderLayerSpansFromTheNewerPeaksToItsOwn)
{
    FakeParamManager pm;
    MBCSpectrumDrawer drawer;
    drawer.stopTimer();
    drawer.setParamManager (&pm);
    std::vector<std::vector<float>> spectra; // oldest first
    analyseComingAndGoingTones (pm, drawer, 48000, [&] {
        const auto& newest = drawer.getLayer (drawer.getNewestLayer());
        std::vector<float> s;
        for (size_t k = 0; k < newest.size(); k += 2)
            s.push_back (newest[k].second);
        spectra.push_back (s);
    });

    const int layers = MBCSpectrumDrawer::numLayers;
    ASSERT_GE ((int) spectra.size(), layers);
    int wrong = 0;
    juce::String first;
    for (int age = 0; age < layers; ++age)
    {
        const auto& layer = drawer.getLayer ((drawer.getNewestLayer() + age) % layers);
        for (size_t b = 0; b < layer.size() / 2; ++b)
        {
            float newer = 0.0f;
            for (int j = 0; j < age; ++j)
                newer = std::max (newer, spectra[spectra.size() - 1 - (size_t) j][b]);
            const float own = std::max (newer, spectra[spectra.size() - 1 - (size_t) age][b]);
            const bool lowerRight = age == 0 || layer[2 * b + 1].second == newer; // the newest starts at the floor
            if (layer[2 * b].second != own || ! lowerRight)
            {
                if (wrong++ == 0)
                    first << "age " << age << ", bin " << (int) b << ": " << layer[2 * b + 1].second << " to "
                          << layer[2 * b].second << ", expected " << newer << " to " << own;
            }
        }
    }
    EXPECT_EQ (wrong, 0) << first;
}

// The history is drawn from one folded picture instead of 40 strips per
// frame: it must give the strips' picture. Reference: each layer drawn twice
// as a strip with the layer program, as the display used to.
TEST_F (SpectrumDrawerTest, FoldedHistoryMatchesTheLayerStrips)
{
    struct Case
    {
        int w, h, sampleRate;
    };
    for (const auto& c : { Case { 544, 248, 48000 }, Case { 333, 150, 44100 }, Case { 1094, 704, 48000 } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " at " + juce::String (c.sampleRate));
        FakeParamManager pm;
        MBCSpectrumDrawer drawer;
        drawer.stopTimer();
        drawer.setParamManager (&pm);

        analyseComingAndGoingTones (pm, drawer, c.sampleRate);

        auto strip = SpectrumShaders::makeSpectrumLayer();
        GLTestContext gl;
        Pixels strips, folded;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
            drawer.contextCreated();
            ASSERT_TRUE (strip->build (ctx)) << strip->getLastError();
            strips = mbctest::drawOffscreen (ctx, c.w, c.h, plainBackground, [&] {
                glEnable (GL_BLEND);
                glBlendFunc (GL_DST_COLOR, GL_ONE);
                for (int l = 0; l < MBCSpectrumDrawer::numLayers; ++l)
                {
                    const float age = drawer.getLayerAge (l);
                    if (age < 0.0f || age >= 2.0f)
                        continue;
                    strip->vertices = drawer.getLayer (l);
                    strip->setUniform ("age", age);
                    strip->draw();
                    strip->draw();
                }
                glDisable (GL_BLEND);
            });
            folded = mbctest::drawOffscreen (ctx, c.w, c.h, plainBackground, [&] {
                glEnable (GL_BLEND);
                drawer.updateHistory (c.w, c.h);
                drawer.drawHistory (c.w, c.h, c.h);
                glDisable (GL_BLEND);
            });
            strip->release();
            drawer.contextClosing();
        }));
        ASSERT_EQ (strips.width, c.w);
        ASSERT_EQ (folded.width, c.w);

        // Not a comparison of two empty pictures: the history brightens a good part of the view.
        Pixels plain = strips;
        for (size_t i = 0; i < plain.rgba.size(); i += 4)
            plain.rgba[i] = plainBackground.getRed(), plain.rgba[i + 1] = plainBackground.getGreen(),
            plain.rgba[i + 2] = plainBackground.getBlue();
        EXPECT_GT (fractionDiffering (strips, plain, 3), 0.1);

        // Rounding moves a level by one; only a few pixels right on a layer's edge may differ more.
        EXPECT_LT (fractionDiffering (strips, folded, 2), 0.001);
        EXPECT_LT (fractionDiffering (strips, folded, 20), 0.0002);
    }
}

// Below the band curve's floor the bands' columns are filled brightened by
// the history in one pass, and the history's two multiplying passes cover
// only the rows above: the same picture, within rounding, as the bands
// filled plainly and multiplied twice over everywhere.
TEST_F (SpectrumDrawerTest, BrightenedBandFillMatchesTheMultiplyingPasses)
{
    struct Case
    {
        const char* name;
        int bands, w, h;
        std::array<float, 4> gainMeter;
    };
    const Case cases[] {
        { "floor in the middle", 4, 544, 248, { 0, -6, -12, 3 } },
        { "deep reduction, large view", 3, 1094, 704, { -30, -10, -45, 0 } },
        { "gains above the view: no rows above the floor", 2, 333, 150, { 30, 30, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeParamManager pm;
        pm.numBands = c.bands;
        pm.bandGainMeter = c.gainMeter;
        MBCSpectrumDrawer drawer;
        drawer.stopTimer(); // monitoring must not run out while the pictures render
        drawer.setPacedByOwner (true); // no spectrum but these (their ages stay under two seconds)
        drawer.setParamManager (&pm);
        drawer.actionListenerCallback ("NumBands");
        drawer.OpenGLDynamicImage::setSize (c.w, c.h);
        analyseComingAndGoingTones (pm, drawer, 48000);
        drawer.actionListenerCallback ("Monitoring");

        GLTestContext gl;
        Pixels plain, multiplied, filled;
        int floor = -1;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
            drawer.contextCreated();
            renderDrawer (ctx, drawer); // the curve's uniforms, the folded history
            floor = drawer.curveFloorRow (c.h);
            const auto background = juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 1.0f);
            auto picture = [&] (const std::function<void()>& draw) {
                return mbctest::drawOffscreen (ctx, c.w, c.h, background, [&] {
                    glEnable (GL_BLEND);
                    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    draw();
                    glDisable (GL_BLEND);
                });
            };
            plain = picture ([&] { drawer.drawBandCurve (c.h); });
            multiplied = picture ([&] { drawer.drawBandCurve (c.h); drawer.drawHistory (c.w, c.h, c.h); });
            filled = picture ([&] { drawer.drawBandCurve (c.h, true); drawer.drawHistory (c.w, c.h, floor); });
            drawer.contextClosing();
        }));
        ASSERT_EQ (filled.width, c.w);
        ASSERT_GT (floor, 0);
        ASSERT_LE (floor, c.h);
        // Not two plain pictures: the history brightens a good part of the view.
        EXPECT_GT (fractionDiffering (plain, multiplied, 3), 0.1);
        // Each multiplying pass rounds to a level; the one pass rounds once.
        EXPECT_LT (fractionDiffering (multiplied, filled, 2), 0.001);
    }
}

// The band curve is drawn as a dense strip near the curve and a coarse fill
// below it: the same picture as the single strip of the envelope's vertices.
TEST_F (SpectrumDrawerTest, SplitBandCurveMatchesTheSingleStrip)
{
    struct Case
    {
        const char* name;
        int bands, w, h;
        std::array<float, 4> gain;
        std::array<bool, 4> solo;
    };
    const Case cases[] {
        { "mixed gains", 4, 544, 248, { 6, -12, 3, -6 }, {} },
        { "band 2 soloed: steep slopes", 4, 544, 248, { 6, -12, 3, -6 }, { false, false, true, false } },
        { "two bands, large view", 2, 1094, 704, { 12, -20, 0, 0 }, {} },
        { "one band, small view", 1, 200, 60, { -9, 0, 0, 0 }, {} },
        { "extreme gains: the curve spans the view", 4, 1094, 704, { 24, -24, 24, -24 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeParamManager pm;
        pm.numBands = c.bands;
        pm.gain = c.gain;
        pm.solo = c.solo;
        MBCSpectrumDrawer drawer;
        drawer.setParamManager (&pm);
        drawer.actionListenerCallback ("NumBands");
        drawer.OpenGLDynamicImage::setSize (c.w, c.h);

        GLTestContext gl;
        Pixels single, split;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
            drawer.contextCreated();
            renderDrawer (ctx, drawer); // sets the curve's uniforms
            auto blended = [&] (const std::function<void()>& draw) {
                return mbctest::drawOffscreen (ctx, c.w, c.h, plainBackground, [&] {
                    glEnable (GL_BLEND);
                    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    draw();
                    glDisable (GL_BLEND);
                });
            };
            single = blended ([&] { drawer.getEnvelope().draw(); });
            split = blended ([&] { drawer.drawBandCurve (c.h); });
            drawer.contextClosing();
        }));
        ASSERT_EQ (single.width, c.w);
        ASSERT_EQ (split.width, c.w);
        EXPECT_LT (fractionDiffering (single, split, 2), 0.002);
    }
}

// The background is cleared only above the band curve's lowest possible row
// and the bands' colours below it: every pixel of the view must still be
// painted opaquely, whatever the frame buffer held before.
TEST_F (SpectrumDrawerTest, EveryPixelOfTheViewIsPainted)
{
    struct Case
    {
        const char* name;
        int bands, w, h;
        std::array<float, 4> gain, gainMeter;
        std::array<bool, 4> solo, bypass;
        bool monitoring;
    };
    const Case cases[] {
        { "unity", 4, 544, 248, { 0, 0, 0, 0 }, {}, {}, {}, false },
        { "mixed gains", 4, 544, 248, { 6, -12, 3, -6 }, {}, {}, {}, false },
        { "largest gains, large view", 4, 1094, 704, { 24, 24, 24, 24 }, {}, {}, {}, false },
        { "smallest gains", 3, 544, 248, { -24, -24, -24, 0 }, {}, {}, {}, false },
        { "band 2 soloed", 4, 544, 248, { 6, -12, 3, -6 }, {}, { false, false, true, false }, {}, false },
        { "band 0 bypassed", 2, 544, 248, { -20, 12, 0, 0 }, {}, {}, { true, false, false, false }, false },
        { "one band, small view", 1, 200, 60, { -9, 0, 0, 0 }, {}, {}, {}, false },
        { "monitoring, deep reduction", 4, 1094, 704, {}, { -40, -3, 0, -60 }, {}, {}, true },
        { "monitoring, gain above the view", 4, 544, 248, {}, { 30, 30, -6, 30 }, {}, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeParamManager pm;
        pm.numBands = c.bands;
        pm.gain = c.gain;
        pm.bandGainMeter = c.gainMeter;
        pm.solo = c.solo;
        pm.bypass = c.bypass;
        pm.setSineHistory (1000.0, 0.5, 48000);
        MBCSpectrumDrawer drawer;
        drawer.stopTimer(); // monitoring must not time out between the two renders
        drawer.setParamManager (&pm);
        // One spectrum, taken by the first render: the second draws the same history however late it comes.
        drawer.setPacedByOwner (true);
        drawer.requestSpectrumFrame();
        drawer.actionListenerCallback ("NumBands");
        drawer.OpenGLDynamicImage::setSize (c.w, c.h);

        GLTestContext gl;
        Pixels overMagenta, overGreen;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
            drawer.contextCreated();
            if (c.monitoring)
                drawer.actionListenerCallback ("Monitoring");
            overMagenta = renderDrawer (ctx, drawer, juce::Colours::magenta);
            overGreen = renderDrawer (ctx, drawer, juce::Colours::lime.withAlpha (0.5f));
            drawer.contextClosing();
        }));
        ASSERT_EQ (overMagenta.width, c.w);
        ASSERT_EQ (overGreen.width, c.w);
        EXPECT_EQ (fractionDiffering (overMagenta, overGreen, 0), 0.0);
    }
}

// Renders without a new spectrum (a crossover dragged while monitoring)
// reuse the folded history; each new spectrum folds it once.
TEST_F (SpectrumDrawerTest, HistoryFoldsOncePerNewSpectrum)
{
    FakeParamManager pm;
    pm.setSineHistory (1000.0, 0.25, 48000);
    MBCSpectrumDrawer drawer;
    drawer.stopTimer();
    drawer.setParamManager (&pm);
    drawer.actionListenerCallback ("NumBands");
    drawer.OpenGLDynamicImage::setSize (300, 120);

    GLTestContext gl;
    int afterFirst = -1, afterSameSpectrum = -1, afterNewSpectrum = -1, layersAdded = 0;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
        drawer.contextCreated();
        drawer.actionListenerCallback ("Monitoring");
        renderDrawer (ctx, drawer);
        afterFirst = drawer.getHistoryFolds();
        const int newest = drawer.getNewestLayer();
        // Within the spectrum interval (on a slow machine perhaps not): same spectrum, same ages.
        for (int i = 0; i < 3; ++i)
        {
            drawer.actionListenerCallback ("Crossover");
            renderDrawer (ctx, drawer);
        }
        afterSameSpectrum = drawer.getHistoryFolds();
        layersAdded = drawer.getNewestLayer() != newest;
        juce::Thread::sleep (MBCSpectrumDrawer::spectrumIntervalMs + 5);
        renderDrawer (ctx, drawer);
        afterNewSpectrum = drawer.getHistoryFolds();
        drawer.contextClosing();
    }));
    EXPECT_EQ (afterFirst, 1);
    if (layersAdded == 0) // the renders fell within one spectrum interval
    {
        EXPECT_EQ (afterSameSpectrum, 1);
    }
    EXPECT_EQ (afterNewSpectrum, afterSameSpectrum + 1);
}

// In the window the meters pace the spectrum, so both change in one frame:
// "Monitoring" alone then neither asks for a frame nor takes a spectrum.
TEST_F (SpectrumDrawerTest, PacedDrawerTakesASpectrumOnlyWhenAsked)
{
    FakeParamManager pm;
    pm.setSineHistory (1000.0, 0.25, 48000);
    MBCSpectrumDrawer drawer;
    drawer.stopTimer();
    drawer.setParamManager (&pm);
    drawer.setPacedByOwner (true);
    drawer.actionListenerCallback ("NumBands");
    drawer.OpenGLDynamicImage::setSize (300, 120);

    GLTestContext gl;
    bool dirtyAfterMonitoring = true, dirtyAfterRequest = false;
    int newestBefore = -1, newestAfterUnasked = -1, newestAfterAsked = -1, newestAfterSettings = -1;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
        drawer.contextCreated();
        renderDrawer (ctx, drawer);
        newestBefore = drawer.getNewestLayer();
        drawer.dirty = false;
        drawer.actionListenerCallback ("Monitoring");
        dirtyAfterMonitoring = drawer.dirty;
        juce::Thread::sleep (MBCSpectrumDrawer::spectrumIntervalMs + 5);
        renderDrawer (ctx, drawer);
        newestAfterUnasked = drawer.getNewestLayer();
        drawer.requestSpectrumFrame();
        dirtyAfterRequest = drawer.dirty;
        renderDrawer (ctx, drawer);
        newestAfterAsked = drawer.getNewestLayer();
        drawer.actionListenerCallback ("Crossover"); // a frame, but no new spectrum
        renderDrawer (ctx, drawer);
        newestAfterSettings = drawer.getNewestLayer();
        drawer.contextClosing();
    }));
    EXPECT_FALSE (dirtyAfterMonitoring);
    EXPECT_TRUE (dirtyAfterRequest);
    EXPECT_EQ (newestAfterUnasked, newestBefore);
    EXPECT_NE (newestAfterAsked, newestBefore);
    EXPECT_EQ (newestAfterSettings, newestAfterAsked);
}
