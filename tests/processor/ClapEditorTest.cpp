// The CLAP plug-in's editor in a host's own X11 window, opened the way Bitwig
// or Reaper open it: the host drives JUCE's message loop with its timers, the
// editor becomes a child window of the host's window and draws there, follows
// the host's scale and sizes, hides, and leaves nothing behind when it closes,
// time after time. A host of our own with Xlib and the CLAP headers only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapLibrary.h"
#include "tools/BareXServer.h"

#include <clap/clap.h>

#include <gtest/gtest.h>
#include <png.h>

// After every header that uses the names Xlib defines as macros (None, Bool).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr unsigned long kHostBackground = 0xff00ff; // a colour the editor never shows

// ---- the host's X connection -------------------------------------------------
// X errors of every connection in the process, the plug-in's own included: a
// host's toolkit reports them, where Xlib's default handler would exit.
std::mutex xErrorLock;
std::vector<std::string> xErrors;

int recordXError (Display* display, XErrorEvent* e)
{
    char text[128] {};
    XGetErrorText (display, e->error_code, text, sizeof text);
    const std::lock_guard<std::mutex> lock (xErrorLock);
    xErrors.push_back (std::string (text) + " (request " + std::to_string (e->request_code) + ")");
    return 0;
}

Display* hostDisplay = nullptr;

// Set up as a host's toolkit does before any other X call: Xlib's locking (the
// plug-in's OpenGL thread shares its connection), an error handler, and, on a
// server without a window manager, the window-manager atoms a desktop has.
class HostDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mbc::initXlibThreads();
        XSetErrorHandler (recordXError);
        mbc::internWindowManagerAtoms();
        hostDisplay = XOpenDisplay (nullptr);
    }
    void TearDown() override
    {
        if (hostDisplay != nullptr)
            XCloseDisplay (hostDisplay);
        hostDisplay = nullptr;
    }
};
::testing::Environment* const hostDisplayEnvironment = ::testing::AddGlobalTestEnvironment (new HostDisplay);

struct Pixels
{
    unsigned width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB

    size_t count (uint32_t colour) const { return (size_t) std::count (rgb.begin(), rgb.end(), colour); }
    size_t distinctColours() const
    {
        auto sorted = rgb;
        std::sort (sorted.begin(), sorted.end());
        return (size_t) (std::unique (sorted.begin(), sorted.end()) - sorted.begin());
    }

    void savePng (const std::string& path) const
    {
        std::vector<uint8_t> bytes;
        for (auto c : rgb)
            bytes.insert (bytes.end(), { uint8_t (c >> 16), uint8_t (c >> 8), uint8_t (c) });
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGB;
        EXPECT_TRUE (png_image_write_to_file (&image, path.c_str(), 0, bytes.data(), 0, nullptr)) << path;
    }
};

// A host's plug-in window: a top-level window the editor is embedded in.
struct HostWindow
{
    Window window = 0;

    HostWindow (unsigned width, unsigned height)
    {
        window = XCreateSimpleWindow (hostDisplay, DefaultRootWindow (hostDisplay), 0, 0, width, height, 0, 0,
                                      kHostBackground);
        XSelectInput (hostDisplay, window, StructureNotifyMask | SubstructureNotifyMask | ExposureMask);
        XMapWindow (hostDisplay, window);
        XSync (hostDisplay, False);
    }
    ~HostWindow()
    {
        XDestroyWindow (hostDisplay, window);
        XSync (hostDisplay, False);
    }

    std::vector<Window> children() const
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned n = 0;
        XSync (hostDisplay, False);
        std::vector<Window> result;
        if (XQueryTree (hostDisplay, window, &root, &parent, &list, &n))
            result.assign (list, list + n);
        if (list != nullptr)
            XFree (list);
        return result;
    }

    static XWindowAttributes attributes (Window w)
    {
        XWindowAttributes a {};
        XGetWindowAttributes (hostDisplay, w, &a);
        return a;
    }

    void resize (unsigned width, unsigned height) const
    {
        XResizeWindow (hostDisplay, window, width, height);
        XSync (hostDisplay, False);
    }

    // What the screen shows of the window, child windows included.
    Pixels grab() const
    {
        const auto a = attributes (window);
        Pixels p { (unsigned) a.width, (unsigned) a.height, {} };
        XImage* image = XGetImage (hostDisplay, window, 0, 0, p.width, p.height, AllPlanes, ZPixmap);
        if (image == nullptr)
        {
            ADD_FAILURE() << "XGetImage failed";
            return p;
        }
        p.rgb.reserve ((size_t) p.width * p.height);
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width; ++x)
                p.rgb.push_back ((uint32_t) XGetPixel (image, (int) x, (int) y) & 0xffffff);
        XDestroyImage (image);
        return p;
    }
};

