// The three GLSL programs on a real context: they build, and what they draw
// matches the axes and formulas computed here on the CPU.
#include <gtest/gtest.h>

#include "GLTestContext.h"
#include "spectrum/SpectrumAxes.h"
#include "spectrum/SpectrumShaders.h"

using namespace juce::gl;
using mbctest::GLTestContext;
using mbctest::Pixels;

namespace
{
    // Each test makes its own GLTestContext, so the fixture adds nothing to mbctest::GuiTest.
    struct ShaderBundleTest : mbctest::GuiTest {};

    // Envelope whose band 0 is the identity in all three sections, bands 1-3
    // silent (numerator 0) and no crossover in range: a flat curve at `gain`.
    void makeFlat (ShaderBundle& b, float gain, int height)
    {
        // Each vec4 holds one value per band, with component 0 for band 0; bands 1-3 get gain 1
        // but are silenced by the zero numerators set below.
        b.setUniform ("bandGains", gain, 1.0f, 1.0f, 1.0f);
        // 40 kHz is above the 24 kHz Nyquist limit of the 48 kHz rate set next, so no crossover
        // falls inside the drawn range.
        b.setUniform ("bandCrossovers", 40000.0f, 40000.0f, 40000.0f);
        b.setUniform ("sampleRate", 48000.0f);
        b.setUniform ("height", (float) height);
        // Band 0 is pure red with no green, so the green channel alone tells the grey curve line
        // apart from the band fill beneath it.
        b.setUniform ("band0Color", 1.0f, 0.0f, 0.0f);
        b.setUniform ("band1Color", 0.0f, 1.0f, 0.0f);
        b.setUniform ("band2Color", 0.0f, 0.0f, 1.0f);
        b.setUniform ("band3Color", 1.0f, 1.0f, 0.0f);
        for (int s = 0; s < 3; ++s)
        {
            // Builds names such as "biquad0_b0". Setting b0 = a0 = 1 and every other coefficient
            // to 0 makes each section pass band 0 unchanged and gives bands 1-3 a zero numerator.
            const auto p = "biquad" + juce::String (s) + "_";
            b.setUniform (p + "b0", 1.0f, 0.0f, 0.0f, 0.0f);
            b.setUniform (p + "b1", 0.0f, 0.0f, 0.0f, 0.0f);
            b.setUniform (p + "b2", 0.0f, 0.0f, 0.0f, 0.0f);
            b.setUniform (p + "a0", 1.0f, 1.0f, 1.0f, 1.0f);
            b.setUniform (p + "a1", 0.0f, 0.0f, 0.0f, 0.0f);
            b.setUniform (p + "a2", 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }

    // Standard alpha-over blending, so the envelope's translucent parts are composited onto the
    // cleared background.
    void blendOver() { glEnable (GL_BLEND); glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }

    // First row from the top whose green channel passes the threshold.
    int firstRowAbove (const Pixels& p, int x, float threshold)
    {
        // Scans from the top row down; returning -1 when nothing passes keeps a missing line far
        // from any expected row, so EXPECT_NEAR fails.
        for (int y = 0; y < p.height; ++y)
            if (p.channel (x, y, 1) > threshold)
                return y;
        return -1;
    }
}

TEST_F (ShaderBundleTest, EveryProgramBuildsWithItsNames)
{
    GLTestContext gl;
    std::vector<std::unique_ptr<ShaderBundle>> bundles;
    bundles.push_back (SpectrumShaders::makeEnvelope());
    bundles.push_back (SpectrumShaders::makeSpectrumLayer());
    bundles.push_back (SpectrumShaders::makeGrid (juce::Image (juce::Image::ARGB, 32, 32, true)));
    bundles.push_back (SpectrumShaders::makeHistory());

    // Starting at -1 means a lambda that never ran shows up as neither true (1) nor false (0).
    std::vector<int> built (bundles.size(), -1);
    std::vector<juce::String> errors (bundles.size());
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) {
        for (size_t i = 0; i < bundles.size(); ++i)
        {
            // The bool converts to 1 only when build succeeded and isBuilt agrees with it.
            built[i] = bundles[i]->build (c) && bundles[i]->isBuilt();
            errors[i] = bundles[i]->getLastError();
            // Released inside run, while the context is still available.
            bundles[i]->release();
        }
    }));

    for (size_t i = 0; i < bundles.size(); ++i)
        EXPECT_EQ (built[i], 1) << bundles[i]->getName() << ": " << errors[i];
    // The envelope spans 10 Hz up to about 24 kHz, the Nyquist limit at 48 kHz. The spectrum layer
    // holds vertices in pairs, two per bin.
    EXPECT_EQ (bundles[0]->vertices.size(), 3150u);
    EXPECT_FLOAT_EQ (bundles[0]->vertices.front().first, 10.0f);
    EXPECT_NEAR (bundles[0]->vertices.back().first, 24000.0f, 0.05f);
    EXPECT_EQ (bundles[1]->vertices.size(), 4096u);
}

