// SPDX-License-Identifier: GPL-3.0-or-later
#include "Soak.h"

#include "AudioThreadGuard.h"
#include "FaultRecorder.h"
#include "HostileState.h"
#include "SoakSignal.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

namespace juce
{
// Declared here so pump can dispatch one waiting message at a time; called with true, it returns
// false when nothing was pending, which pump takes as its cue to sleep for 1 ms.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Every gain at its top (+24 dB input, band and output) is +72 dB, about
// 3981 times, and no band is ever heard above its own static gain. The l1
// norms of the bands' impulse responses sum to less than 6.6 (a scan of
// crossover settings from 10 Hz at 22.05 to 192 kHz), so no input within
// +-1 can come out beyond about 26 300 whatever the settings; 28 000 leaves
// room for crossovers on the move.
constexpr float outputBound = 2.8e4f;

// Rates and block sizes that reconfigure picks from at random; run also deals them out to new
// slots, slot i getting rate i mod 6 and block (5i) mod 12, e.g. slot 3 gets 88200 Hz and
// blockSizes[15 mod 12 = 3], i.e. 100.
const double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
const int blockSizes[] = { 16, 32, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, 4096 };

// Keeps the message loop going for at least ms milliseconds: it dispatches messages while any are
// waiting and sleeps 1 ms whenever the queue is empty; the do-while makes one pass even for ms =
// 0.
void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    do
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    while (juce::Time::getMillisecondCounter() < end);
}

// A fault seen on an audio thread, recorded without allocating: the first one's text.
struct FaultLog
{
    std::atomic<long> count { 0 };
    std::atomic<bool> taken { false };
    // Stays -1 until the first fault; run polls it to find the instance whose state and recording
    // to write, and processOneBlock compares it with its own index to freeze that slot's recorder.
    std::atomic<int> firstInstance { -1 };
    char first[256] {};

    // Counts every fault but formats text only for the first: fetch_add returns 0 to exactly one
    // caller. The text goes into the fixed buffer with no heap use, truncated at 255 characters,
    // so add may run on an audio thread. firstInstance is stored after the text, so a reader that
    // sees it set also sees the text.
    void add (const char* what, int instance, int channel, float value)
    {
        if (count.fetch_add (1) == 0 && ! taken.exchange (true))
        {
            std::snprintf (first, sizeof first, "%s: instance %d, channel %d, value %g", what, instance, channel, (double) value);
            firstInstance = instance;
        }
    }
};

// Top-level window that owns its editor through setContentOwned, so destroying the window in
// toggleEditor or at the end of run also deletes the editor.
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("mbc-soak editor", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setContentOwned (editor, true);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }
};

// One instance and everything its audio thread needs. Slot i is served by audio thread i mod
// options.threads; the fields from parkRequest on are the audio thread's while it runs and the
// message thread's only while the slot is parked.
struct Slot
{
    int index = 0;
    InstanceSource* source = nullptr;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<EditorWindow> editor;
    juce::uint32 editorCloseAt = 0;

    // Owned by the audio thread while running; by the message thread while parked.
    std::atomic<bool> parkRequest { false }, parked { false };
    // Rate and block size of the last prepare; twinCheck creates and prepares its fresh instance
    // with these same values.
    double sampleRate = 48000.0;
    int announced = 512;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    SoakSignal signal;
    juce::Random rng;
    std::atomic<long> blocks { 0 }, samples { 0 };
    std::atomic<float> peak { 0.0f };
    FaultRecorder recorder;
    int hostBypassLeft = 0; // blocks the host still keeps the processor bypassed

    // Must only run while no audio thread touches the slot: before the threads start, or while
    // parked. The buffer holds 2 * block + 7 samples, which is the largest block processOneBlock
    // can choose (announced + 1 + (announced + 6)); for block 512 that is 1031.
    void prepare (double rate, int block)
    {
        sampleRate = rate;
        announced = block;
        processor->releaseResources();
        processor->setPlayConfigDetails (2, 2, rate, block);
        processor->prepareToPlay (rate, block);
        buffer.setSize (2, 2 * block + 7, false, true, false);
        // Reserves room ahead of time, so the audio thread does not have to grow the MIDI buffer.
        midi.ensureSize (256);
    }
};