// ---- the host side of CLAP -----------------------------------------------------
// The services a desktop host gives a plug-in with an editor: its main loop runs
// the plug-in's timers and file descriptors, and calls back on request.
struct Host
{
    struct Timer
    {
        clap_id id;
        Clock::duration period;
        Clock::time_point due;
    };

    clap_host_t clap { CLAP_VERSION_INIT, this, "mbc clap editor test host", "Halvorine", "", "1.0", extension,
                       [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, requestCallback };
    const clap_plugin_t* plugin = nullptr;
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};
    std::vector<Timer> timers;
    clap_id nextTimer = 1;
    std::vector<int> fds;
    std::atomic<bool> callbackRequested { false };
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    HostWindow* window = nullptr;
    std::atomic<int> errors { 0 };

    static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    static const void* extension (const clap_host_t*, const char* id)
    {
        static const clap_host_log_t log { [] (const clap_host_t* h, clap_log_severity severity, const char* msg) {
            if (severity >= CLAP_LOG_ERROR)
            {
                ++of (h).errors;
                std::fprintf (stderr, "plug-in log: %s\n", msg);
            }
        } };
        static const clap_host_thread_check_t threadCheck {
            [] (const clap_host_t* h) { return std::this_thread::get_id() == of (h).mainThread; },
            [] (const clap_host_t* h) { return std::this_thread::get_id() == of (h).audioThread.load(); }
        };
        static const clap_host_timer_support_t timer {
            [] (const clap_host_t* h, uint32_t ms, clap_id* id) {
                auto& host = of (h);
                *id = host.nextTimer++;
                const auto period = std::chrono::milliseconds (std::max<uint32_t> (ms, 1));
                host.timers.push_back ({ *id, period, Clock::now() + period });
                return true;
            },
            [] (const clap_host_t* h, clap_id id) {
                auto& t = of (h).timers;
                const auto n = t.size();
                t.erase (std::remove_if (t.begin(), t.end(), [id] (const Timer& x) { return x.id == id; }), t.end());
                return t.size() < n;
            }
        };
        static const clap_host_posix_fd_support_t fd {
            [] (const clap_host_t* h, int f, clap_posix_fd_flags_t) { of (h).fds.push_back (f); return true; },
            [] (const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
            [] (const clap_host_t* h, int f) {
                auto& v = of (h).fds;
                const auto n = v.size();
                v.erase (std::remove (v.begin(), v.end(), f), v.end());
                return v.size() < n;
            }
        };
        static const clap_host_gui_t gui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* h, uint32_t width, uint32_t height) {
                auto& host = of (h);
                host.resizeRequests.emplace_back (width, height);
                if (host.window != nullptr)
                    host.window->resize (width, height);
                return true;
            },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*, bool) {}
        };
        static const clap_host_params_t params { [] (const clap_host_t*, clap_param_rescan_flags) {},
                                                 [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                                 [] (const clap_host_t*) {} };
        static const clap_host_state_t state { [] (const clap_host_t*) {} };
        static const clap_host_latency_t latency { [] (const clap_host_t*) {} };
        const std::pair<const char*, const void*> table[] { { CLAP_EXT_LOG, &log },
                                                            { CLAP_EXT_THREAD_CHECK, &threadCheck },
                                                            { CLAP_EXT_TIMER_SUPPORT, &timer },
                                                            { CLAP_EXT_POSIX_FD_SUPPORT, &fd },
                                                            { CLAP_EXT_GUI, &gui },
                                                            { CLAP_EXT_PARAMS, &params },
                                                            { CLAP_EXT_STATE, &state },
                                                            { CLAP_EXT_LATENCY, &latency } };
        for (auto& [name, ext] : table)
            if (std::strcmp (id, name) == 0)
                return ext;
        return nullptr;
    }

    static void requestCallback (const clap_host_t* h) { of (h).callbackRequested = true; }

    // The host's main loop for ms milliseconds: window events, the plug-in's
    // timers and file descriptors, and the callback it asked for.
    void runMainLoop (int ms)
    {
        auto* timerExt = (const clap_plugin_timer_support_t*) plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT);
        auto* fdExt = (const clap_plugin_posix_fd_support_t*) plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT);
        const auto end = Clock::now() + std::chrono::milliseconds (ms);
        while (Clock::now() < end)
        {
            while (XPending (hostDisplay) > 0)
            {
                XEvent e;
                XNextEvent (hostDisplay, &e);
            }
            std::vector<clap_id> due;
            for (auto& t : timers)
                if (Clock::now() >= t.due)
                {
                    due.push_back (t.id);
                    t.due += t.period;
                }
            for (auto id : due)
                if (timerExt != nullptr)
                    timerExt->on_timer (plugin, id);
            std::vector<pollfd> polled;
            for (int f : fds)
                polled.push_back ({ f, POLLIN, 0 });
            if (! polled.empty() && poll (polled.data(), polled.size(), 0) > 0)
                for (auto& p : polled)
                    if ((p.revents & POLLIN) != 0 && fdExt != nullptr)
                        fdExt->on_fd (plugin, p.fd, CLAP_POSIX_FD_READ);
            if (callbackRequested.exchange (false))
                plugin->on_main_thread (plugin);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    // The loop until `done`, for as long as a slow machine may need.
    template <typename Done>
    bool runMainLoopUntil (Done done)
    {
        for (const auto end = Clock::now() + std::chrono::seconds (20); Clock::now() < end;)
        {
            runMainLoop (50);
            if (done())
                return true;
        }
        return false;
    }
};