TEST_F (ShaderBundleTest, ANameTheProgramDoesNotUseLeavesItUnbuiltAndUndrawn)
{
    GLTestContext gl;
    auto b = SpectrumShaders::makeEnvelope();
    // A uniform the program lacks must make build fail.
    b->addUniform ("notInTheProgram", 1);
    makeFlat (*b, 1.0f, 64);

    bool ok = true;
    Pixels p;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) {
        ok = b->build (c);
        // draw is still called after the failed build and must leave the black background
        // untouched.
        p = mbctest::drawOffscreen (c, 64, 64, juce::Colours::black, [&] { b->draw(); });
    }));
    EXPECT_FALSE (ok);
    EXPECT_FALSE (b->isBuilt());
    ASSERT_EQ (p.width, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ (p.at (x, y)[0] + p.at (x, y)[1] + p.at (x, y)[2], 0) << x << "," << y;
}

TEST_F (ShaderBundleTest, IdentityEnvelopeIsFlatAtBandGainInBandZeroColour)
{
    const int w = 300, h = 200;
    struct Case { float gain; };
    // 4.0 (+12 dB) and 0.01 (-40 dB) push the curve toward the top and bottom of the view.
    for (auto c : { Case { 1.0f }, Case { 0.5f }, Case { 4.0f }, Case { 0.01f } })
    {
        SCOPED_TRACE (c.gain);
        GLTestContext gl;
        auto b = SpectrumShaders::makeEnvelope();
        makeFlat (*b, c.gain, h);
        Pixels p;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& ctx) {
            ASSERT_TRUE (b->build (ctx)) << b->getLastError();
            p = mbctest::drawOffscreen (ctx, w, h, juce::Colours::black, [&] { blendOver(); b->draw(); glDisable (GL_BLEND); });
            b->release();
        }));
        ASSERT_EQ (p.width, w);

        // The grey line (green 0.68) sits on the curve; band colour (no green) below it.
        const double curve = SpectrumAxes::AmplitudeToV (c.gain) * h;
        for (int x = 10; x < w - 10; x += 7)
        {
            // 0.34 is half the grey line's green of 0.68, so the band fill (green 0) never passes
            // it.
            const int top = firstRowAbove (p, x, 0.34f);
            EXPECT_NEAR (top, curve, 1.5) << "column " << x;
            // Four rows under the line must be pure band-0 red. The guard skips rows off the view;
            // for gain 0.01 the row is 169.
            const int below = (int) curve + 4;
            if (below < h)
            {
                EXPECT_GT (p.channel (x, below, 0), 0.95f);
                EXPECT_LT (p.channel (x, below, 1), 0.05f);
            }
            // Only checked when there is room above: three rows above the curve the background
            // must show no green.
            if (curve > 4)
            {
                EXPECT_LT (p.channel (x, (int) curve - 3, 1), 0.05f) << "nothing above the curve";
            }
        }
    }
}

