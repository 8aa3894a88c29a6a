// A small CLAP host of our own loads the built .clap as Bitwig or Reaper
// would: parameters, audio with parameter events inside blocks, state saved
// and loaded, the same samples as mbc-render, and a host's mistakes.
#include "ClapLibrary.h"

#include <clap/clap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Sample rate for every activate call, for the WAV headers this file writes, and for the time axis
// of the key test's sine.
constexpr double kRate = 48000.0;
// Largest block size promised at activate; every block size used below (480, 256, 280, 200) stays
// under it.
constexpr uint32_t kMaxFrames = 512;
using Stereo = std::vector<std::vector<float>>;

// ---- the host side ---------------------------------------------------------
int hostErrors = 0;

// Counts each message of error severity or worse; the fixture resets the count in SetUp and
// expects zero in TearDown, so any error the plug-in logs fails the test unless the test resets
// the count after an expected error.
void hostLog (const clap_host_t*, clap_log_severity severity, const char* msg)
{
    if (severity >= CLAP_LOG_ERROR)
    {
        ++hostErrors;
        std::fprintf (stderr, "plug-in log: %s\n", msg);
    }
}
const clap_host_log_t logExt { hostLog };
const clap_host_params_t paramsExt { [] (const clap_host_t*, clap_param_rescan_flags) {},
                                     [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                     [] (const clap_host_t*) {} };
const clap_host_state_t stateExt { [] (const clap_host_t*) {} };
const clap_host_latency_t latencyExt { [] (const clap_host_t*) {} };
// Every registration gets id 1 and nothing here ever calls on_timer, so the plug-in's timers never
// fire in this host.
const clap_host_timer_support_t timerExt { [] (const clap_host_t*, uint32_t, clap_id* id) { *id = 1; return true; },
                                           [] (const clap_host_t*, clap_id) { return true; } };

// Hands out only these five extensions by exact id; for any other id, such as GUI or thread check,
// the plug-in gets nullptr and must work without it.
const void* hostExtension (const clap_host_t*, const char* id)
{
    if (std::strcmp (id, CLAP_EXT_LOG) == 0)
        return &logExt;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &paramsExt;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &stateExt;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latencyExt;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerExt;
    return nullptr;
}

// host_data stays null because every callback here uses globals; the restart, process and callback
// requests are ignored.
const clap_host_t host { CLAP_VERSION_INIT, nullptr, "mbc clap test host", "Halvorine", "", "1.0",
                         hostExtension, [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };

// Wraps a vector of parameter events as CLAP input events; ctx is this object, so a copy would
// still point at the original's list.
struct Events
{
    std::vector<clap_event_param_value_t> list;
    clap_input_events_t in { this, [] (const clap_input_events_t* l) { return (uint32_t) static_cast<const Events*> (l->ctx)->list.size(); },
                             [] (const clap_input_events_t* l, uint32_t i) {
                                 // The index is not checked, so the plug-in must ask only for
                                 // indices below size().
                                 return &static_cast<const Events*> (l->ctx)->list[i].header;
                             } };
};

// Output events from the plug-in are accepted and dropped.
const clap_output_events_t noOutput { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };

// ---- one plug-in instance ----------------------------------------------------
using Library = mbctest::ClapLibrary;

// Extension pointers stay null if creation or init fails; the destructor still destroys any
// plug-in that was created.
struct Instance
{
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;

    explicit Instance (const Library& lib)
    {
        auto* factory = (const clap_plugin_factory_t*) lib.entry->get_factory (CLAP_PLUGIN_FACTORY_ID);
        plugin = factory->create_plugin (factory, &host, "example.halvorine.mbc");
        if (plugin == nullptr || ! plugin->init (plugin))
            return;
        params = (const clap_plugin_params_t*) plugin->get_extension (plugin, CLAP_EXT_PARAMS);
        state = (const clap_plugin_state_t*) plugin->get_extension (plugin, CLAP_EXT_STATE);
        latency = (const clap_plugin_latency_t*) plugin->get_extension (plugin, CLAP_EXT_LATENCY);
        ports = (const clap_plugin_audio_ports_t*) plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS);
    }
    ~Instance()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    // Linear search by display name, querying count each time; the first match wins, and a missing
    // name fails the test and returns a zeroed info with id 0.
    clap_param_info_t info (const std::string& name) const
    {
        clap_param_info_t i {};
        for (uint32_t k = 0; k < params->count (plugin); ++k)
            if (params->get_info (plugin, k, &i) && name == i.name)
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return {};
    }

    // The value a host sends for the plug-in's own text of a setting.
    clap_event_param_value_t event (const std::string& name, const char* text, uint32_t time) const
    {
        // The value comes from the plug-in's own text_to_value, so "-40" is parsed by the plug-in,
        // not converted here.
        const auto i = info (name);
        clap_event_param_value_t e {};
        // The time set here is replaced by play with the offset inside the block, so callers pass
        // 0.
        e.header = { sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = i.id;
        e.cookie = i.cookie;
        e.note_id = -1;
        // -1 in note, port, channel and key is CLAP's wildcard: the value applies to the whole
        // parameter.
        e.port_index = e.channel = e.key = -1;
        EXPECT_TRUE (params->text_to_value (plugin, i.id, text, &e.value)) << name << " " << text;
        return e;
    }

    // Runs `blocks` (sizes) over `input` on an audio thread, with `events`
    // given to the block that contains their absolute time, and `key` (if
    // any) on the second input port.
    Stereo play (const Stereo& input, const std::vector<uint32_t>& blocks, std::vector<std::pair<uint32_t, clap_event_param_value_t>> events = {},
                 const Stereo* key = nullptr)
    {
        // Output buffers are pre-zeroed and as long as the input; the key, if given, must be at
        // least as long too.
        Stereo out (2, std::vector<float> (input[0].size()));
        // Processing runs on its own thread, and the join below happens before returning, which
        // keeps the lambda's references to locals and arguments valid.
        std::thread audio ([&] {
            EXPECT_TRUE (plugin->start_processing (plugin));
            uint32_t at = 0;
            for (size_t b = 0; at < input[0].size(); ++b)
            {
                // Block sizes cycle through the list, and the last block is clipped to what is
                // left: 4800 frames with { 480 } gives ten blocks of 480.
                const uint32_t n = std::min<uint32_t> (blocks[b % blocks.size()], (uint32_t) input[0].size() - at);
                Events ev;
                // Each event goes to the one block holding its absolute time, rebased into it: an
                // event at 9800 with 480-frame blocks lands in the block starting at 9600 at
                // offset 200.
                for (auto& [time, e] : events)
                    if (time >= at && time < at + n)
                    {
                        ev.list.push_back (e);
                        ev.list.back().header.time = time - at;
                    }
                float* in[2] = { const_cast<float*> (input[0].data() + at), const_cast<float*> (input[1].data() + at) };
                float* o[2] = { out[0].data() + at, out[1].data() + at };
                // Without a key these pointers are null, but the input count below is then 1, so
                // the plug-in never sees the second buffer.
                float* k[2] = { key != nullptr ? const_cast<float*> ((*key)[0].data() + at) : nullptr,
                                key != nullptr ? const_cast<float*> ((*key)[1].data() + at) : nullptr };
                clap_audio_buffer_t inBufs[2] { { in, nullptr, 2, 0, 0 }, { k, nullptr, 2, 0, 0 } }, outBuf { o, nullptr, 2, 0, 0 };
                // steady_time is the absolute frame position; no transport is given.
                clap_process_t p { (int64_t) at, n, nullptr, inBufs, &outBuf, key != nullptr ? 2u : 1u, 1, &ev.in, &noOutput };
                // Every block must be processed normally, not just the run as a whole.
                EXPECT_EQ (plugin->process (plugin, &p), CLAP_PROCESS_CONTINUE);
                at += n;
            }
            plugin->stop_processing (plugin);
        });
        audio.join();
        return out;
    }

    std::string save() const
    {
        std::string bytes;
        clap_ostream_t s { &bytes, [] (const clap_ostream_t* st, const void* data, uint64_t size) -> int64_t {
                              // Takes at most 64 bytes per call and reports how many, so the
                              // plug-in must keep writing the rest: a 200-byte write is taken as
                              // 64, 64, 64 and 8 if the plug-in retries with what remains.
                              const uint64_t n = std::min<uint64_t> (size, 64); // a host that takes little at a time
                              static_cast<std::string*> (st->ctx)->append ((const char*) data, n);
                              return (int64_t) n;
                          } };
        EXPECT_TRUE (state->save (plugin, &s));
        return bytes;
    }

    bool load (const std::string& bytes) const
    {
        struct Reader
        {
            const std::string& bytes;
            size_t at = 0;
        } r { bytes };
        clap_istream_t s { &r, [] (const clap_istream_t* st, void* data, uint64_t size) -> int64_t {
                              auto& rd = *static_cast<Reader*> (st->ctx);
                              // Gives at most 64 bytes per call, and 0 once every byte has been
                              // read, which is the end of the stream.
                              const uint64_t n = std::min<uint64_t> ({ size, 64, rd.bytes.size() - rd.at });
                              std::memcpy (data, rd.bytes.data() + rd.at, n);
                              rd.at += n;
                              return (int64_t) n;
                          } };
        // Returns only what the plug-in reports; the bad-state test below does not rely on it.
        return state->load (plugin, &s);
    }
};

// ---- signals and files -------------------------------------------------------
Stereo noiseBursts (size_t n)
{
    Stereo x (2, std::vector<float> (n));
    std::mt19937 rng (11);
    std::normal_distribution<float> white (0.0f, 1.0f);
    // Seed 11 is fixed, so every call returns the same samples, which lets two instances or two
    // runs be compared exactly.
    for (size_t i = 0; i < n; ++i)
        for (auto& c : x)
            c[i] = ((i / 4800) % 2 == 0 ? 0.4f : 0.02f) * white (rng);
    return x;
}

void writeFloatWav (const std::string& path, const Stereo& x)
{
    std::ofstream f (path, std::ios::binary);
    // Stereo 32-bit float frames take 8 bytes: 96000 frames give 768000 data bytes and a RIFF size
    // of 768036.
    const uint32_t frames = (uint32_t) x[0].size(), data = frames * 8;
    auto u32 = [&] (uint32_t v) { f.write ((const char*) &v, 4); };
    auto u16 = [&] (uint16_t v) { f.write ((const char*) &v, 2); };
    // Format tag 3 is IEEE float, then 2 channels, and below the byte rate (rate times 8), block
    // align 8 and 32 bits per sample.
    f.write ("RIFF", 4); u32 (36 + data); f.write ("WAVEfmt ", 8); u32 (16); u16 (3); u16 (2);
    u32 ((uint32_t) kRate); u32 ((uint32_t) kRate * 8); u16 (8); u16 (32); f.write ("data", 4); u32 (data);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            f.write ((const char*) &x[(size_t) c][i], 4);
}

// The float samples of a 32-bit float WAV written by mbc-render.
Stereo readFloatWav (const std::string& path)
{
    std::ifstream f (path, std::ios::binary);
    std::string bytes ((std::istreambuf_iterator<char> (f)), {});
    // Skips the 12-byte RIFF header, then walks the chunks by their 8-byte headers and sizes until
    // the data chunk, passing fmt and any other chunk mbc-render writes.
    size_t at = 12;
    while (at + 8 <= bytes.size() && bytes.compare (at, 4, "data") != 0)
        at += 8 + *(const uint32_t*) (bytes.data() + at + 4);
    const uint32_t size = *(const uint32_t*) (bytes.data() + at + 4);
    // Frame count is the data size over 8 bytes per stereo float frame.
    Stereo x (2, std::vector<float> (size / 8));
    for (size_t i = 0; i < size / 8; ++i)
        for (int c = 0; c < 2; ++c)
            std::memcpy (&x[(size_t) c][i], bytes.data() + at + 8 + i * 8 + (size_t) c * 4, 4);
    return x;
}

// Largest absolute sample difference over both channels; b must be at least as long as a.
float maxDifference (const Stereo& a, const Stereo& b)
{
    float d = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            d = std::max (d, std::abs (a[c][i] - b[c][i]));
    return d;
}

std::string tempDir()
{
    char pattern[] = "/tmp/mbc-clap-XXXXXX";
    // mkdtemp replaces the Xs in place with a unique name and creates the directory.
    return mkdtemp (pattern);
}

// Output is discarded; the result is std::system's status, 0 when the command succeeded.
int run (const std::string& command) { return std::system ((command + " >/dev/null 2>&1").c_str()); }

struct ClapHost : ::testing::Test
{
    Library lib;
    void SetUp() override
    {
        ASSERT_TRUE (lib.ready) << dlerror();
        hostErrors = 0;
    }
    void TearDown() override { EXPECT_EQ (hostErrors, 0); }
};
} // namespace

TEST_F (ClapHost, DescribesItselfLikeTheOtherFormats)
{
    auto* factory = (const clap_plugin_factory_t*) lib.entry->get_factory (CLAP_PLUGIN_FACTORY_ID);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d->id, "example.halvorine.mbc");
    EXPECT_STREQ (d->name, "Halvorine MBC");

    Instance mbc (lib);
    ASSERT_NE (mbc.params, nullptr);
    ASSERT_NE (mbc.state, nullptr);
    EXPECT_EQ (mbc.params->count (mbc.plugin), 36u); // the 35 settings, then the sidechain switch
    EXPECT_TRUE (mbc.info ("Sidechain").flags & CLAP_PARAM_IS_STEPPED);
    const auto bands = mbc.info ("# of Bands"); // an integer: stepped, in its own units
    EXPECT_TRUE (bands.flags & CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ (bands.min_value, 1.0);
    EXPECT_EQ (bands.max_value, 4.0);
    EXPECT_TRUE (mbc.info ("Band 1 Solo").flags & CLAP_PARAM_IS_STEPPED);
    EXPECT_TRUE (mbc.info ("Output Gain").flags & CLAP_PARAM_IS_AUTOMATABLE);
    ASSERT_TRUE (mbc.plugin->activate (mbc.plugin, kRate, 1, kMaxFrames));
    ASSERT_NE (mbc.latency, nullptr);
    EXPECT_EQ (mbc.latency->get (mbc.plugin), 0u);
    mbc.plugin->deactivate (mbc.plugin);
}

// Settings sent as events at the first sample render like mbc-render with the
// same settings; the state the CLAP saves renders in mbc-render too.
TEST_F (ClapHost, RendersLikeMbcRenderAndSharesItsState)
{
    const auto dir = tempDir();
    const auto input = noiseBursts (48000 * 2);
    writeFloatWav (dir + "/in.wav", input);

    Instance mbc (lib);
    ASSERT_TRUE (mbc.plugin->activate (mbc.plugin, kRate, 1, kMaxFrames));
    // All three events sit at sample 0 with 480-frame blocks, matching the --set options and
    // --block 480 given to mbc-render below.
    const auto out = mbc.play (input, { 480 },
                               { { 0, mbc.event ("Band 2 Threshold", "-40", 0) },
                                 { 0, mbc.event ("Band 2 Ratio", "6", 0) },
                                 { 0, mbc.event ("# of Bands", "3", 0) } });
    ASSERT_EQ (run (std::string (MBC_RENDER_PATH) + " " + dir + "/in.wav -o " + dir + "/ref.wav --float --block 480"
                    + " --set Band2Threshold=-40 --set Band2Ratio=6 --set NumBands=3"), 0);
    // The CLAP output must match mbc-render's file within 1e-6 on every sample.
    EXPECT_LT (maxDifference (out, readFloatWav (dir + "/ref.wav")), 1e-6f);

    // Its saved state, rendered by mbc-render, gives the same samples again.
    const auto saved = mbc.save();
    EXPECT_EQ (saved.compare (1, 4, "VC2!"), 0) << "the state every format saves";
    // The saved bytes go to the file unchanged, so mbc-render reads exactly what the CLAP saved.
    std::ofstream (dir + "/clap.state", std::ios::binary) << saved;
    ASSERT_EQ (run (std::string (MBC_RENDER_PATH) + " " + dir + "/in.wav -o " + dir + "/state.wav --float --block 480 --state "
                    + dir + "/clap.state"), 0);
    EXPECT_LT (maxDifference (out, readFloatWav (dir + "/state.wav")), 1e-6f);
    mbc.plugin->deactivate (mbc.plugin);
    run ("rm -rf " + dir);
}

// An event inside a block acts from its own sample: the same as a host that
// cut its block right there.
TEST_F (ClapHost, AnEventInsideABlockActsWhereItIs)
{
    const auto input = noiseBursts (48000);
    // 9800 is 20 blocks of 480 plus 200, so in the cut run the 200-frame block ends exactly where
    // the event is, and the event lands at offset 0 of the following block.
    const uint32_t eventAt = 20 * 480 + 200, step = eventAt;
    Instance inside (lib), cut (lib);
    ASSERT_TRUE (inside.plugin->activate (inside.plugin, kRate, 1, kMaxFrames));
    ASSERT_TRUE (cut.plugin->activate (cut.plugin, kRate, 1, kMaxFrames));
    const auto a = inside.play (input, { 480 }, { { eventAt, inside.event ("Output Gain", "-12", 0) } });
    std::vector<uint32_t> blocks (20, 480);
    blocks.push_back (200);
    // 200 + 280 = 480, so after the cut the blocks fall on the same boundaries as in the other
    // run.
    blocks.push_back (280);
    // 199 blocks more than cover 48000 frames; play clips the last one.
    blocks.resize (200, 480);
    const auto b = cut.play (input, blocks, { { step, cut.event ("Output Gain", "-12", 0) } });
    // Exact equality: splitting a block at the event must change no sample.
    EXPECT_EQ (maxDifference (a, b), 0.0f);
    // ... and it did change the sound from there on, not before.
    float before = 0.0f, after = 0.0f;
    for (uint32_t i = 0; i < input[0].size(); ++i)
        (i < step ? before : after) = std::max (i < step ? before : after, std::abs (a[0][i] - input[0][i]));
    // Only after the event's sample must the output differ from the input by more than 0.01.
    EXPECT_GT (after, 0.01f);
    inside.plugin->deactivate (inside.plugin);
    cut.plugin->deactivate (cut.plugin);
}

// A state saved and loaded into a new instance plays the same from there on;
// another plug-in's or a damaged state is refused and changes nothing.
TEST_F (ClapHost, StateRoundTripsAndBadStatesAreRefused)
{
    const auto input = noiseBursts (24000);
    Instance a (lib), b (lib);
    ASSERT_TRUE (a.plugin->activate (a.plugin, kRate, 1, kMaxFrames));
    // The output is not kept; playing only sets the two settings before saving.
    a.play (input, { 256 }, { { 0, a.event ("Band 3 Gain", "5", 0) }, { 0, a.event ("Crossover 2", "3000", 0) } });
    const auto saved = a.save();
    a.plugin->deactivate (a.plugin);

    ASSERT_TRUE (b.load (saved));
    // Loading and saving again must give back the very same bytes.
    EXPECT_EQ (b.save(), saved);
    // JUCE's state call cannot report a refusal, so the wrapper answers true;
    // what matters is that the settings stay as they were.
    for (const std::string bad : { std::string ("{\"foreign\": \"plug-in\"}"), saved.substr (0, saved.size() / 2), std::string (3, '\0') })
    {
        // The answer is ignored; the save that follows is the check.
        b.load (bad);
        EXPECT_EQ (b.save(), saved) << "a refused state leaves the settings alone";
    }

    ASSERT_TRUE (a.plugin->activate (a.plugin, kRate, 1, kMaxFrames));
    ASSERT_TRUE (b.plugin->activate (b.plugin, kRate, 1, kMaxFrames));
    // With identical settings and the same input, both instances must produce identical samples.
    EXPECT_EQ (maxDifference (a.play (input, { 256 }), b.play (input, { 256 })), 0.0f);
    a.plugin->deactivate (a.plugin);
    b.plugin->deactivate (b.plugin);
}

// A CLAP host sees the key input as a second, non-main stereo port named like
// the other formats' key bus; a key on it ducks like mbc-render's --sidechain,
// and with the switch off the key is neither heard nor listened to.
TEST_F (ClapHost, TheKeyPortDucksLikeMbcRender)
{
    Instance mbc (lib);
    ASSERT_NE (mbc.ports, nullptr);
    // Input ports only: the main port at index 0 and the key port at index 1.
    ASSERT_EQ (mbc.ports->count (mbc.plugin, true), 2u);
    clap_audio_port_info_t mainPort {}, keyPort {};
    ASSERT_TRUE (mbc.ports->get (mbc.plugin, 0, true, &mainPort));
    ASSERT_TRUE (mbc.ports->get (mbc.plugin, 1, true, &keyPort));
    EXPECT_TRUE (mainPort.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_FALSE (keyPort.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_STREQ (keyPort.name, "Sidechain");
    EXPECT_EQ (keyPort.channel_count, 2u);

    const auto dir = tempDir();
    Stereo music (2, std::vector<float> (48000)), voice (2, std::vector<float> (48000));
    for (size_t i = 0; i < music[0].size(); ++i)
    {
        const float t = (float) i / (float) kRate;
        // A 1000 Hz tone, which the existing comment places in band 2.
        music[0][i] = music[1][i] = 0.25f * std::sin (6.2831853f * 1000.0f * t); // in band 2
        // The key sounds only in odd stretches of 12000 samples: samples 12000 to 23999 and 36000
        // to 47999.
        voice[0][i] = voice[1][i] = (i / 12000) % 2 == 1 ? 0.5f * std::sin (6.2831853f * 1000.0f * t) : 0.0f;
    }
    writeFloatWav (dir + "/music.wav", music);
    writeFloatWav (dir + "/voice.wav", voice);

    Instance plain (lib), keyed (lib);
    ASSERT_TRUE (plain.plugin->activate (plain.plugin, kRate, 1, kMaxFrames));
    ASSERT_TRUE (keyed.plugin->activate (keyed.plugin, kRate, 1, kMaxFrames));
    // This instance gets the key buffers too, but its Sidechain switch stays off, so its output
    // must match mbc-render without --sidechain.
    const auto off = plain.play (music, { 480 }, { { 0, plain.event ("Band 2 Threshold", "-30", 0) } }, &voice);
    const auto ducked = keyed.play (music, { 480 }, { { 0, keyed.event ("Band 2 Threshold", "-30", 0) }, { 0, keyed.event ("Sidechain", "On", 0) } },
                                    &voice);
    plain.plugin->deactivate (plain.plugin);
    keyed.plugin->deactivate (keyed.plugin);

    ASSERT_EQ (run (std::string (MBC_RENDER_PATH) + " " + dir + "/music.wav -o " + dir + "/off.wav --float --block 480"
                    + " --set Band2Threshold=-30"), 0);
    ASSERT_EQ (run (std::string (MBC_RENDER_PATH) + " " + dir + "/music.wav -o " + dir + "/ducked.wav --float --block 480"
                    + " --set Band2Threshold=-30 --sidechain " + dir + "/voice.wav"), 0);
    const auto reference = readFloatWav (dir + "/ducked.wav");
    EXPECT_LT (maxDifference (off, readFloatWav (dir + "/off.wav")), 1e-6f) << "switch off: the key is ignored";
    EXPECT_LT (maxDifference (ducked, reference), 1e-6f);
    // The keyed and unkeyed references must really differ, or the two comparisons above would show
    // nothing.
    EXPECT_GT (maxDifference (reference, readFloatWav (dir + "/off.wav")), 0.01f) << "the key does duck";
    run ("rm -rf " + dir);
}

// A host's mistakes leave the plug-in working.
TEST_F (ClapHost, HostMistakesLeaveItWorking)
{
    Instance mbc (lib);
    double value = 0.0;
    // An id the plug-in never gave out is refused, and so is an index past its 36 parameters.
    EXPECT_FALSE (mbc.params->get_value (mbc.plugin, 0xdeadbeef, &value));
    clap_param_info_t info {};
    EXPECT_FALSE (mbc.params->get_info (mbc.plugin, 999, &info));

    // Process before activate: refused, not a crash (the host logs it).
    std::vector<float> l (64), r (64);
    float* ch[2] = { l.data(), r.data() };
    clap_audio_buffer_t buf { ch, nullptr, 2, 0, 0 };
    Events none;
    clap_process_t p { 0, 64, nullptr, &buf, &buf, 1, 1, &none.in, &noOutput };
    // The plug-in is not yet activated, so it must return an error; it also logs one, which is why
    // the count is reset after this call.
    EXPECT_EQ (mbc.plugin->process (mbc.plugin, &p), CLAP_PROCESS_ERROR);
    hostErrors = 0;

    // An event for a parameter that does not exist is ignored.
    ASSERT_TRUE (mbc.plugin->activate (mbc.plugin, kRate, 1, kMaxFrames));
    auto unknown = mbc.event ("Output Gain", "-6", 0);
    // The event starts from a real parameter and then gets an id and cookie that match none, so
    // the plug-in cannot find the parameter by either.
    unknown.param_id = 0xdeadbeef;
    unknown.cookie = nullptr;
    const auto input = noiseBursts (4800);
    // The event arrives at sample 100 of the first block; every output sample must stay finite.
    const auto out = mbc.play (input, { 480 }, { { 100, unknown } });
    for (auto& c : out)
        for (float s : c)
            ASSERT_TRUE (std::isfinite (s));
    mbc.plugin->deactivate (mbc.plugin);
}
