// The built .clap, loaded as a CLAP host loads it, behind the same
// juce::AudioProcessor face the soak gives the VST3 and LV2. JUCE 7 hosts no
// CLAP, so this is a small host of its own: parameters become events at the
// start of the next block, state goes through CLAP's streams, and the
// plug-in's message loop runs on the host's timer and file descriptors, as in
// Bitwig or Reaper. (No editor: the CLAP editor's embedding is tested apart.)
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapSource.h"

#include <clap/clap.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// The soak's message thread stands in for the audio thread while that one is
// parked (the restored-twin check, release): for the plug-in's thread checks
// the thread that is processing is an audio thread, whichever it is.
thread_local int processingHere = 0;
// While one of these lives on a thread, the host's thread check calls that thread an audio thread.
// processingHere is a count, so these nest.
struct AudioRole
{
    AudioRole() { ++processingHere; }
    ~AudioRole() { --processingHere; }
};

// One loaded library for every instance, as a host keeps it.
struct ClapLibrary
{
    // Stays open until this object is destroyed. Plug-ins created from entry run code inside it,
    // so it must outlive them.
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;

    bool open (const char* path, juce::String& error)
    {
        // Once entry is set, later calls return true without reopening, whatever path they pass.
        if (entry != nullptr)
            return true;
        // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's
        // message. RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return false;
        }
        entry = (const clap_plugin_entry_t*) dlsym (handle, "clap_entry");
        // init receives the library's own path. If it fails, entry is reset, so deinit is never
        // called, and the handle stays open until the destructor.
        if (entry == nullptr || ! entry->init (path))
        {
            error = "no usable clap_entry";
            entry = nullptr;
            return false;
        }
        return true;
    }
    // deinit runs only after a successful init, then dlclose. deinit is code inside the library,
    // so it must come first.
    ~ClapLibrary()
    {
        if (entry != nullptr)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }
};

// Bridges one CLAP parameter to JUCE's normalised 0 to 1 view. Host-side sets store the normalised
// value and mark it pending, and processBlock turns pending values into events. Values from the
// plug-in update normalised without marking.
class ClapParameter : public juce::AudioProcessorParameter
{
public:
    // The plug-in's current plain value is converted once at construction. plugin and ext are
    // borrowed and must stay valid for this parameter's lifetime.
    ClapParameter (const clap_plugin_t* p, const clap_plugin_params_t* ext, const clap_param_info_t& i, double value)
        : plugin (p), params (ext), info (i), normalised ((float) toNormalised (value)) {}