// ---- one plug-in instance with audio running ------------------------------------
struct Instance
{
    Host host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    bool editorCreated = false;
    std::atomic<bool> playing { false };
    std::thread audio;

    explicit Instance (const mbctest::ClapLibrary& lib)
    {
        auto* factory = lib.factory();
        plugin = factory->create_plugin (factory, &host.clap, "example.halvorine.mbc");
        if (plugin == nullptr || ! plugin->init (plugin))
            return;
        host.plugin = plugin;
        gui = (const clap_plugin_gui_t*) plugin->get_extension (plugin, CLAP_EXT_GUI);
    }

    ~Instance()
    {
        if (editorCreated)
            gui->destroy (plugin);
        stopAudio();
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    // Noise in real time on an audio thread, so that the meters move.
    void startAudio()
    {
        ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));
        playing = true;
        audio = std::thread ([this] {
            host.audioThread = std::this_thread::get_id();
            plugin->start_processing (plugin);
            std::mt19937 rng (5);
            std::normal_distribution<float> white (0.0f, 0.3f);
            std::vector<float> l (480), r (480);
            const clap_input_events_t noEvents { nullptr, [] (const clap_input_events_t*) { return 0u; },
                                                 [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* {
                                                     return nullptr;
                                                 } };
            const clap_output_events_t noOutput { nullptr,
                                                  [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
            for (int64_t at = 0; playing; at += 480)
            {
                for (size_t i = 0; i < l.size(); ++i)
                    l[i] = r[i] = white (rng);
                float* ch[2] = { l.data(), r.data() };
                clap_audio_buffer_t buf { ch, nullptr, 2, 0, 0 };
                clap_process_t p { at, 480, nullptr, &buf, &buf, 1, 1, &noEvents, &noOutput };
                plugin->process (plugin, &p);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
            plugin->stop_processing (plugin);
        });
    }

    void stopAudio()
    {
        if (! audio.joinable())
            return;
        playing = false;
        audio.join();
        plugin->deactivate (plugin);
    }

    bool createEditor()
    {
        editorCreated = gui->create (plugin, CLAP_WINDOW_API_X11, false);
        return editorCreated;
    }

    void destroyEditor()
    {
        gui->destroy (plugin);
        editorCreated = false;
    }

    std::pair<uint32_t, uint32_t> size() const
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->get_size (plugin, &w, &h));
        return { w, h };
    }
};

// The one child window the editor puts into the host's window.
Window editorWindow (const HostWindow& w)
{
    const auto children = w.children();
    EXPECT_EQ (children.size(), 1u) << "the editor is one child window of the host's";
    return children.empty() ? 0 : children.front();
}

// The editor covers the host's window and draws its own picture there: not the
// host's background, not the wrapper's red that shows where no editor paints.
constexpr double kMostShowing = 0.001, kMostRed = 0.01;
constexpr size_t kFewestColours = 64;

bool editorDrawn (const Pixels& p)
{
    const double all = (double) p.rgb.size();
    return all > 0 && p.count ((uint32_t) kHostBackground) / all < kMostShowing && p.count (0xff0000) / all < kMostRed
           && p.distinctColours() > kFewestColours;
}

void expectEditorDrawn (const Pixels& p, const std::string& what)
{
    const double all = (double) p.rgb.size();
    ASSERT_GT (all, 0.0);
    EXPECT_LT (p.count ((uint32_t) kHostBackground) / all, kMostShowing) << what << ": the host's window shows through";
    EXPECT_LT (p.count (0xff0000) / all, kMostRed) << what << ": the wrapper's red, not the editor";
    EXPECT_GT (p.distinctColours(), kFewestColours) << what << ": one flat colour, nothing drawn";
}

std::string screenshot (const std::string& name) { return std::string (MBC_SCREENSHOT_DIR) + "/" + name + ".png"; }

struct ClapEditor : ::testing::Test
{
    mbctest::ClapLibrary lib;
    void SetUp() override
    {
        ASSERT_NE (hostDisplay, nullptr) << "no X display";
        ASSERT_TRUE (lib.ready) << dlerror();
        const std::lock_guard<std::mutex> lock (xErrorLock);
        xErrors.clear();
    }
    void TearDown() override
    {
        XSync (hostDisplay, False);
        const std::lock_guard<std::mutex> lock (xErrorLock);
        for (auto& e : xErrors)
            ADD_FAILURE() << "X error: " << e;
    }
};
} // namespace

