// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManyInstances.h"

#include "SoakSignal.h"

#if MBC_SOAK_IN_PROCESS
 #include "processor/MBCParamManager.h"
#endif

#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace juce
{
// Declared here so pump can dispatch single messages from its own loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// The second field of statm is the resident page count, multiplied here by the page size. If the
// file cannot be read, the result is 0.
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

// Measures only the calling thread's CPU time, so each audio thread times itself.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Dispatches messages for `ms` milliseconds, sleeping 1 ms whenever the queue is empty. It runs at
// least one pass.
void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    do
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    while (juce::Time::getMillisecondCounter() < end);
}

// Odd instances get silence, even ones bounded test audio: anything one
// instance shares with another shows up as sound out of a silent one.
struct Instance
{
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    SoakSignal signal;
    bool silent = false;
    float silentOutputPeak = 0.0f;
};
} // namespace

// Creates and prepares every instance, measures memory, and runs them on audio threads while the
// message thread pumps. It then checks that each silent instance stayed silent and prints CPU,
// memory and the verdict.
bool runManyInstances (const SoakOptions& options, InstanceSource& source)
{
    constexpr double rate = 48000.0;
    const int block = options.block, count = options.many;
    std::vector<Instance> instances ((size_t) count);

    const double before = residentBytes();
    for (int i = 0; i < count; ++i)
    {
        auto& in = instances[(size_t) i];
        juce::String error;
        in.processor = source.create (rate, block, error);
        if (in.processor == nullptr)
        {
            std::printf ("mbc-soak --many: FAIL - could not create instance %d: %s\n", i, error.toRawUTF8());
            return false;
        }
        in.processor->setPlayConfigDetails (2, 2, rate, block);
        in.processor->prepareToPlay (rate, block);
        in.buffer.setSize (2, block);
        in.silent = i % 2 == 1;
        in.signal.seed (i);
        // Distinct settings per instance: band gains and thresholds.
        for (auto* p : in.processor->getParameters())
            if (p->getName (64).startsWith ("Band") && (p->getName (64).endsWith ("Gain") || p->getName (64).endsWith ("Threshold")))
                p->setValueNotifyingHost (0.25f + 0.5f * (float) (i % 7) / 7.0f);
    }
    // Lets messages queued by the parameter changes run before memory is read.
    pump (200);
    const double created = residentBytes();

    // Processing: the instances shared out over the audio threads, each thread
    // running its instances block after block as fast as it can.
    const double blockSeconds = block / rate;
    std::atomic<bool> stop { false };
    std::vector<double> cpu ((size_t) options.threads, 0.0);
    std::vector<long> blocks ((size_t) options.threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t)
        threads.emplace_back ([&, t] {
            const double start = threadCpuSeconds();
            while (! stop.load())
            {
                // Thread t takes every threads-th instance starting at t; with 10 instances on 3
                // threads, thread 0 runs 0, 3, 6 and 9.
                for (int i = t; i < count; i += options.threads)
                {
                    auto& in = instances[(size_t) i];
                    if (in.silent)
                        in.buffer.clear();
                    else
                        in.signal.fill (in.buffer, rate);
                    in.processor->processBlock (in.buffer, in.midi);
                    if (in.silent)
                        in.silentOutputPeak = juce::jmax (in.silentOutputPeak, in.buffer.getMagnitude (0, block));
                }
                // Counts passes over this thread's instances; each thread writes only its own
                // slot.
                ++blocks[(size_t) t];
            }
            cpu[(size_t) t] = threadCpuSeconds() - start;
        });

    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    pump ((int) (options.seconds * 1000.0));
    // The threads finish their current pass and then exit.
    stop = true;
    for (auto& t : threads)
        t.join();
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    const double processing = residentBytes();
    pump (100);

    double cpuTotal = 0.0, audioSeconds = 0.0;
    long instanceBlocks = 0;
    for (int t = 0; t < options.threads; ++t)
    {
        cpuTotal += cpu[(size_t) t];
        // Number of instances thread t ran: with 10 instances on 3 threads, t = 1 gives (10 - 1 +
        // 2) / 3 = 3, namely 1, 4 and 7.
        const int mine = (count - t + options.threads - 1) / options.threads;
        instanceBlocks += blocks[(size_t) t] * mine;
        audioSeconds += (double) blocks[(size_t) t] * mine * blockSeconds;
    }

    juce::StringArray faults;
    for (int i = 0; i < count; ++i)
    {
        auto& in = instances[(size_t) i];
        if (in.silent && in.silentOutputPeak != 0.0f)
            faults.add ("silent instance " + juce::String (i) + " put out " + juce::String (in.silentOutputPeak));
#if MBC_SOAK_IN_PROCESS
        // Meters and the spectrum's audio history belong to their instance.
        auto* manager = dynamic_cast<MBCParamManager*> (in.processor.get());
        juce::Array<juce::Array<float>> history;
        manager->copyAudioHistory (history);
        float historyPeak = 0.0f;
        for (auto& channel : history)
            for (auto x : channel)
                historyPeak = juce::jmax (historyPeak, std::abs (x));
        const float meter = manager->getOutputLevelMeter();
        // A silent instance must read no more than -90 dB and hold an all-zero history. A sounding
        // one fails if either its meter or its history shows nothing.
        if (in.silent && (meter > -90.0f || historyPeak != 0.0f))
            faults.add ("silent instance " + juce::String (i) + " shows output meter " + juce::String (meter)
                        + " dB and spectrum audio peak " + juce::String (historyPeak));
        if (! in.silent && (meter <= -90.0f || historyPeak == 0.0f))
            faults.add ("instance " + juce::String (i) + " shows no output on its meter or spectrum");
#endif
        in.processor->releaseResources();
    }

    // jmax keeps the divisor at least 1 when no block ran. For example, 2 s of CPU over 100000
    // instance blocks is 20 µs per block.
    const double perInstanceUs = 1.0e6 * cpuTotal / (double) juce::jmax (1L, instanceBlocks);
    std::printf ("mbc-soak --many: %d %s instances at %g Hz, block %d, on %d audio threads, %.0f s\n", count,
                 source.name().toRawUTF8(), rate, block, options.threads, wall);
    // At 64 samples and 48 kHz a block lasts about 1333 µs, so 20 µs is 1.5 % of one core.
    std::printf ("  CPU per instance: %.1f us per %d-sample block = %.2f %% of one core in real time"
                 " (%.1f s of audio per instance processed)\n",
                 perInstanceUs, block, 100.0 * perInstanceUs * 1.0e-6 / blockSeconds, audioSeconds / count);
    // Both figures are growth over the reading taken before any instance existed, divided evenly
    // among the instances.
    std::printf ("  memory per instance: %.2f MB resident when created and prepared, %.2f MB while processing\n",
                 (created - before) / count / 1.0e6, (processing - before) / count / 1.0e6);
    std::printf ("  isolation: %d silent instances beside %d sounding ones%s\n", count / 2, count - count / 2,
#if MBC_SOAK_IN_PROCESS
                 ", checked at their outputs, meters and spectrum audio"
#else
                 ", checked at their outputs"
#endif
    );
    for (auto& f : faults)
        std::printf ("  fault: %s\n", f.toRawUTF8());
    // The processors are destroyed here, before the verdict is printed.
    instances.clear();
    std::printf ("mbc-soak --many: %s\n", faults.isEmpty() ? "PASS" : "FAIL");
    return faults.isEmpty();
}
