// Whole-engine benchmark: ns per stereo frame at 48 kHz with metering on (as
// the plug-in runs it), for 1..4 bands and host blocks of 64, 512 and 4096
// samples, on a music-like signal that keeps every compressor working; plus
// silence after a loud burst (decaying filter tails, flush-to-zero off).
// Prints one table; never fails.
//
//   engine_bench [seconds of audio per measurement, default 4]
//   engine_bench --callgrind BANDS BLOCK FRAMES   (one run, for instruction counts)
#include "mbc_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr int32_t kRate = 48000;

// Kick, bass line, a chord with vibrato and hi-hat noise, each with its own
// envelope: levels swing by 20 dB within a bar, so gains keep moving.
std::vector<float> musicLike (size_t frames, unsigned seed, double phase)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    std::vector<float> x (frames);
    const double beat = 0.5 * kRate; // 120 bpm
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = (double) i / kRate;
        const double inBeat = std::fmod ((double) i, beat) / kRate;
        const double kick = 0.8 * std::exp (-inBeat * 18.0) * std::sin (2 * M_PI * (50.0 + 80.0 * std::exp (-inBeat * 30.0)) * inBeat);
        const double bass = 0.3 * std::sin (2 * M_PI * 55.0 * t + phase) * (0.6 + 0.4 * std::sin (2 * M_PI * 0.5 * t));
        const double vib = 0.003 * std::sin (2 * M_PI * 5.0 * t);
        const double chord = 0.12 * (std::sin (2 * M_PI * 440.0 * t * (1 + vib)) + std::sin (2 * M_PI * 554.4 * t * (1 + vib) + phase)
                                     + std::sin (2 * M_PI * 659.3 * t * (1 + vib)));
        const double hatPos = std::fmod ((double) i, beat / 2) / kRate;
        const double hat = 0.25 * std::exp (-hatPos * 60.0) * white (rng);
        x[i] = (float) (kick + bass + chord + hat);
    }
    return x;
}

MbcEngineParams record (int32_t bands, int32_t block)
{
    MbcEngineParams p {};
    p.maxBlock = block;
    p.numChannels = 2;
    p.sampleRate = kRate;
    p.metering = 1;
    p.mix = 100.0f;
    p.numBands = bands;
    for (auto& b : p.bands)
        b = MbcBandParams { -24.0f, 4.0f, 6.0f, 5.0f, 80.0f, 0, 0 };
    p.crossoverHz[0] = 120.0f;
    p.crossoverHz[1] = 1200.0f;
    p.crossoverHz[2] = 6000.0f;
    return p;
}

struct Run
{
    MbcEngine* e;
    std::vector<float> left, right;

    Run (int32_t bands, int32_t block) : e (mbcEngineCreate())
    {
        const MbcEngineParams p = record (bands, block);
        if (e == nullptr || e->setParameters (e, &p) != MBC_OK)
        {
            std::fprintf (stderr, "engine setup failed\n");
            std::exit (1);
        }
    }
    ~Run() { e->destroy (e); }

    void load (const std::vector<float>& l, const std::vector<float>& r)
    {
        left = l;
        right = r;
    }
};

// The measured part (callgrind collects only inside it): lend, process and
// fetch the meters, block by block, as a host wrapper does.
extern "C" __attribute__ ((noinline)) void mbc_bench_play (MbcEngine* e, float* left, float* right, size_t frames, int32_t block)
{
    for (size_t at = 0; at < frames; at += (size_t) block)
    {
        const int32_t n = (int32_t) std::min<size_t> ((size_t) block, frames - at);
        e->setChannel (e, 0, left + at);
        e->setChannel (e, 1, right + at);
        e->process (e, n);
        const MbcMeterFrame* f;
        int32_t bytes;
        e->getMeters (e, &f, &bytes);
    }
}

void play (Run& run, const std::vector<float>& l, const std::vector<float>& r, int32_t block)
{
    run.load (l, r);
    mbc_bench_play (run.e, run.left.data(), run.right.data(), run.left.size(), block);
}

// Best of `repeats` timed passes, in ns per stereo frame.
double measure (Run& run, const std::vector<float>& l, const std::vector<float>& r, int32_t block, int repeats)
{
    double best = 1e30;
    for (int k = 0; k < repeats; ++k)
    {
        run.load (l, r);
        const auto start = std::chrono::steady_clock::now();
        mbc_bench_play (run.e, run.left.data(), run.right.data(), run.left.size(), block);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double, std::nano> (stop - start).count() / (double) l.size());
    }
    return best;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc == 5 && std::strcmp (argv[1], "--callgrind") == 0)
    {
        const int32_t bands = std::atoi (argv[2]), block = std::atoi (argv[3]);
        const size_t frames = (size_t) std::atol (argv[4]);
        const auto l = musicLike (frames, 1, 0.0), r = musicLike (frames, 2, 0.7);
        Run run (bands, block);
        play (run, l, r, block);
        return 0;
    }

    const double seconds = argc > 1 ? std::atof (argv[1]) : 4.0;
    const size_t frames = (size_t) (seconds * kRate);
    const auto l = musicLike (frames, 1, 0.0), r = musicLike (frames, 2, 0.7);
    const std::vector<float> silence (frames, 0.0f);
    const int32_t blocks[] = { 64, 512, 4096 };

    std::printf ("Halvorine MBC engine, 48 kHz stereo, metering on: ns per stereo frame (best of 5 x %.1f s)\n", seconds);
    std::printf ("%-6s %12s %12s %12s %24s\n", "bands", "block 64", "block 512", "block 4096", "silence after burst, 512");
    for (int32_t bands = 1; bands <= 4; ++bands)
    {
        std::printf ("%-6d", bands);
        for (int32_t block : blocks)
        {
            Run run (bands, block);
            std::printf (" %12.2f", measure (run, l, r, block, 5));
            std::fflush (stdout);
        }
        // Each pass starts right after a fresh half-second burst.
        std::vector<float> burst (kRate / 2);
        for (size_t i = 0; i < burst.size(); ++i)
            burst[i] = (float) std::sin (0.05 * (double) i) * 0.9f + (float) std::sin (0.0031 * (double) i) * 0.9f;
        Run run (bands, 512);
        double best = 1e30;
        for (int k = 0; k < 5; ++k)
        {
            play (run, burst, burst, 512);
            best = std::min (best, measure (run, silence, silence, 512, 1));
        }
        std::printf (" %24.2f\n", best);
    }
    return 0;
}