// Tallies of the conductor's actions, touched only on the message thread, so plain integers are
// enough.
struct Counts
{
    long automationFromMessageThread = 0, programChanges = 0, statesSaved = 0, statesLoaded = 0,
         damagedStatesLoaded = 0, hostileStatesLoaded = 0, reconfigurations = 0, editorsOpened = 0,
         twinChecks = 0, twinMismatches = 0;
    juce::StringArray twinFaults;
};

class Soak
{
public:
    // The conductor's random actions come from options.seed, so the same seed replays the same
    // sequence of actions, though not the same timing against the audio threads.
    Soak (const SoakOptions& o, std::vector<std::unique_ptr<InstanceSource>>& s) : options (o), sources (s), rng ((juce::int64) o.seed) {}

    bool run();

private:
    const SoakOptions& options;
    std::vector<std::unique_ptr<InstanceSource>>& sources;
    juce::Random rng;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::thread> audioThreads;
    // Set once by run when the conductor loop ends; each audio thread checks it between passes
    // over its slots.
    std::atomic<bool> stopping { false };
    FaultLog nonFinite, unbounded;
    Counts counts;
    // At most 8 states per source, shared by every slot of that source, so loadState and twinCheck
    // may give one instance a state that another instance of the same kind saved.
    std::map<InstanceSource*, std::vector<juce::MemoryBlock>> savedStates;
    bool editorsAllowed = false;

    void audioThread (int threadIndex);
    void processOneBlock (Slot& slot);
    void park (Slot& slot);
    void unpark (Slot& slot) { slot.parkRequest = false; }

    // Conductor actions, message thread.
    void automateFromMessageThread();
    void changeProgram();
    void saveState();
    void saveStateOf (Slot&);
    void loadState();
    void reconfigure();
    void toggleEditor();
    void twinCheck();
    Slot& anySlot() { return *slots[(size_t) rng.nextInt ((int) slots.size())]; }
};

// Called only from the slot's own audio thread. It fills the input, sometimes automates, processes
// unless the host bypass is active, then scans the output and updates the counters.
void Soak::processOneBlock (Slot& slot)
{
    auto& rng_ = slot.rng;
    // Mostly the announced size, sometimes shorter, now and then longer than
    // announced where the interface allows it (VST3 and LV2 hosts promise a
    // maximum; JUCE's wrappers size their buffers by it).
    const int pick = rng_.nextInt (100);
    // With announced 512: about 25% of blocks get 1 to 512 samples, about 3% of in-process blocks
    // get 513 to 1030, and the rest get 512. The clamp below keeps n within the buffer.
    int n = slot.announced;
    if (pick < 25)
        n = 1 + rng_.nextInt (slot.announced);
    else if (pick < 28 && slot.source->name() == "in-process")
        n = slot.announced + 1 + rng_.nextInt (slot.announced + 7);
    n = juce::jmin (n, slot.buffer.getNumSamples());

    // The view points into slot.buffer without allocating, so the processor works in place on the
    // slot's own memory.
    juce::AudioBuffer<float> view (slot.buffer.getArrayOfWritePointers(), 2, n);
    slot.signal.fill (view, slot.sampleRate);
    // The input is kept before processBlock, because processing overwrites the view.
    slot.recorder.keepInput (view);

    const auto& params = slot.processor->getParameters();
    // One block in four gets 1 to 4 parameter changes. k starts at 1 + nextInt(4), and the loop
    // runs k times.
    if (rng_.nextInt (4) == 0 && params.size() > 0)
    {
        // Host automation on the audio thread, as VST3 hosts send it with the block.
        AudioThreadGuard::Scope scope (AudioThreadGuard::Work::automation);
        for (int k = 1 + rng_.nextInt (4); --k >= 0;)
            params.getUnchecked (rng_.nextInt (params.size()))->setValueNotifyingHost (rng_.nextFloat());
    }
    // A VST3 host's bypass switch (JUCE's wrapper adds one) stops processBlock
    // for a while and passes the input through; the processor class alone is
    // bypassed the same way here.
    if (slot.hostBypassLeft == 0 && slot.source->name() == "in-process" && rng_.nextInt (500) == 0)
        slot.hostBypassLeft = 1 + rng_.nextInt (400);
    // The count is taken before processing, so a fresh bypass of 1 to 400 blocks includes the
    // current block. A bypassed block leaves the input in the view, and that input is scanned as
    // output.
    if (slot.hostBypassLeft > 0)
        --slot.hostBypassLeft;
    else
    {
        // The scope tags this work as processing; run reports and judges the allocations and locks
        // it finds under that tag.
        AudioThreadGuard::Scope scope (AudioThreadGuard::Work::processing);
        slot.processor->processBlock (view, slot.midi);
    }

    // Only this thread writes peak, and run reads it after joining the threads, so relaxed
    // ordering is enough.
    float peak = slot.peak.load (std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c)
    {
        const float* x = view.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            if (! std::isfinite (x[i]))
                nonFinite.add ("output not finite", slot.index, c, x[i]);
            else if (a > outputBound)
                unbounded.add ("output beyond bound", slot.index, c, x[i]);
            // Non-finite samples are counted above but kept out of peak. Samples beyond the bound
            // still raise it.
            peak = std::isfinite (a) ? juce::jmax (peak, a) : peak;
        }
    }
    slot.peak.store (peak, std::memory_order_relaxed);
    slot.recorder.keepBlock (view, params, slot.sampleRate);
    // The recorder of the slot that faulted first is frozen, and run waits for isFrozen before
    // writing out what led to the fault.
    if (nonFinite.firstInstance.load() == slot.index || unbounded.firstInstance.load() == slot.index)
        slot.recorder.freeze();
    slot.blocks.fetch_add (1, std::memory_order_relaxed);
    slot.samples.fetch_add (n, std::memory_order_relaxed);
}

