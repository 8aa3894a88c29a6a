// mbc-demo-signal: writes a short, deterministic music-like test signal as a
// PCM WAV (kick, bass, snare, hats and a chord pad that swells), so the
// product can be shown and tested without shipping audio files. With --voice,
// a speech-like key instead: phrases of vowel-like syllables, then pauses.
//   mbc-demo-signal OUT.wav [--voice] [--seconds S] [--rate HZ] [--channels 1|2] [--bits 16|24]
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Noise
{
    std::uint32_t state = 0x1234567u;
    double next() // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }
};

struct Options
{
    std::string path;
    double seconds = 12.0;
    int rate = 48000, channels = 2, bits = 24;
    bool voice = false;
};

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--voice") o.voice = true;
        else if (arg == "--seconds" && hasValue) o.seconds = std::atof (argv[++i]);
        else if (arg == "--rate" && hasValue) o.rate = std::atoi (argv[++i]);
        else if (arg == "--channels" && hasValue) o.channels = std::atoi (argv[++i]);
        else if (arg == "--bits" && hasValue) o.bits = std::atoi (argv[++i]);
        else if (arg[0] != '-' && o.path.empty()) o.path = arg;
        else return false;
    }
    return ! o.path.empty() && o.seconds > 0.0 && o.seconds <= 3600.0 && o.rate >= 8000 && o.rate <= 384000
           && (o.channels == 1 || o.channels == 2) && (o.bits == 16 || o.bits == 24);
}

// Left and right sample at time t; the mix is normalised afterwards.
struct Song
{
    double rate;
    Noise noise;
    double bassPhase = 0.0, hatState = 0.0, snareTone = 0.0;

    void render (std::vector<double>& left, std::vector<double>& right, double seconds)
    {
        const auto n = (size_t) (seconds * rate);
        left.assign (n, 0.0);
        right.assign (n, 0.0);
        const double beat = 0.5; // 120 bpm
        const double bassNotes[] = { 41.2, 41.2, 49.0, 36.7 }; // E1 E1 G1 D1, one per bar
        const double chords[][3] = { { 164.8, 196.0, 246.9 }, { 164.8, 196.0, 246.9 }, { 196.0, 246.9, 293.7 }, { 146.8, 185.0, 220.0 } };

        for (size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            const double inBeat = std::fmod (t, beat);
            const int beatIndex = (int) (t / beat);
            const int bar = (beatIndex / 4) % 4;
            const double swell = 0.25 + 0.75 * std::min (1.0, t / seconds * 1.6); // pad and bass grow

            // kick on every beat: falling sine with a click
            const double kickFreq = 45.0 + 90.0 * std::exp (-inBeat * 30.0);
            const double kick = std::sin (2.0 * pi * (45.0 * inBeat + 90.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0))
                                * std::exp (-inBeat * 7.0) * (kickFreq > 0 ? 0.9 : 0.0);

            // snare on beats 2 and 4
            double snare = 0.0;
            if (beatIndex % 2 == 1)
            {
                snareTone += 2.0 * pi * 190.0 / rate;
                snare = (0.45 * noise.next() + 0.3 * std::sin (snareTone)) * std::exp (-inBeat * 18.0);
            }

            // hats on eighths: differentiated noise, short decay
            const double inEighth = std::fmod (t, beat / 2.0);
            const double white = noise.next();
            const double hat = (white - hatState) * 0.5 * std::exp (-inEighth * 60.0);
            hatState = white;

            // bass: two harmonics, gated per beat
            bassPhase += 2.0 * pi * bassNotes[bar] / rate;
            const double bass = (std::sin (bassPhase) + 0.35 * std::sin (2.0 * bassPhase)) * 0.45 * swell
                                * (1.0 - 0.6 * std::exp (-inBeat * 10.0));

            // pad: three detuned chord tones with soft harmonics
            double pad = 0.0;
            for (double f : chords[bar])
                for (int h = 1; h <= 3; ++h)
                    pad += std::sin (2.0 * pi * f * h * t * (1.0 + 0.0015 * h)) / (h * h);
            pad *= 0.09 * swell * swell;

            left[i] = kick + snare + bass + pad + 0.8 * hat;
            right[i] = kick + snare + bass + pad * 0.9 + 1.2 * hat;
        }
    }
};

// A talker: a glottal pulse train (pitch gliding around 120 Hz) through three
// formant resonators that move from vowel to vowel, four syllables a second,
// in phrases of 2.5 s with 1.5 s pauses. Mono, copied to both channels.
struct Voice
{
    double rate;
    double phase = 0.0, state[3][2] {};