TEST_F (ShaderBundleTest, SpectrumLayerBrightensWhenNewAndVanishesAtTwoSeconds)
{
    const int w = 200, h = 100;
    auto layer = SpectrumShaders::makeSpectrumLayer();
    // Even vertices sit at amplitude 1.0 (top) and odd ones at 0.0001 (bottom), so each bin is a
    // vertical span. Bins are 9 Hz apart starting at 10 Hz.
    for (size_t k = 0; k < layer->vertices.size(); ++k)
        layer->vertices[k] = { 10.0f + (float) (k / 2) * 9.0f, (k % 2) == 0 ? 1.0f : 0.0001f };

    const auto grey = juce::Colour::fromFloatRGBA (0.25f, 0.25f, 0.25f, 1.0f);
    std::map<float, Pixels> byAge;
    GLTestContext gl;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) {
        ASSERT_TRUE (layer->build (c)) << layer->getLastError();
        for (float age : { 0.0f, 2.0f, 3.0f })
        {
            layer->setUniform ("age", age);
            byAge[age] = mbctest::drawOffscreen (c, w, h, grey, [&] {
                glEnable (GL_BLEND);
                // dst × src + dst = dst × (1 + src): the layer brightens what lies under it, and a
                // zero output leaves it unchanged.
                glBlendFunc (GL_DST_COLOR, GL_ONE);
                layer->draw();
                glDisable (GL_BLEND);
            });
        }
        layer->release();
    }));

    // New: below the 0 dB line the grey is brightened by 1 + vHeight + 0.1.
    const auto& fresh = byAge[0.0f];
    // 0.325 × 100 = 32, plus 10 gives row 42. Then vHeight = 0.58 and the expected red is 0.25 ×
    // 1.68 = 0.42.
    const int y = (int) (SpectrumAxes::AmplitudeToV (1.0) * h) + 10;
    const float vHeight = 1.0f - (float) y / h;
    EXPECT_NEAR (fresh.channel (w / 2, y, 0), 0.25f * (1.0f + vHeight + 0.1f), 0.02f);
    // Row 5 lies above the 0 dB line at row 32, where no bin reaches.
    EXPECT_NEAR (fresh.channel (w / 2, 5, 0), 0.25f, 0.01f) << "above the level nothing is drawn";

    // Ages of two and three seconds must leave the grey exactly as it was.
    for (float age : { 2.0f, 3.0f })
        for (int yy = 0; yy < h; yy += 3)
            for (int x = 0; x < w; x += 3)
                ASSERT_NEAR (byAge[age].channel (x, yy, 0), 0.25f, 0.005f) << "age " << age;
}

TEST_F (ShaderBundleTest, GridShowsTheTopLeftRegionOfItsTextureUpright)
{
    // Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
    juce::Image tex (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (tex);
        g.setColour (juce::Colours::red);   g.fillRect (0, 0, 32, 32);
        g.setColour (juce::Colour (0xff00ff00)); g.fillRect (32, 0, 32, 32);
        g.setColour (juce::Colours::blue);  g.fillRect (0, 32, 32, 32);
        g.setColour (juce::Colours::white); g.fillRect (32, 32, 32, 32);
    }
    // su and sv are the uvScale; x and y are the pixel read back in the 128 × 128 view.
    struct Case { float su, sv; int x, y; juce::uint32 argb; };
    // A scale of 0.5 shows only the red top-left quarter across the whole view. A scale of (1,
    // 0.5) shows the top half, so the bottom-right is green.
    const Case cases[] {
        { 1.0f, 1.0f, 16, 16, 0xffff0000 },   { 1.0f, 1.0f, 112, 16, 0xff00ff00 },
        { 1.0f, 1.0f, 16, 112, 0xff0000ff },  { 1.0f, 1.0f, 112, 112, 0xffffffff },
        { 0.5f, 0.5f, 16, 16, 0xffff0000 },   { 0.5f, 0.5f, 112, 112, 0xffff0000 },
        { 1.0f, 0.5f, 112, 112, 0xff00ff00 }, { 0.5f, 1.0f, 112, 112, 0xff0000ff },
    };

    // The blank image given to makeGrid is replaced by the quadrant texture on the next line.
    auto grid = SpectrumShaders::makeGrid (juce::Image (juce::Image::ARGB, 32, 32, true));
    grid->setTextureImage ("spectrum_grid", tex);
    std::vector<Pixels> shots;
    GLTestContext gl;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) {
        ASSERT_TRUE (grid->build (c)) << grid->getLastError();
        for (auto& k : cases)
        {
            grid->setUniform ("uvScale", k.su, k.sv);
            shots.push_back (mbctest::drawOffscreen (c, 128, 128, juce::Colours::black, [&] { grid->draw(); }));
        }
        grid->release();
    }));

    ASSERT_EQ (shots.size(), std::size (cases));
    for (size_t i = 0; i < shots.size(); ++i)
    {
        auto& k = cases[i];
        const auto want = juce::Colour (k.argb);
        const auto* px = shots[i].at (k.x, k.y);
        // Built from RGB only, so alpha is ignored; toString puts both colours in the failure
        // message.
        EXPECT_EQ (juce::Colour (px[0], px[1], px[2]).toString(), want.toString())
            << "uvScale " << k.su << "," << k.sv << " at " << k.x << "," << k.y;
    }
}
