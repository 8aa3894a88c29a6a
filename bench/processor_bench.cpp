// Processor overhead: processBlock's cost per stereo frame against the bare
// engine's (the same calls the processor makes, without parameters, FIFO or
// sub-blocks) for blocks of 64, 512 and 4096 samples, and with a stereo key
// on the sidechain. Prints figures only.
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
// CPU time of this thread: other processes sharing the cores do not count.
double nowNs()
{
    timespec t;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}
constexpr double rate = 48000.0;
constexpr int framesPerRun = 1 << 18; // about 5.5 s of stereo audio per measurement
constexpr int runs = 7;

void fill (juce::AudioBuffer<float>& b, juce::Random& rng)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (rng.nextFloat() * 2.0f - 1.0f) * 0.5f);
}

template <typename Body>
double medianNsPerFrame (int block, Body&& body)
{
    std::vector<double> results;
    for (int r = 0; r < runs; ++r)
    {
        double excluded = 0.0; // ns the body spent on work a host does elsewhere
        const double start = nowNs();
        for (int done = 0; done < framesPerRun; done += block)
            excluded += body();
        results.push_back ((nowNs() - start - excluded) / framesPerRun);
    }
    std::sort (results.begin(), results.end());
    return results[results.size() / 2];
}

double engineNsPerFrame (int block)
{
    Tarvex_mbcAudioProcessor reference (nullptr); // only for its initial record
    MbcEngineParams params = reference.getEngineParams();
    params.maxBlock = std::max (params.maxBlock, block);
    for (auto& band : params.bands)
        band = { -24.0f, 2.0f, 0.0f, 30.0f, 80.0f, 0, 0 };
    MbcEngine* engine = mbcEngineCreate();
    if (engine == nullptr)
        return 0.0;
    engine->setParameters (engine, &params);
    engine->reset (engine);
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random rng (1);
    fill (buffer, rng);
    const double ns = medianNsPerFrame (block, [&] {
        engine->setParameters (engine, &params);
        for (int c = 0; c < 2; ++c)
            engine->setChannel (engine, c, buffer.getWritePointer (c));
        engine->process (engine, block);
        const MbcMeterFrame* frame;
        int32_t bytes;
        engine->getMeters (engine, &frame, &bytes);
        return 0.0;
    });
    engine->destroy (engine);
    return ns;
}

double processorNsPerFrame (int block, bool keyed)
{
    Tarvex_mbcAudioProcessor processor;
    if (! processor.hasEngine())
        return 0.0;
    processor.stopMessageTicks(); // the meter FIFO is drained below, off the clock
    if (keyed)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        if (! processor.setBusesLayout (layout))
            return 0.0;
        processor.setUseSidechain (true);
    }
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (keyed ? 4 : 2, block);
    juce::Random rng (1);
    fill (buffer, rng);
    juce::MidiBuffer midi;
    int sinceDrain = 0;
    return medianNsPerFrame (block, [&] {
        processor.processBlock (buffer, midi);
        if (++sinceDrain * block < 8192)
            return 0.0;
        // Keep the meter FIFO from filling, as the message thread does; not timed.
        sinceDrain = 0;
        const double paused = nowNs();
        processor.timerCallback();
        return nowNs() - paused;
    });
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI init;
    std::printf ("processBlock vs bare engine, stereo, %g Hz, 4 bands, thread CPU ns per stereo frame (median of %d)\n", rate, runs);
    std::printf ("%8s %12s %12s %8s %14s %8s\n", "block", "engine", "processor", "ratio", "with a key", "ratio");
    for (int block : { 64, 512, 4096 })
    {
        const double e = engineNsPerFrame (block);
        const double p = processorNsPerFrame (block, false);
        const double k = processorNsPerFrame (block, true);
        if (e <= 0.0 || p <= 0.0 || k <= 0.0)
        {
            std::printf ("%8d   engine not available\n", block);
            continue;
        }
        std::printf ("%8d %12.2f %12.2f %8.3f %14.2f %8.3f\n", block, e, p, p / e, k, k / p);
    }
    return 0;
}
