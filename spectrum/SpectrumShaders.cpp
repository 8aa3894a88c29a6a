// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/SpectrumShaders.h"

#include "MbcShaderData.h"

namespace
{
    // Reads exactly size bytes, so the resource data need not end in a null byte.
    juce::String text (const char* data, int size)
    {
        return juce::String::fromUTF8 (data, size);
    }

    // The vertex stages share the axis functions, placed in front of their own code.
    juce::String withAxes (const char* data, int size)
    {
        // The newline keeps the last line of the axis code from running into the first line of the
        // stage's own code.
        return text (MbcShaders::axes_glsl, MbcShaders::axes_glslSize) + "\n" + text (data, size);
    }
}

namespace SpectrumShaders
{
    Sources envelope()
    {
        return { withAxes (MbcShaders::envelope_vert, MbcShaders::envelope_vertSize),
                 text (MbcShaders::envelope_frag, MbcShaders::envelope_fragSize) };
    }

    Sources spectrum()
    {
        return { withAxes (MbcShaders::spectrum_vert, MbcShaders::spectrum_vertSize),
                 text (MbcShaders::spectrum_frag, MbcShaders::spectrum_fragSize) };
    }

    // The grid's vertex stage is taken alone, without the axis functions.
    Sources grid()
    {
        return { text (MbcShaders::grid_vert, MbcShaders::grid_vertSize),
                 text (MbcShaders::grid_frag, MbcShaders::grid_fragSize) };
    }
}

namespace SpectrumShaders
{
    std::unique_ptr<ShaderBundle> makeEnvelope()
    {
        auto s = envelope();
        auto b = std::make_unique<ShaderBundle> ("envelope", s.vertex, s.fragment);
        b->addAttribute ("frequency", 0);
        b->addAttribute ("edgeSign", 4);
        // Uniforms added without values start at zero; sampleRate starts at 48000 and height at 1
        // until the drawer sets them.
        b->addUniform ("bandGains", 4);
        b->addUniform ("bandCrossovers", 3);
        b->addUniform ("sampleRate", 1, 48000.0f);
        b->addUniform ("height", 1, 1.0f);
        for (int band = 0; band < 4; ++band)
            b->addUniform ("band" + juce::String (band) + "Color", 3);
        // Three sections, two sides and three coefficients give 18 four-component uniforms, named
        // from biquad0_b0 to biquad2_a2.
        for (int section = 0; section < 3; ++section)
            for (auto side : { "b", "a" })
                for (int k = 0; k < 3; ++k)
                    b->addUniform ("biquad" + juce::String (section) + "_" + side + juce::String (k), 4);

        // With 3150 vertices there are 1575 frequencies, indexed i from 0 to 1574. The frequency
        // is 10 * 2400^(i/1574): i = 0 gives 10 Hz and i = 1574 gives 24 kHz.
        const int steps = envelopeVertices / 2 - 1;
        b->vertices.resize ((size_t) envelopeVertices);
        // Each frequency is written twice, even j with edgeSign +1 and odd j with -1, so the
        // triangle strip zigzags between the two edges.
        for (int j = 0; j < envelopeVertices; ++j)
            b->vertices[(size_t) j] = { (float) (10.0 * std::pow (2400.0, (double) (j / 2) / steps)),
                                        (j % 2) == 0 ? 1.0f : -1.0f };
        return b;
    }

    std::unique_ptr<ShaderBundle> makeSpectrumLayer()
    {
        auto s = spectrum();
        auto b = std::make_unique<ShaderBundle> ("spectrum", s.vertex, s.fragment);
        b->addAttribute ("frequency", 0);
        b->addAttribute ("amplitude", 4);
        b->addUniform ("age", 1);
        b->vertices.resize ((size_t) spectrumVertices);
        // k/2 gives each index twice (0, 0, 1, 1, ... 2047, 2047), so each point has a pair of
        // strip vertices. The amplitude starts small but not zero.
        for (int k = 0; k < spectrumVertices; ++k)
            b->vertices[(size_t) k] = { (float) (k / 2), 0.000001f };
        return b;
    }

    std::unique_ptr<ShaderBundle> makeHistory()
    {
        // The history program reuses the grid's vertex source, without the axis functions,
        // together with its own fragment stage.
        auto b = std::make_unique<ShaderBundle> ("history", text (MbcShaders::grid_vert, MbcShaders::grid_vertSize),
                                                 text (MbcShaders::history_frag, MbcShaders::history_fragSize));
        b->addAttribute ("x", 0);
        b->addAttribute ("y", 4);
        b->addUniform ("uvScale", 2, 1.0f, 1.0f);
        b->addUniform ("fill", 4);
        // A cleared 64 x 64 single-channel image, so later grey-level region updates are taken
        // byte for byte.
        b->addTexture ("spectrum_grid", juce::Image (juce::Image::SingleChannel, 64, 64, true, juce::SoftwareImageType()));
        // Corner order (-1,-1), (-1,1), (1,-1), (1,1) makes the strip's two triangles cover the
        // whole clip space.
        b->vertices = { { -1.0f, -1.0f }, { -1.0f, 1.0f }, { 1.0f, -1.0f }, { 1.0f, 1.0f } };
        return b;
    }

    std::unique_ptr<ShaderBundle> makeGrid (const juce::Image& placeholder)
    {
        auto s = grid();
        auto b = std::make_unique<ShaderBundle> ("grid", s.vertex, s.fragment);
        b->addAttribute ("x", 0);
        b->addAttribute ("y", 4);
        b->addUniform ("uvScale", 2, 1.0f, 1.0f);
        // The caller's image is uploaded at build until setTextureImage replaces it.
        b->addTexture ("spectrum_grid", placeholder);
        b->vertices = { { -1.0f, -1.0f }, { -1.0f, 1.0f }, { 1.0f, -1.0f }, { 1.0f, 1.0f } };
        return b;
    }
}