// Opened, shown, hidden and closed as a host does, at the host's scale, on two
// instances one after the other (JUCE's GUI shut down and started again in the
// same loaded library) and twice on the second one.
TEST_F (ClapEditor, OpensInTheHostsWindowAndClosesCleanly)
{
    struct Round
    {
        const char* name;
        double scale;
        int opens;
    };
    const Round rounds[] { { "clap-editor", 1.0, 1 }, { "clap-editor-scaled", 1.5, 2 } };

    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round.name);
        Instance mbc (lib);
        ASSERT_NE (mbc.gui, nullptr);
        ASSERT_FALSE (mbc.host.timers.empty()) << "JUCE's messages run only on a host timer";
        mbc.startAudio();

        for (int open = 0; open < round.opens; ++open)
        {
            ASSERT_TRUE (mbc.gui->is_api_supported (mbc.plugin, CLAP_WINDOW_API_X11, false));
            ASSERT_TRUE (mbc.createEditor());
            EXPECT_TRUE (mbc.gui->set_scale (mbc.plugin, round.scale));
            const auto [w, h] = mbc.size();
            EXPECT_EQ (w, (uint32_t) std::lround (720 * round.scale));
            EXPECT_EQ (h, (uint32_t) std::lround (480 * round.scale));

            HostWindow window (w, h);
            mbc.host.window = &window;
            clap_window_t parent { CLAP_WINDOW_API_X11, {} };
            parent.x11 = window.window;
            ASSERT_TRUE (mbc.gui->set_parent (mbc.plugin, &parent));
            ASSERT_TRUE (mbc.gui->show (mbc.plugin));
            EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] { return editorDrawn (window.grab()); }));
            mbc.host.runMainLoop (500); // the spectrum's frames and the meters, for the screenshot

            const Window child = editorWindow (window);
            ASSERT_NE (child, 0u);
            const auto a = HostWindow::attributes (child);
            EXPECT_EQ ((uint32_t) a.width, w);
            EXPECT_EQ ((uint32_t) a.height, h);
            EXPECT_EQ (a.x, 0);
            EXPECT_EQ (a.y, 0);
            EXPECT_EQ (a.map_state, IsViewable);
            const auto pixels = window.grab();
            pixels.savePng (screenshot (round.name + std::string (open == 0 ? "" : "-again")));
            expectEditorDrawn (pixels, round.name);

            // Hidden, it is no longer on screen; shown again, it is.
            EXPECT_TRUE (mbc.gui->hide (mbc.plugin));
            EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] { return HostWindow::attributes (child).map_state != IsViewable; }))
                << "hidden";
            EXPECT_TRUE (mbc.gui->show (mbc.plugin));
            EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] {
                return HostWindow::attributes (child).map_state == IsViewable && editorDrawn (window.grab());
            })) << "shown again";
            expectEditorDrawn (window.grab(), round.name + std::string (" shown again"));

            EXPECT_TRUE (mbc.gui->hide (mbc.plugin));
            mbc.destroyEditor();
            EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] { return window.children().empty(); })) << "the editor's window is gone";
            mbc.host.window = nullptr;
        }
        mbc.stopAudio();
    }
}

