// processBlock in steady state allocates nothing, even with every parameter
// changing between blocks (the sidechain switch among them, with and without
// a key bus) and with blocks longer than announced; a parameter
// change on a non-message thread (VST3 hosts make them on the audio thread)
// allocates nothing either. Counted with replaced operator new and malloc.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// The glibc allocator entry points, declared so the replacements below can forward to the real
// allocator instead of calling back into themselves.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Counting is per thread, so only allocations made on the thread holding a Count are tallied and
// other threads go uncounted; the total itself is one shared atomic.
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

// Bumps the shared total only while the calling thread is counting; relaxed ordering is enough
// because the total is read back by stop on the same thread.
void note()
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// Construction zeroes the total and starts counting on this thread; stop ends counting and returns
// the tally; the destructor also ends counting when a failed assertion leaves before stop.
struct Count
{
    Count() { allocations = 0; counting = true; }
    ~Count() { counting = false; }
    long stop() { counting = false; return allocations.load(); }
};
} // namespace

// Defining these C symbols routes malloc, calloc and realloc calls in the test binary through note
// before the glibc versions; free is forwarded uncounted because only allocations are measured.
extern "C" void* malloc (size_t n) { note(); return __libc_malloc (n); }
extern "C" void* calloc (size_t a, size_t b) { note(); return __libc_calloc (a, b); }
extern "C" void* realloc (void* p, size_t n) { note(); return __libc_realloc (p, n); }
extern "C" void free (void* p) { __libc_free (p); }
// Aligned allocations are counted as well; a null result from the glibc call is reported as
// ENOMEM, and 0 means success.
extern "C" int posix_memalign (void** out, size_t align, size_t n)
{
    note();
    *out = __libc_memalign (align, n);
    return *out != nullptr ? 0 : ENOMEM;
}

// Counts once and calls glibc directly, so one new is one allocation rather than also passing
// through the counted malloc; a zero size becomes 1 so a usable pointer comes back, and failure
// throws.
void* operator new (size_t n)
{
    note();
    if (void* p = __libc_malloc (n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Array new forwards to scalar new and is counted there, once.
void* operator new[] (size_t n) { return operator new (n); }
// The nothrow forms count the same way but return null on failure instead of throwing.
void* operator new (size_t n, const std::nothrow_t&) noexcept { note(); return __libc_malloc (n ? n : 1); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { note(); return __libc_malloc (n ? n : 1); }
// Every delete form goes straight to glibc free, matching memory that came from __libc_malloc.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }

namespace
{
// Members construct in order, so the JUCE initialiser exists before the processor; the fixed seed
// makes the random parameter and sample sequences repeat from run to run.
struct AllocationTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::Random rng { 42 };

    // Uses the notifying setter, the path a host change takes, so listener callbacks run too;
    // callers do this outside any Count.
    void randomiseEveryParameter()
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (rng.nextFloat());
    }

    // Uniform noise in [-1, 1) on every channel.
    void fill (juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, rng.nextFloat() * 2.0f - 1.0f);
    }
};
} // namespace

// Checks the hook itself: one new and one malloc must count exactly 2, otherwise a zero in the
// tests below would prove nothing.
TEST_F (AllocationTest, HookSeesAllocations)
{
    Count count;
    auto* p = new int (3);
    void* m = std::malloc (10);
    EXPECT_EQ (count.stop(), 2);
    delete p;
    std::free (m);
}

TEST_F (AllocationTest, SteadyStateProcessingWithChangingParametersAllocatesNothing)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    fill (block);
    processor.processBlock (block, midi); // first block may size the engine for two channels

    long total = 0;
    // Parameter changes and refills happen before each Count starts, so only processBlock is
    // measured in each of the 200 blocks.
    for (int k = 0; k < 200; ++k)
    {
        randomiseEveryParameter();
        fill (block);
        Count count;
        processor.processBlock (block, midi);
        total += count.stop();
    }
    EXPECT_EQ (total, 0);
}

TEST_F (AllocationTest, OversizedBlocksAndShortBlocksAllocateNothing)
{
    processor.prepareToPlay (44100.0, 256);
    // 3000 samples is far above the announced 256, and the 1- and 0-sample blocks are edge
    // lengths; the uncounted big block first lets any first-call sizing happen.
    juce::AudioBuffer<float> big (2, 3000), one (2, 1), none (2, 0);
    fill (big);
    processor.processBlock (big, midi);

    Count count;
    for (int k = 0; k < 20; ++k)
    {
        processor.processBlock (big, midi);
        processor.processBlock (one, midi);
        processor.processBlock (none, midi);
    }
    EXPECT_EQ (count.stop(), 0);
}

TEST_F (AllocationTest, AKeyBusSwitchedOnAndOffAllocatesNothing)
{
    // Once with a stereo key and once with a mono one.
    for (auto key : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (key.getDescription());
        Tarvex_mbcAudioProcessor p;
        auto layout = p.getBusesLayout();
        // Input bus 1 is the key bus; the layout must be accepted or the buffers below would not
        // match.
        layout.inputBuses.getReference (1) = key;
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 256);
        // Main channels plus key channels: 4 for a stereo key, 3 for a mono one.
        juce::AudioBuffer<float> block (2 + key.size(), 256), big (2 + key.size(), 3000);
        fill (block);
        fill (big);
        p.processBlock (block, midi);

        long total = 0;
        for (int k = 0; k < 100; ++k)
        {
            for (auto* param : p.getParameters())
                param->setValueNotifyingHost (rng.nextFloat());
            p.setUseSidechain (k % 3 != 0); // on and off, and on for blocks in a row
            fill (block);
            Count count;
            p.processBlock (block, midi);
            // An oversized block right after a normal one, inside the same count.
            p.processBlock (big, midi);
            total += count.stop();
        }
        EXPECT_EQ (total, 0);
    }
}

TEST_F (AllocationTest, ParameterChangesOffTheMessageThreadAllocateNothing)
{
    processor.prepareToPlay (48000.0, 512);
    // Starts at -1 so a thread that never reaches stop fails the check instead of passing.
    long counted = -1;
    std::thread audio ([&] {
        auto& params = processor.getParameters();
        params[0]->setValueNotifyingHost (0.3f); // first use of this thread
        Count count;
        for (int k = 0; k < 500; ++k)
            params[k % params.size()]->setValueNotifyingHost ((float) (k % 7) / 7.0f);
        counted = count.stop();
    });
    // Joining before the read makes the thread's write to counted visible here.
    audio.join();
    EXPECT_EQ (counted, 0);
}