    float getValue() const override { return normalised.load(); }
    void setValue (float v) override
    {
        normalised.store (juce::jlimit (0.0f, 1.0f, v));
        // Every set, even to the same value, queues an event for the next block. Several sets
        // before then collapse into the last one.
        pending.store (true);
    }
    float getDefaultValue() const override { return (float) toNormalised (info.default_value); }
    juce::String getName (int maxLength) const override { return juce::String (info.name).substring (0, maxLength); }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override
    {
        // Stepped parameters report max - min + 1 steps, at least 2; e.g. a range of 0 to 3 gives
        // 4. The cast drops any fraction of the span.
        return (info.flags & CLAP_PARAM_IS_STEPPED) != 0 ? juce::jmax (2, (int) (info.max_value - info.min_value) + 1)
                                                          : juce::AudioProcessor::getDefaultNumParameterSteps();
    }
    bool isDiscrete() const override { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
    float getValueForText (const juce::String& text) const override
    {
        double v = 0.0;
        // Text the plug-in can't parse leaves the current value.
        return params->text_to_value (plugin, info.id, text.toRawUTF8(), &v) ? (float) toNormalised (v) : getValue();
    }
    juce::String getText (float v, int) const override
    {
        char text[256] {};
        // Falls back to the normalised number when the plug-in can't format the value.
        return params->value_to_text (plugin, info.id, toPlain (v), text, sizeof text) ? juce::String (text) : juce::String (v);
    }

    // The value to send, once, if the host changed it since the last block.
    bool takePending (double& plain)
    {
        // exchange reads and clears the flag in one step, so a set that lands afterwards is sent
        // next block rather than lost.
        if (! pending.exchange (false))
            return false;
        plain = toPlain (normalised.load());
        return true;
    }
    // Doesn't mark the parameter pending, so a change that came from the plug-in is not sent back
    // to it.
    void setFromPlugin (double plain) { normalised.store ((float) toNormalised (plain)); }

    const clap_param_info_t& clapInfo() const { return info; }

private:
    const clap_plugin_t* plugin;
    const clap_plugin_params_t* params;
    clap_param_info_t info;
    std::atomic<float> normalised;
    std::atomic<bool> pending { false };

    double toNormalised (double plain) const
    {
        const double span = info.max_value - info.min_value;
        // A zero or negative span maps every value to 0. Otherwise the result is clamped; e.g. min
        // -24, max 24 and plain 0 give 0.5.
        return span > 0.0 ? juce::jlimit (0.0, 1.0, (plain - info.min_value) / span) : 0.0;
    }
    double toPlain (float v) const
    {
        double plain = info.min_value + (double) v * (info.max_value - info.min_value);
        // Stepped values round to the nearest whole plain value; e.g. normalised 0.6 on 0 to 3
        // gives 1.8, sent as 2.
        return (info.flags & CLAP_PARAM_IS_STEPPED) != 0 ? std::round (plain) : plain;
    }
};

// Hosts the first plug-in of the library's factory as a stereo-in, stereo-out AudioProcessor.
// create() must succeed before anything else is called. The JUCE timer it starts runs the
// plug-in's main-thread work.
class ClapInstance : public juce::AudioProcessor, private juce::Timer
{
public:
    ClapInstance()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                           .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        // host_data lets the static C callbacks find this instance through of().
        host.host_data = this;
    }

    // The timer stops first so no main-thread callback reaches the plug-in during teardown.
    // Deactivation comes before destroy.
    ~ClapInstance() override
    {
        stopTimer();
        if (plugin != nullptr)
        {
            releaseResources();
            plugin->destroy (plugin);
        }
    }