// The editor can be resized: the host learns how, its sizes are held to the
// editor's limits, and a size it sets is the size of the editor's window,
// filled by the editor.
TEST_F (ClapEditor, ResizesToTheHostsSizeWithinItsLimits)
{
    Instance mbc (lib);
    ASSERT_NE (mbc.gui, nullptr);
    ASSERT_TRUE (mbc.createEditor());
    EXPECT_TRUE (mbc.gui->set_scale (mbc.plugin, 1.0));
    ASSERT_TRUE (mbc.gui->can_resize (mbc.plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (mbc.gui->get_resize_hints (mbc.plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_TRUE (hints.can_resize_vertically);
    EXPECT_FALSE (hints.preserve_aspect_ratio);

    const auto [w0, h0] = mbc.size();
    HostWindow window (w0, h0);
    mbc.host.window = &window;
    clap_window_t parent { CLAP_WINDOW_API_X11, {} };
    parent.x11 = window.window;
    ASSERT_TRUE (mbc.gui->set_parent (mbc.plugin, &parent));
    ASSERT_TRUE (mbc.gui->show (mbc.plugin));
    EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] { return editorDrawn (window.grab()); }));
    mbc.host.resizeRequests.clear();
    const auto showsEditorAt = [&] (uint32_t w, uint32_t h) {
        const auto children = window.children();
        if (children.size() != 1)
            return false;
        const auto a = HostWindow::attributes (children.front());
        return (uint32_t) a.width == w && (uint32_t) a.height == h && editorDrawn (window.grab());
    };

    struct Case
    {
        uint32_t askW, askH, expectW, expectH;
    };
    // Limits: 440 x 300 up to 4096 x 4096, any aspect.
    for (const auto& c : { Case { 100, 100, 440, 300 }, Case { 5000, 200, 4096, 300 }, Case { 900, 600, 900, 600 },
                           Case { 500, 700, 500, 700 } })
    {
        SCOPED_TRACE (std::to_string (c.askW) + " x " + std::to_string (c.askH));
        uint32_t w = c.askW, h = c.askH;
        ASSERT_TRUE (mbc.gui->adjust_size (mbc.plugin, &w, &h));
        EXPECT_EQ (w, c.expectW);
        EXPECT_EQ (h, c.expectH);
        if (w > 1920 || h > 1200)
            continue; // larger than the test's screen
        window.resize (w, h);
        ASSERT_TRUE (mbc.gui->set_size (mbc.plugin, w, h));
        EXPECT_EQ (mbc.size(), std::make_pair (w, h));
        EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] { return showsEditorAt (w, h); }))
            << "the editor's window takes the size and is drawn at it";
        EXPECT_EQ (window.children().size(), 1u);
        const auto pixels = window.grab();
        if (w == 900)
            pixels.savePng (screenshot ("clap-editor-900x600"));
        expectEditorDrawn (pixels, "resized");
    }
    EXPECT_TRUE (mbc.host.resizeRequests.empty()) << "a size the host set needs no request back";

    // The host's scale changes while it is open (moved to another screen): the
    // editor keeps its layout, 500 x 700, and asks the host for it scaled.
    EXPECT_TRUE (mbc.gui->set_scale (mbc.plugin, 1.5));
    ASSERT_EQ (mbc.host.resizeRequests.size(), 1u);
    EXPECT_EQ (mbc.host.resizeRequests[0], std::make_pair (750u, 1050u));
    EXPECT_EQ (mbc.size(), std::make_pair (750u, 1050u));
    EXPECT_TRUE (mbc.host.runMainLoopUntil ([&] { return showsEditorAt (750, 1050); }));

    mbc.destroyEditor();
    mbc.host.window = nullptr;
}
