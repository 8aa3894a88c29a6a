// The processor's own audio-thread work takes no mutex: processBlock, and its
// parameter-changed callback when a host changes a parameter from the audio
// thread (JUCE's message-thread test locks one; found by mbc-soak). Counted
// with a replaced pthread_mutex_lock on the calling thread. (JUCE's plug-in
// wrappers and parameter classes take locks of their own around these;
// mbc-soak reports those.)
#include "processor/PluginProcessor.h"
#include "tests/processor/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

extern "C" int realMutexLock (pthread_mutex_t*);
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
thread_local bool counting = false;
thread_local long locks = 0;

struct CountLocks
{
    CountLocks() { locks = 0; counting = true; }
    long stop() { counting = false; return locks; }
    ~CountLocks() { counting = false; }
};
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (counting)
        ++locks;
    return realMutexLock (m);
}

TEST (AudioThreadLocks, HookSeesALock)
{
    std::mutex m;
    CountLocks count;
    m.lock();
    m.unlock();
    EXPECT_EQ (count.stop(), 1);
}

TEST (AudioThreadLocks, ProcessingAndParameterCallbacksOffTheMessageThreadTakeNone)
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;
    runMessageLoop (50); // the timer has run: the message thread is known
    processor.prepareToPlay (48000.0, 256);

    long processing = 0, callbacks = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random rng (3);
        for (int k = 0; k < 100; ++k)
        {
            for (auto* p : processor.getParameters())
                p->setValue (rng.nextFloat()); // no notification: JUCE's listener lock is not ours
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    block.setSample (c, i, rng.nextFloat() - 0.5f);
            {
                CountLocks count;
                processor.processBlock (block, midi);
                processing += count.stop();
            }
            {
                CountLocks count;
                processor.parameterChanged ("Band2Gain", 0.5f);
                callbacks += count.stop();
            }
        }
    });
    audio.join();
    EXPECT_EQ (processing, 0);
    EXPECT_EQ (callbacks, 0);
}