    bool create (const clap_plugin_entry_t& entry, juce::String& error)
    {
        // The thread calling create is treated as the main thread by the plug-in's thread checks.
        messageThread = std::this_thread::get_id();
        auto* factory = (const clap_plugin_factory_t*) entry.get_factory (CLAP_PLUGIN_FACTORY_ID);
        if (factory == nullptr || factory->get_plugin_count (factory) < 1)
            return fail (error, "no plug-in in the factory");
        // Only descriptor 0 of the factory is instantiated.
        const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
        plugin = factory->create_plugin (factory, &host, descriptor->id);
        // When init fails, plugin stays set, so the destructor still destroys it.
        if (plugin == nullptr || ! plugin->init (plugin))
            return fail (error, "the plug-in did not initialise");
        params = (const clap_plugin_params_t*) plugin->get_extension (plugin, CLAP_EXT_PARAMS);
        state = (const clap_plugin_state_t*) plugin->get_extension (plugin, CLAP_EXT_STATE);
        timer = (const clap_plugin_timer_support_t*) plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT);
        fds = (const clap_plugin_posix_fd_support_t*) plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT);
        // Timer and fd support are optional and checked for null later. Parameters and state are
        // required.
        if (params == nullptr || state == nullptr)
            return fail (error, "no parameter or state extension");

        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            double value = 0.0;
            if (! params->get_info (plugin, i, &info) || ! params->get_value (plugin, info.id, &value))
                return fail (error, "parameter " + juce::String (i) + " unreadable");
            // addParameter passes ownership to the AudioProcessor. clapParameters keeps raw
            // pointers in the plug-in's index order.
            auto* p = new ClapParameter (plugin, params, info, value);
            clapParameters.push_back (p);
            addParameter (p);
        }
        // One event slot per parameter, the most a block can send, since each pending flag yields
        // at most one event. Sizing it here keeps processBlock from allocating.
        events.resize (clapParameters.size());
        // A 20 ms tick, i.e. 50 message-loop turns a second.
        startTimer (20); // the plug-in's message loop, as a host's idle timer drives it
        return true;
    }

    const juce::String getName() const override { return "Halvorine MBC (CLAP)"; }
    void prepareToPlay (double rate, int block) override
    {
        // Activating again needs a deactivated plug-in, so any earlier activation is undone first.
        releaseResources();
        maxFrames = juce::jmax (1, block);
        input.setSize (2, maxFrames, false, true, false);
        // Activated with a minimum of 1 frame and a maximum of maxFrames. If activate fails,
        // activated stays false and processBlock outputs silence.
        activated = plugin->activate (plugin, rate, 1, (uint32_t) maxFrames);
        // start_processing waits until the first processBlock, so it runs on the processing
        // thread.
        processing = false;
        position = 0;
    }
    void releaseResources() override
    {
        if (! activated)
            return;
        // stop_processing runs under an AudioRole so the plug-in's audio-thread check passes when
        // this is called from the message thread. deactivate then runs outside it, as the main
        // thread.
        if (processing)
        {
            const AudioRole role;
            plugin->stop_processing (plugin);
        }
        plugin->deactivate (plugin);
        activated = processing = false;
    }

    using juce::AudioProcessor::processBlock; // the double-precision one stays JUCE's
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const AudioRole role;
        const int n = buffer.getNumSamples();
        // Without an activation, or for a block larger than the activated maximum, the output is
        // cleared and the plug-in is not called.
        if (! activated || n > maxFrames)
        {
            buffer.clear();
            return;
        }
        // If start_processing fails, it is tried again on the next block.
        if (! processing)
            processing = plugin->start_processing (plugin);

        // What the host changed since the last block, at its first sample.
        size_t count = 0;
        for (auto* p : clapParameters)
        {
            double plain = 0.0;
            if (! p->takePending (plain))
                continue;
            // count never exceeds events.size(), because each parameter adds at most one event.
            auto& e = events[count++];
            e = {};
            // Header fields: size, time 0 (the block's first sample), core event space, type, and
            // flags 0.
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = p->clapInfo().id;
            e.cookie = p->clapInfo().cookie;
            e.note_id = -1;
            // -1 is CLAP's wildcard for note id, port, channel and key, so the value applies to
            // the parameter as a whole.
            e.port_index = e.channel = e.key = -1;
            e.value = plain;
        }
        eventCount = count;

        // For a mono buffer, jmin picks channel 0 for c = 1, so both inputs get the one channel.
        // Copying into input keeps the plug-in's input pointers apart from the output it writes
        // into buffer.
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, buffer, juce::jmin (c, buffer.getNumChannels() - 1), 0, n);
        float* in[2] = { input.getWritePointer (0), input.getWritePointer (1) };
        // With a single channel, both output pointers point at that one channel of buffer.
        float* out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (buffer.getNumChannels() > 1 ? 1 : 0) };
        // Two float channels, no double pointers, zero latency and a constant mask of 0.
        clap_audio_buffer_t inBuffer { in, nullptr, 2, 0, 0 }, outBuffer { out, nullptr, 2, 0, 0 };
        clap_input_events_t inEvents { this, &eventsSize, &eventAt };
        clap_output_events_t outEvents { this, &pushOutput };
        // position is the steady-time sample counter. There is no transport, and one input and one
        // output port.
        clap_process_t process { position, (uint32_t) n, nullptr, &inBuffer, &outBuffer, 1, 1, &inEvents, &outEvents };
        // Only CLAP_PROCESS_ERROR clears the output. Any other status keeps what the plug-in
        // wrote.
        if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
            buffer.clear();
        // position advances by the block length even after an error.
        position += n;
    }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        // The write callback appends every byte and reports all of them written, so the plug-in
        // never sees a short write.
        clap_ostream_t stream { &data, [] (const clap_ostream_t* s, const void* bytes, uint64_t size) -> int64_t {
                                   static_cast<juce::MemoryBlock*> (s->ctx)->append (bytes, (size_t) size);
                                   return (int64_t) size;
                               } };
        // The block is emptied first, so data holds only this save.
        data.reset();
        state->save (plugin, &stream);
    }

    void setStateInformation (const void* data, int size) override
    {
        // A negative size reads as empty. Passing false means no copy is made, so data must stay
        // valid through the call.
        juce::MemoryInputStream source (data, (size_t) juce::jmax (0, size), false);
        clap_istream_t stream { &source, [] (const clap_istream_t* s, void* bytes, uint64_t n) -> int64_t {
                                   // Reads at most 1 << 20 bytes per call, so the count fits
                                   // read's int. A return of 0 marks the end of the data.
                                   return static_cast<juce::MemoryInputStream*> (s->ctx)->read (bytes, (int) juce::jmin<uint64_t> (n, 1 << 20));
                               } };
        // After a successful load, every parameter is read back so getValue matches the plug-in.
        // Reads that fail keep the old value, and nothing is marked pending, so nothing is sent
        // back.
        if (state->load (plugin, &stream))
            for (auto* p : clapParameters) // as a host rereads them after a load
            {
                double value = 0.0;
                if (params->get_value (plugin, p->clapInfo().id, &value))
                    p->setFromPlugin (value);
            }
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

private:
    // Of the host's request calls, only request_callback does anything; restart and process
    // requests are ignored.
    clap_host_t host { CLAP_VERSION_INIT, nullptr, "mbc-soak", "Halvorine", "", "1.0", &hostExtension,
                       [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, &requestCallback };
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_timer_support_t* timer = nullptr;
    const clap_plugin_posix_fd_support_t* fds = nullptr;
    std::vector<ClapParameter*> clapParameters; // owned by the AudioProcessor
    std::vector<clap_event_param_value_t> events;
    // The number of valid entries in events for the current block, reported to the plug-in through
    // eventsSize.
    size_t eventCount = 0;
    juce::AudioBuffer<float> input;
    int maxFrames = 0;
    int64_t position = 0;
    // activated follows a successful activate, and processing a successful start_processing.
    // releaseResources clears both.
    bool activated = false, processing = false;
    std::thread::id messageThread;
    // May be set from any thread by request_callback and is consumed on the next tick, so several
    // requests between ticks give one on_main_thread call.
    std::atomic<bool> callbackRequested { false };

    // Registered by the plug-in on the message thread only.
    std::vector<clap_id> timers;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> watchedFds;

    bool fail (juce::String& error, const juce::String& why)
    {
        error = why;
        return false;
    }

    static ClapInstance& of (const clap_host_t* h) { return *static_cast<ClapInstance*> (h->host_data); }

    // On each tick: the requested main-thread callback first, then every registered timer,
    // whatever period it asked for, then readable fds. Timers and fds are iterated over copies, so
    // the plug-in can register or unregister from inside these callbacks.
    void timerCallback() override
    {
        if (callbackRequested.exchange (false))
            plugin->on_main_thread (plugin);
        if (timer != nullptr)
            for (auto id : std::vector<clap_id> (timers))
                timer->on_timer (plugin, id);
        if (fds != nullptr)
            for (auto [fd, flags] : std::vector<std::pair<int, clap_posix_fd_flags_t>> (watchedFds))
            {
                // Only readability is polled, with a zero timeout. Write and error readiness are
                // never reported to the plug-in.
                pollfd p { fd, (short) ((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0), 0 };
                if (poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
                    fds->on_fd (plugin, fd, CLAP_POSIX_FD_READ);
            }
    }

    static void requestCallback (const clap_host_t* h) { of (h).callbackRequested.store (true); }

    static uint32_t eventsSize (const clap_input_events_t* list) { return (uint32_t) static_cast<ClapInstance*> (list->ctx)->eventCount; }
    static const clap_event_header_t* eventAt (const clap_input_events_t* list, uint32_t i)
    {
        return &static_cast<ClapInstance*> (list->ctx)->events[i].header;
    }
    // The plug-in's own changes (from its editor) reach the host's parameters.
    static bool pushOutput (const clap_output_events_t* list, const clap_event_header_t* e)
    {
        auto& self = *static_cast<ClapInstance*> (list->ctx);
        // Only parameter-value events are used. Every other event is accepted and dropped.
        if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
            for (auto* p : self.clapParameters)
                if (p->clapInfo().id == v->param_id)
                    p->setFromPlugin (v->value);
        }
        return true;
    }

    // The extension tables are static and shared by every instance; each callback finds its own
    // instance through host_data. An unknown id gets nullptr.
    static const void* hostExtension (const clap_host_t*, const char* extensionId)
    {
        static const clap_host_log_t log { [] (const clap_host_t*, clap_log_severity severity, const char* msg) {
            if (severity >= CLAP_LOG_ERROR)
                std::fprintf (stderr, "mbc-soak: CLAP plug-in says: %s\n", msg);
        } };
        // is_main_thread holds on the message thread with no AudioRole open. is_audio_thread holds
        // on any thread with an AudioRole open and on every other thread.
        static const clap_host_thread_check_t threads {
            [] (const clap_host_t* h) { return processingHere == 0 && std::this_thread::get_id() == of (h).messageThread; },
            [] (const clap_host_t* h) { return processingHere > 0 || std::this_thread::get_id() != of (h).messageThread; }
        };
        static const clap_host_params_t paramsExt { [] (const clap_host_t*, clap_param_rescan_flags) {},
                                                    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                                    [] (const clap_host_t*) {} };
        static const clap_host_state_t stateExt { [] (const clap_host_t*) {} };
        static const clap_host_latency_t latencyExt { [] (const clap_host_t*) {} };
        static const clap_host_audio_ports_t portsExt { [] (const clap_host_t*, uint32_t) { return false; },
                                                        [] (const clap_host_t*, uint32_t) {} };
        static const clap_host_timer_support_t timerExt {
            [] (const clap_host_t* h, uint32_t, clap_id* id) {
                // Ids come from one counter shared by all instances, so each id is unique in the
                // process. The requested period is not kept.
                static std::atomic<clap_id> next { 1 };
                *id = next++;
                of (h).timers.push_back (*id);
                return true;
            },
            [] (const clap_host_t* h, clap_id id) {
                auto& t = of (h).timers;
                t.erase (std::remove (t.begin(), t.end(), id), t.end());
                return true;
            }
        };
        static const clap_host_posix_fd_support_t fdExt {
            [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                of (h).watchedFds.emplace_back (fd, flags);
                return true;
            },
            [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                // Changing the flags of an fd that was never registered changes nothing and still
                // reports success.
                for (auto& w : of (h).watchedFds)
                    if (w.first == fd)
                        w.second = flags;
                return true;
            },
            [] (const clap_host_t* h, int fd) {
                auto& w = of (h).watchedFds;
                w.erase (std::remove_if (w.begin(), w.end(), [fd] (auto& x) { return x.first == fd; }), w.end());
                return true;
            }
        };
        const std::pair<const char*, const void*> table[] = {
            { CLAP_EXT_LOG, &log },           { CLAP_EXT_THREAD_CHECK, &threads },  { CLAP_EXT_PARAMS, &paramsExt },
            { CLAP_EXT_STATE, &stateExt },    { CLAP_EXT_LATENCY, &latencyExt },    { CLAP_EXT_AUDIO_PORTS, &portsExt },
            { CLAP_EXT_TIMER_SUPPORT, &timerExt }, { CLAP_EXT_POSIX_FD_SUPPORT, &fdExt },
        };
        for (const auto& [name, ext] : table)
            if (std::strcmp (extensionId, name) == 0)
                return ext;
        return nullptr;
    }
};

class ClapSource : public InstanceSource
{
public:
    explicit ClapSource (juce::String path) : file (std::move (path)) {}

    // The library is opened once per source, and every create() uses its entry.
    bool found (juce::String& error) { return library.open (file.toRawUTF8(), error); }
    juce::String name() const override { return "CLAP"; }
    // The rate and block size are unused here; they arrive later through prepareToPlay. Returns
    // nullptr with error set when the plug-in can't be created.
    std::unique_ptr<juce::AudioProcessor> create (double, int, juce::String& error) override
    {
        auto instance = std::make_unique<ClapInstance>();
        if (! instance->create (*library.entry, error))
            return nullptr;
        return instance;
    }

private:
    juce::String file;
    ClapLibrary library;
};
} // namespace

// Returns nullptr with error set when the library can't be loaded or its entry can't be
// initialised.
std::unique_ptr<InstanceSource> makeClapSource (const juce::String& path, juce::String& error)
{
    auto source = std::make_unique<ClapSource> (path);
    if (! source->found (error))
        return nullptr;
    return source;
}