    void render (std::vector<double>& left, std::vector<double>& right, double seconds)
    {
        const auto n = (size_t) (seconds * rate);
        left.assign (n, 0.0);
        const double vowels[][3] = { { 730, 1090, 2440 }, { 270, 2290, 3010 }, { 530, 1840, 2480 },
                                     { 300, 870, 2240 }, { 660, 1720, 2410 } }; // a, i, e, u, ae
        const double bandwidths[3] = { 90.0, 110.0, 170.0 };
        for (size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            const double inPhrase = std::fmod (t, 4.0);
            const double syllable = inPhrase * 4.0;
            const int which = ((int) (t * 4.0) * 3) % 5;
            // Syllables swell and fade; silence between phrases.
            const double envelope = inPhrase < 2.5 ? std::pow (std::sin (pi * std::fmod (syllable, 1.0)), 2.0) : 0.0;
            const double pitch = 120.0 * (1.0 + 0.15 * std::sin (2.0 * pi * 0.4 * t) - 0.1 * inPhrase / 2.5);
            phase += pitch / rate;
            const double pulse = phase >= 1.0 ? 1.0 : 0.0;
            phase -= std::floor (phase);
            double out = 0.0;
            for (int k = 0; k < 3; ++k)
            {
                // Two-pole resonator at the formant, unity gain at its peak.
                const double r = std::exp (-pi * bandwidths[k] / rate);
                const double w = 2.0 * pi * vowels[which][k] / rate;
                const double y = (1.0 - r) * pulse + 2.0 * r * std::cos (w) * state[k][0] - r * r * state[k][1];
                state[k][1] = state[k][0];
                state[k][0] = y;
                out += y / (k + 1);
            }
            left[i] = out * envelope;
        }
        right = left;
    }
};

void put (std::FILE* f, std::uint32_t value, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        std::fputc ((int) ((value >> (8 * b)) & 0xff), f);
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (! parse (argc, argv, o))
    {
        std::fprintf (stderr, "usage: mbc-demo-signal OUT.wav [--voice] [--seconds S] [--rate HZ] [--channels 1|2] [--bits 16|24]\n");
        return 2;
    }

    std::vector<double> left, right;
    if (o.voice)
        Voice { (double) o.rate }.render (left, right, o.seconds);
    else
        Song { (double) o.rate, {} }.render (left, right, o.seconds);

    double peak = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    const double gain = peak > 0.0 ? std::pow (10.0, -6.0 / 20.0) / peak : 0.0; // peak at -6 dBFS: room for make-up gain

    const auto tmp = o.path + ".part";
    std::FILE* f = std::fopen (tmp.c_str(), "wb");
    if (f == nullptr)
    {
        std::fprintf (stderr, "mbc-demo-signal: error: cannot write %s\n", o.path.c_str());
        return 1;
    }
    const auto bytes = o.bits / 8;
    const auto dataSize = (std::uint32_t) (left.size() * (size_t) (o.channels * bytes));
    std::fwrite ("RIFF", 1, 4, f);
    put (f, 36 + dataSize, 4);
    std::fwrite ("WAVEfmt ", 1, 8, f);
    put (f, 16, 4);
    put (f, 1, 2); // PCM
    put (f, (std::uint32_t) o.channels, 2);
    put (f, (std::uint32_t) o.rate, 4);
    put (f, (std::uint32_t) (o.rate * o.channels * bytes), 4);
    put (f, (std::uint32_t) (o.channels * bytes), 2);
    put (f, (std::uint32_t) o.bits, 2);
    std::fwrite ("data", 1, 4, f);
    put (f, dataSize, 4);

    const double full = o.bits == 16 ? 32767.0 : 8388607.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double l = left[i] * gain, r = right[i] * gain;
        const double frame[2] = { o.channels == 1 ? 0.5 * (l + r) : l, r };
        for (int c = 0; c < o.channels; ++c)
            put (f, (std::uint32_t) (std::int32_t) std::lround (frame[c] * full), bytes);
    }

    const bool ok = std::ferror (f) == 0;
    if (std::fclose (f) != 0 || ! ok || std::rename (tmp.c_str(), o.path.c_str()) != 0)
    {
        std::remove (tmp.c_str());
        std::fprintf (stderr, "mbc-demo-signal: error: cannot write %s\n", o.path.c_str());
        return 1;
    }
    return 0;
}
