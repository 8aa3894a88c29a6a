// What the soak feeds its instances and what it loads into them.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Bounded test audio (|x| <= 1), deterministic from its seed, changing
// character every few thousand samples: tones, noise, full-scale square
// waves, impulses, silence, denormal-sized values. Never allocates.
class SoakSignal
{
public:
    void seed (juce::int64 s) { rng.setSeed (s); next(); }

    void fill (juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        const int n = buffer.getNumSamples();
        for (int i = 0; i < n; ++i)
        {
            if (--left <= 0)
                next();
            phase += frequency / sampleRate;
            phase -= std::floor (phase);
            const float tone = (float) std::sin (juce::MathConstants<double>::twoPi * phase);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                float x = 0.0f;
                switch (kind)
                {
                    case 0: x = tone; break;
                    case 1: x = rng.nextFloat() * 2.0f - 1.0f; break;
                    case 2: x = tone >= 0.0f ? 1.0f : -1.0f; break;
                    case 3: x = (left % 997 == 0) ? 1.0f : 0.0f; break;
                    case 4: x = 0.0f; break;
                    default: x = 1.0e-39f * (rng.nextFloat() - 0.5f); break;
                }
                buffer.setSample (c, i, juce::jlimit (-1.0f, 1.0f, level * (c == 0 ? x : 0.7f * x + 0.3f * tone)));
            }
        }
    }

private:
    juce::Random rng;
    int kind = 0, left = 0;
    double phase = 0.0, frequency = 440.0;
    float level = 0.5f;

    void next()
    {
        kind = rng.nextInt (6);
        left = 256 + rng.nextInt (16384);
        frequency = 20.0 * std::pow (1000.0, (double) rng.nextFloat());
        level = rng.nextFloat();
    }
};

// Damages a saved state the ways files and transfers do: flipped bits,
// overwritten bytes, truncation, a stretch repeated.
inline void damage (juce::MemoryBlock& state, juce::Random& rng)
{
    for (int e = 1 + rng.nextInt (4); --e >= 0;)
    {
        const int size = (int) state.getSize();
        if (size == 0)
            return;
        auto* bytes = static_cast<uint8_t*> (state.getData());
        switch (rng.nextInt (4))
        {
            case 0: bytes[rng.nextInt (size)] ^= (uint8_t) (1 << rng.nextInt (8)); break;
            case 1: bytes[rng.nextInt (size)] = (uint8_t) rng.nextInt (256); break;
            case 2: state.setSize ((size_t) rng.nextInt (size)); break;
            default:
            {
                const int from = rng.nextInt (size), n = juce::jmin (size - from, 1 + rng.nextInt (64));
                const juce::MemoryBlock slice (bytes + from, (size_t) n);
                state.insert (slice.getData(), slice.getSize(), (size_t) rng.nextInt (size));
            }
        }
    }
}
