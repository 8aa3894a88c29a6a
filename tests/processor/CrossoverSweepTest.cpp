// A crossover moved while a tone plays (a drag in the editor reaches the
// processor as one new frequency per host block) must not click: the largest
// sample-to-sample step of the output may exceed the tone's own only by what
// the change of the bands' summed allpass phase between two settings explains.
#include "CrossoverResponse.h"
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// Phase of the bands' sum (an allpass) at `hz`, from a crossover bank's own sections.
double summedPhase (const std::array<float, 3>& crossoversHz, double hz)
{
    const auto sum = mbctest::crossoverSum (4, crossoversHz.data(), nullptr, hz, rate);
    EXPECT_NEAR (std::abs (sum), 1.0, 1e-6); // the bands sum to an allpass
    return std::arg (sum);
}

struct Run
{
    float largestStep = 0.0f;  // max |y[n] - y[n-1]| after the first 100 ms
    double largestPhaseStep = 0.0; // max change of the summed phase between two blocks
};

// A 1 kHz tone through four uncompressed bands; `crossover2` gives the
// second crossover for each host block (0 .. blocks-1).
Run play (double hz, float amplitude, int blocks, int blockSize, const std::function<float (int)>& crossover2)
{
    Tarvex_mbcAudioProcessor p;
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    for (int b = 0; b < 4; ++b)
    {
        p.setThreshold (b, 24.0f);
        p.setRatio (b, 1.0f);
    }
    p.setCrossover (0, 200.0f);
    p.setCrossover (1, crossover2 (0));
    p.setCrossover (2, 10000.0f);
    p.prepareToPlay (rate, blockSize);

    Run run;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float previous = 0.0f;
    double phase = summedPhase ({ 200.0f, crossover2 (0), 10000.0f }, hz);
    for (int block = 0; block < blocks; ++block)
    {
        const float c2 = crossover2 (block);
        p.setCrossover (1, c2);
        const double next = summedPhase ({ 200.0f, c2, 10000.0f }, hz);
        run.largestPhaseStep = std::max (run.largestPhaseStep, std::abs (std::remainder (next - phase, 2.0 * pi)));
        phase = next;

        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = (double) (block * blockSize + i);
            const auto v = amplitude * (float) std::sin (2.0 * pi * hz * n / rate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        p.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            const float y = buffer.getSample (0, i);
            if (block * blockSize + i > (int) (0.1 * rate))
                run.largestStep = std::max (run.largestStep, std::abs (y - previous));
            previous = y;
        }
    }
    return run;
}
} // namespace

TEST (CrossoverSweep, MovingACrossoverThroughAToneDoesNotClick)
{
    juce::ScopedJuceInitialiser_GUI init;
    const double hz = 1000.0;
    const float amplitude = 0.5f;
    const int blockSize = 512;

    const struct { const char* name; int blocks; } sweeps[] = {
        { "slow drag, 2 s each way", 188 },
        { "fast drag, 250 ms each way", 24 },
    };
    const auto fixed = play (hz, amplitude, 2 * 188, blockSize, [] (int) { return 2000.0f; });
    // A pure tone's own largest step: 2 A sin(w / 2).
    EXPECT_NEAR (fixed.largestStep, 2.0 * amplitude * std::sin (pi * hz / rate), 1e-3);

    for (auto& s : sweeps)
    {
        SCOPED_TRACE (s.name);
        // 300 Hz to 9 kHz and back, geometrically, through the tone's frequency.
        const auto sweep = [n = s.blocks] (int block) {
            const int k = std::max (0, block < n ? block : 2 * n - 1 - block); // then it rests
            return (float) (300.0 * std::pow (30.0, (double) k / (n - 1)));
        };
        const auto moving = play (hz, amplitude, 2 * s.blocks + 40, blockSize, sweep);

        // A phase jump of d at a block boundary moves the tone by at most 2 A sin((w + d) / 2).
        const double explained = 2.0 * amplitude * std::sin ((2.0 * pi * hz / rate + moving.largestPhaseStep) / 2.0);
        std::printf ("%s: largest step %.5f moving, %.5f fixed, %.5f explained by a phase step of %.4f rad\n",
                     s.name, moving.largestStep, fixed.largestStep, explained, moving.largestPhaseStep);
        EXPECT_LE (moving.largestStep, explained * 1.05 + 1e-4);
    }
}