// Each pass gives one block to every served slot. With 2 threads, thread 1 serves slots 1, 3, 5
// and so on. A slot with a park request is skipped and marked parked again on every pass until
// unpark clears the request. The thread sleeps 1 ms when it ran nothing, which happens when all
// its slots are parked or when there are more threads than instances.
void Soak::audioThread (int threadIndex)
{
    while (! stopping.load())
    {
        bool ran = false;
        for (auto& s : slots)
        {
            if (s->index % options.threads != threadIndex)
                continue;
            if (s->parkRequest.load())
            {
                s->parked = true; // seen: the slot is the message thread's until the request goes
                continue;
            }
            processOneBlock (*s);
            ran = true;
        }
        if (! ran)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void Soak::park (Slot& slot)
{
    // parked is cleared before the request is raised, so a true left over from an earlier park
    // cannot end the wait early. Any block already in progress finishes before the acknowledgement
    // comes.
    slot.parked = false;
    slot.parkRequest = true;
    // The audio thread acknowledges once it has seen the request, between two
    // of its blocks; keep the message loop going meanwhile, as a host's would.
    while (! slot.parked.load())
        pump (1);
}

// Sets 1 to 6 parameters of a random slot, each inside its own gesture, as a host's UI thread
// would. The slot's audio thread keeps processing meanwhile.
void Soak::automateFromMessageThread()
{
    auto& s = anySlot();
    const auto& params = s.processor->getParameters();
    for (int k = 1 + rng.nextInt (6); --k >= 0;)
    {
        auto* p = params[rng.nextInt (params.size())];
        p->beginChangeGesture();
        p->setValueNotifyingHost (rng.nextFloat());
        p->endChangeGesture();
    }
    ++counts.automationFromMessageThread;
}

void Soak::changeProgram()
{
    auto& s = anySlot();
    // Only instances with at least two programs are changed, and the program picked may be the
    // current one.
    if (const int n = s.processor->getNumPrograms(); n > 1)
    {
        s.processor->setCurrentProgram (rng.nextInt (n));
        ++counts.programChanges;
    }
}

void Soak::saveState() { saveStateOf (anySlot()); }

void Soak::saveStateOf (Slot& s)
{
    juce::MemoryBlock state;
    // The state is taken without parking, so it can catch the instance between parameter changes.
    s.processor->getStateInformation (state); // mid-run: the audio thread keeps going
    auto& list = savedStates[s.source];
    // When 8 are already kept, a random one is evicted, not the oldest, so early states can
    // survive for a long time.
    if (list.size() >= 8)
        list.erase (list.begin() + rng.nextInt ((int) list.size()));
    list.push_back (std::move (state));
    ++counts.statesSaved;
}

void Soak::loadState()
{
    auto& s = anySlot();
    auto& list = savedStates[s.source];
    if (list.empty())
        return;
    // The saved state is copied, so damaging it leaves the kept one intact.
    juce::MemoryBlock state = list[(size_t) rng.nextInt ((int) list.size())];
    // A hosted LV2's state is the host's Turtle text: damage there would test
    // the host's own parser (JUCE's lilv, which crashes on some), not the plug-in.
    const int kind = s.source->name() == "LV2" ? 9 : rng.nextInt (10);
    if (kind < 3)
    {
        state = damagedState (s.source->name(), state, rng);
        ++counts.damagedStatesLoaded;
    }
    else if (kind == 3)
    {
        state = hostileState (s.source->name(), rng);
        ++counts.hostileStatesLoaded;
    }
    s.processor->setStateInformation (state.getData(), (int) state.getSize());
    ++counts.statesLoaded;
}

void Soak::reconfigure()
{
    auto& s = anySlot();
    // prepare resizes the buffer and re-prepares the processor that the audio thread uses, so the
    // slot is parked around it.
    park (s);
    s.prepare (sampleRates[rng.nextInt (juce::numElementsInArray (sampleRates))],
               blockSizes[rng.nextInt (juce::numElementsInArray (blockSizes))]);
    ++counts.reconfigurations;
    unpark (s);
}

// Either closes the slot's open editor once its lifetime has passed (200 to 3199 ms after
// opening), or tries to open one. An empty editorFormats list means every format; format names
// match without regard to case.
void Soak::toggleEditor()
{
    auto& s = anySlot();
    if (s.editor != nullptr)
    {
        if (juce::Time::getMillisecondCounter() >= s.editorCloseAt)
            s.editor.reset();
        return;
    }
    if (! options.editorFormats.isEmpty() && ! options.editorFormats.contains (s.source->name(), true))
        return;
    if (options.editorsPerFormat > 0)
    {
        int open = 0;
        for (auto& other : slots)
            open += other->editor != nullptr && other->source == s.source ? 1 : 0;
        if (open >= options.editorsPerFormat)
            return;
    }
    // A processor without an editor returns null here; then nothing opens and nothing is counted.
    if (auto* editor = s.processor->createEditorIfNeeded())
    {
        s.editor = std::make_unique<EditorWindow> (editor);
        s.editorCloseAt = juce::Time::getMillisecondCounter() + 200 + (juce::uint32) rng.nextInt (3000);
        ++counts.editorsOpened;
    }
}

// A slot that has been through everything so far and a fresh instance, both
// given the same state saved mid-run and prepared, must then produce the same
// output for the same input, bit for bit.
void Soak::twinCheck()
{
    // The fresh instance is created before parking, at the slot's current rate and block size, so
    // a failed create never leaves the slot parked.
    auto& s = anySlot();
    auto& list = savedStates[s.source];
    if (list.empty())
        return;
    const auto state = list[(size_t) rng.nextInt ((int) list.size())];

    juce::String error;
    auto fresh = s.source->create (s.sampleRate, s.announced, error);
    if (fresh == nullptr)
    {
        // A failed create counts as a mismatch, so it fails the run.
        counts.twinFaults.add ("could not create a " + s.source->name() + " instance: " + error);
        ++counts.twinMismatches;
        return;
    }

    park (s);
    // Automation queued for the slot's next block goes in before the restore, as in a host.
    juce::AudioBuffer<float> flush (2, 1);
    flush.clear();
    // A one-sample silent block delivers that automation.
    s.processor->processBlock (flush, s.midi);

    const double rate = s.sampleRate;
    const int block = s.announced;
    // Both instances go through the same steps in the same order: state first, then release and
    // prepare at the slot's current configuration.
    auto restore = [&] (juce::AudioProcessor& p) {
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.releaseResources();
        p.setPlayConfigDetails (2, 2, rate, block);
        p.prepareToPlay (rate, block);
    };
    restore (*s.processor);
    restore (*fresh);

    SoakSignal a, b;
    // Both signals and the size sequence are seeded with the number of checks so far, so the twins
    // see identical input, and each check sees different input from the others.
    a.seed ((juce::int64) counts.twinChecks);
    b.seed ((juce::int64) counts.twinChecks);
    juce::Random sizes ((juce::int64) counts.twinChecks);
    juce::AudioBuffer<float> x (2, block), y (2, block);
    juce::MidiBuffer midi;
    juce::int64 done = 0;
    bool same = true;
    // Up to 60 blocks, stopping at the first difference; about one block in three is shorter, 1 to
    // block samples.
    for (int k = 0; k < 60 && same; ++k)
    {
        const int n = sizes.nextInt (3) == 0 ? 1 + sizes.nextInt (block) : block;
        juce::AudioBuffer<float> vx (x.getArrayOfWritePointers(), 2, n), vy (y.getArrayOfWritePointers(), 2, n);
        a.fill (vx, rate);
        b.fill (vy, rate);
        s.processor->processBlock (vx, midi);
        fresh->processBlock (vy, midi);
        for (int c = 0; c < 2 && same; ++c)
            if (std::memcmp (vx.getReadPointer (c), vy.getReadPointer (c), sizeof (float) * (size_t) n) != 0)
            {
                same = false;
                int at = 0;
                // The reported sample is counted from the start of the comparison: after blocks of
                // 512 and 100, a difference at at = 7 is reported as sample 619.
                while (vx.getSample (c, at) == vy.getSample (c, at))
                    ++at;
                counts.twinFaults.add (s.source->name() + " instance " + juce::String (s.index) + " at "
                                       + juce::String (rate) + " Hz, block " + juce::String (block) + ": sample "
                                       + juce::String (done + at) + " channel " + juce::String (c) + " differs ("
                                       + juce::String (vx.getSample (c, at), 9) + " vs " + juce::String (vy.getSample (c, at), 9) + ")");
            }
        done += n;
    }
    ++counts.twinChecks;
    if (! same)
        ++counts.twinMismatches;
    // The fresh instance is destroyed before the slot goes back to its audio thread.
    fresh->releaseResources();
    fresh.reset();
    unpark (s);
}

bool Soak::run()
{
    // Editors open only when they are enabled and DISPLAY is set to something non-empty.
    editorsAllowed = options.editors && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();

    for (int i = 0; i < options.instances; ++i)
    {
        auto slot = std::make_unique<Slot>();
        slot->index = i;
        // Sources are dealt out in turn: 4 instances over 2 sources gives slots 0 and 2 the first
        // source and slots 1 and 3 the second.
        slot->source = sources[(size_t) i % sources.size()].get();
        juce::String error;
        slot->processor = slot->source->create (48000.0, 512, error);
        if (slot->processor == nullptr)
        {
            std::printf ("mbc-soak: FAIL - could not create a %s instance: %s\n", slot->source->name().toRawUTF8(), error.toRawUTF8());
            return false;
        }
        // Each slot gets its own seeds, derived from options.seed in wrapping unsigned arithmetic;
        // with seed 1, slot 2's rng seed is 7921.
        slot->rng.setSeed ((juce::int64) (options.seed * 7919u + (juce::uint32) i));
        slot->signal.seed ((juce::int64) (options.seed * 104729u + (juce::uint32) i));
        slot->prepare (sampleRates[i % juce::numElementsInArray (sampleRates)], blockSizes[(i * 5) % juce::numElementsInArray (blockSizes)]);
        // Sized before any audio thread starts.
        slot->recorder.reserve (slot->processor->getParameters().size());
        slots.push_back (std::move (slot));
    }
    // Every source gets at least one saved state up front, so loadState and twinCheck have
    // something to work with from the start.
    for (auto& s : slots)
        saveStateOf (*s);

    if (sources.front()->name() != "in-process")
        AudioThreadGuard::setPluginModules ("Halvorine MBC");
    // The threads start only once every slot exists. They walk slots without a lock, so the vector
    // must not change until after they are joined.
    for (int t = 0; t < options.threads; ++t)
        audioThreads.emplace_back ([this, t] { audioThread (t); });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + options.seconds * 1000.0;
    bool dumped = false, recordingWritten = false;
    // Each turn pumps messages for 5 ms, then maybe acts: 30% automation, 8% program change, 10%
    // save, 12% load, 3% reconfigure, 3% twin check, and 14% editor toggle when editors are
    // allowed.
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        pump (5);
        // The settings of the first instance that went wrong, as a state
        // mbc-render --state reads, to start from when tracking it down.
        for (auto* log : { &nonFinite, &unbounded })
            if (const int i = log->firstInstance.load(); i >= 0 && ! dumped)
            {
                dumped = true;
                juce::MemoryBlock state;
                slots[(size_t) i]->processor->getStateInformation (state);
                const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("mbc-soak-fault-" + juce::String (i) + ".state");
                file.replaceWithData (state.getData(), state.getSize());
                std::printf ("mbc-soak: %s (%s at %g Hz, block %d); its settings a moment later: %s\n", log->first,
                             slots[(size_t) i]->source->name().toRawUTF8(), slots[(size_t) i]->sampleRate,
                             slots[(size_t) i]->announced, file.getFullPathName().toRawUTF8());
                std::fflush (stdout);
            }
        // What led to it: the instance's last input, output and parameter values.
        for (auto* log : { &nonFinite, &unbounded })
            if (const int i = log->firstInstance.load(); i >= 0 && ! recordingWritten && slots[(size_t) i]->recorder.isFrozen())
            {
                recordingWritten = true;
                const auto dir = juce::File::getCurrentWorkingDirectory();
                const auto name = "mbc-soak-fault-" + juce::String (i);
                slots[(size_t) i]->recorder.write (dir.getChildFile (name + ".wav"), dir.getChildFile (name + ".txt"),
                                                   slots[(size_t) i]->processor->getParameters());
                std::printf ("mbc-soak: the audio and parameters before it: %s.wav and .txt\n", dir.getChildFile (name).getFullPathName().toRawUTF8());
                std::fflush (stdout);
            }
        const int action = rng.nextInt (100);
        if (action < 30)
            automateFromMessageThread();
        else if (action < 38)
            changeProgram();
        else if (action < 48)
            saveState();
        else if (action < 60)
            loadState();
        else if (action < 63)
            reconfigure();
        else if (action < 66)
            twinCheck();
        else if (action < 80 && editorsAllowed)
            toggleEditor();
    }

    // The threads are joined before the editors are destroyed, processors are released and
    // counters are read. The final pump lets messages from closing windows run.
    stopping = true;
    for (auto& t : audioThreads)
        t.join();
    for (auto& s : slots)
        s->editor.reset();
    pump (50);
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    long blocks = 0;
    double audioSeconds = 0.0;
    float peak = 0.0f;
    juce::StringArray kinds;
    for (auto& s : slots)
    {
        blocks += s->blocks.load();
        // Samples are divided by the slot's final rate, so after reconfigurations the total is an
        // estimate, printed as "about".
        audioSeconds += (double) s->samples.load() / s->sampleRate;
        peak = juce::jmax (peak, s->peak.load());
        kinds.add (s->source->name());
        s->processor->releaseResources();
    }

    // One entry per source, joined below into text such as "2 VST3 + 2 LV2".
    juce::StringArray perKind;
    for (auto& src : sources)
    {
        int n = 0;
        for (auto& k : kinds)
            n += k == src->name() ? 1 : 0;
        perKind.add (juce::String (n) + " " + src->name());
    }

    std::printf ("mbc-soak: %s instances on %d audio threads for %.0f s: %ld blocks, about %.0f s of audio\n",
                 perKind.joinIntoString (" + ").toRawUTF8(), options.threads, elapsed, blocks, audioSeconds);
    std::printf ("  message thread: %ld automation bursts, %ld program changes, %ld states saved mid-run,\n"
                 "  %ld states loaded (%ld damaged, %ld hostile), %ld sample-rate/block-size changes, %ld editors opened%s\n",
                 counts.automationFromMessageThread, counts.programChanges, counts.statesSaved, counts.statesLoaded,
                 counts.damagedStatesLoaded, counts.hostileStatesLoaded, counts.reconfigurations, counts.editorsOpened,
                 editorsAllowed ? "" : " (no display or --no-editors)");
    std::printf ("  output peak %.1f for inputs up to 1; %ld non-finite, %ld beyond %g\n", (double) peak,
                 nonFinite.count.load(), unbounded.count.load(), (double) outputBound);
    if (nonFinite.count > 0)
        std::printf ("  first: %s\n", nonFinite.first);
    if (unbounded.count > 0)
        std::printf ("  first: %s\n", unbounded.first);
    std::printf ("  restored twins: %ld of %ld identical\n", counts.twinChecks - counts.twinMismatches, counts.twinChecks);
    for (auto& f : counts.twinFaults)
        std::printf ("  twin: %s\n", f.toRawUTF8());
    using AudioThreadGuard::Work;
    using AudioThreadGuard::Code;
    const auto calls = AudioThreadGuard::pluginCalls();
    // Host allocations are left out. What fails the run is the plug-in's own and the JUCE
    // wrapper's allocations during processing, plus the plug-in's during automation. Only the
    // plug-in's own locks count; JUCE's locks are reported but do not fail it.
    const long allocations = calls.productAllocations + calls.juceAllocations
                             + AudioThreadGuard::allocations (Work::automation, Code::plugin);
    const long locks = calls.productLocks;
    if (AudioThreadGuard::counts())
    {
        std::printf ("  audio threads, processing: the plug-in's own code %ld allocations or frees, %ld mutex locks;\n"
                     "  JUCE's plug-in wrapper and parameter classes in it %ld allocations or frees, %ld mutex locks;"
                     " the host %ld, %ld\n",
                     calls.productAllocations, calls.productLocks, calls.juceAllocations, calls.juceLocks,
                     AudioThreadGuard::allocations (Work::processing, Code::host), AudioThreadGuard::locks (Work::processing, Code::host));
        for (const auto& site : calls.sites)
            std::printf ("    %s\n", site.c_str());
        std::printf ("  audio threads, setting parameters: the plug-in %ld allocations or frees, %ld mutex locks;"
                     " the host %ld, %ld\n",
                     AudioThreadGuard::allocations (Work::automation, Code::plugin), AudioThreadGuard::locks (Work::automation, Code::plugin),
                     AudioThreadGuard::allocations (Work::automation, Code::host), AudioThreadGuard::locks (Work::automation, Code::host));
    }
    else
        std::printf ("  audio threads: allocations and locks not counted in this build (sanitizer)\n");
    AudioThreadGuard::printFirstOffences();

    // At least one twin check is required, so a run too short to reach one fails.
    const bool pass = nonFinite.count == 0 && unbounded.count == 0 && counts.twinMismatches == 0
                      && allocations == 0 && locks == 0
                      && counts.twinChecks > 0;
    std::printf ("mbc-soak: %s - %.0f s, %d instances (%s), %ld blocks, %ld of %ld restored twins identical, %ld bad samples,"
                 " %ld allocations and %ld locks by the plug-in's code on audio threads (%ld locks in JUCE's wrappers)\n",
                 pass ? "PASS" : "FAIL", elapsed, options.instances, perKind.joinIntoString (", ").toRawUTF8(), blocks,
                 counts.twinChecks - counts.twinMismatches, counts.twinChecks, nonFinite.count.load() + unbounded.count.load(),
                 allocations, locks, calls.juceLocks);
    std::fflush (stdout);
    // The instances are destroyed here, while the sources they came from are still held by the
    // caller.
    slots.clear();
    return pass;
}
} // namespace

bool runSoak (const SoakOptions& options, std::vector<std::unique_ptr<InstanceSource>>& sources)
{
    Soak soak (options, sources);
    return soak.run();
}
