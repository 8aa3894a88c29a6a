// mbc-screenshot: opens the plug-in's editor on a (virtual) display, feeds the
// processor music-like audio so the meters move, and saves PNGs of the
// window at 720 x 480 (also with the about panel, the preset menu and the
// name card open, and with the sidechain switched on but no key), at the extremes of its shapes (440 x 300, 440 x 816,
// 1392 x 300, 1392 x 836; the about panel, menu and card there too at
// 440 x 300) and at a display scale of 2.
//   xvfb-run -a -s "-screen 0 1920x1200x24" mbc-screenshot OUTPUT_DIR
// Also prints how long the editor took from construction to its first paint
// (and to the first whole frame, spectrum included),
// and the message thread's CPU use with the window open and audio running.
//   mbc-screenshot --cpu [SECONDS]
// only opens the window at 720 x 480, plays audio through the processor for
// SECONDS (default 10) and prints the whole process's CPU time (every thread:
// audio, message, OpenGL render) as a percentage of one core.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tools/BareXServer.h"
#include "WindowGrab.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <cstdlib>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480; // 10 ms

// Runs the message loop as a host does: blocking until the next event, so
// the measured CPU time is the editor's and the processor's, not polling.
// (The processor's 10 ms timer wakes it up regularly.)
void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double threadCpuSeconds() { return cpuSeconds (CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID); }

// A real-time audio thread stand-in: drums-and-bass-like material, block by block.
class AudioFeeder : public juce::Thread
{
public:
    explicit AudioFeeder (juce::AudioProcessor& p) : juce::Thread ("audio feeder"), processor (p) {}
    ~AudioFeeder() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int i = 0; i < blockSize; ++i, ++n)
            {
                const double t = (double) n / sampleRate;
                const double beat = std::fmod (t, 0.5);
                const double kick = std::exp (-beat * 18.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
                const double bass = 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t);
                const double pad = 0.08 * (std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t) + std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t));
                const double hat = std::fmod (t, 0.125) < 0.02 ? 0.15 * (random.nextDouble() * 2.0 - 1.0) : 0.0;
                const auto s = (float) (0.7 * kick + bass + pad + hat);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s * 0.9f);
            }
            processor.processBlock (buffer, midi);
            next += 1000.0 * blockSize / sampleRate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    juce::AudioProcessor& processor;
    juce::int64 n = 0;
};

// Lies over the panel, transparent, and records when the panel's frame
// (drawn by its OpenGL context) first reaches it.
struct FirstPaintProbe : juce::Component
{
    FirstPaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override
    {
        double expected = 0.0;
        firstPaint.compare_exchange_strong (expected, juce::Time::getMillisecondCounterHiRes());
    }
    std::atomic<double> firstPaint { 0.0 };
};

// The window as the screen shows it; falls back to a software snapshot.
juce::Image grab (juce::Component& window, float scale)
{
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    if (auto* peer = window.getPeer(); peer != nullptr && grabXWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), w, h, pixels))
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * w + x)]));
        return image;
    }
    return window.createComponentSnapshot (window.getLocalBounds(), true, scale);
}

bool save (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::printf ("%s %s (%d x %d)\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return ok;
}

struct Shot
{
    const char* name;
    int width, height;
    float scale;
};

// CPU seconds so far of each of the process's threads, by name.
std::map<std::string, double> threadCpuByName()
{
    std::map<std::string, double> byName;
    const double tick = (double) sysconf (_SC_CLK_TCK);
    for (const auto& dir : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = dir.getChildFile ("stat").loadFileAsString();
        const int close = stat.lastIndexOfChar (')');
        const auto name = stat.substring (stat.indexOfChar ('(') + 1, close).toStdString();
        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", "");
        if (fields.size() > 12) // utime and stime are fields 14 and 15 of the line
            byName[name] += (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / tick;
    }
    return byName;
}

// The whole process's CPU with the window open at 720 x 480 and audio playing.
int measureProcessCpu (Tarvex_mbcAudioProcessor& processor, double seconds)
{
    processor.getEditSession().loadFactory (7);
    AudioFeeder feeder (processor);
    feeder.startThread (juce::Thread::Priority::high);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->setSize (720, 480);
    pump (1500); // context up, shaders built, first frames

    struct MeterFrameCounter : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& m) override { count += m == "Monitoring"; }
        int count = 0;
    } meterFrames;
    processor.getActionBroadcaster()->addActionListener (&meterFrames);
    auto* ours = dynamic_cast<Tarvex_mbcAudioProcessorEditor*> (editor.get());
    const int frames0 = ours != nullptr ? ours->getPanel().getFramesRendered() : 0;
    const int shown0 = ours != nullptr ? ours->getPanel().getFramesShown() : 0;
    const auto threads0 = threadCpuByName();
    const double cpu0 = processCpuSeconds();
    const double wall0 = juce::Time::getMillisecondCounterHiRes();
    pump ((int) (seconds * 1000.0));
    const double cpu = processCpuSeconds() - cpu0;
    const auto threads1 = threadCpuByName();
    const int frames = ours != nullptr ? ours->getPanel().getFramesRendered() - frames0 : 0;
    const int shown = ours != nullptr ? ours->getPanel().getFramesShown() - shown0 : 0;
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    std::printf ("window open at 720 x 480, audio playing, %.1f s: process CPU %.2f s = %.1f %% of one core\n",
                 wall, cpu, 100.0 * cpu / wall);
    processor.getActionBroadcaster()->removeActionListener (&meterFrames);
    std::printf ("    %.1f frames a second shown, %.1f begun (%.1f meter frames a second from the processor)%s\n", shown / wall,
                 frames / wall, meterFrames.count / wall,
                 ours != nullptr && ours->getPanel().rendersInSoftware() ? "; software renderer" : "");
    for (const auto& [name, seconds1] : threads1)
    {
        const auto before = threads0.find (name);
        const double used = seconds1 - (before != threads0.end() ? before->second : 0.0);
        if (used > 0.0)
            std::printf ("    threads named \"%s\": %.1f %%\n", name.c_str(), 100.0 * used / wall);
    }

    editor.reset();
    feeder.stopThread (2000);
    processor.releaseResources();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const bool cpuMode = argc > 1 && juce::String (argv[1]) == "--cpu";
    const juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile (! cpuMode && argc > 1 ? argv[1] : ".");
    if (! cpuMode)
        outDir.createDirectory();
    mbc::initXlibThreads();
    mbc::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;

    Tarvex_mbcAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    if (cpuMode)
        return measureProcessCpu (processor, argc > 2 ? juce::jmax (1.0, std::atof (argv[2])) : 10.0);
    // Something for the band controls to show: a factory preset with every band working,
    // and two presets of the user's own (in a folder of the tool's) for the menu.
    const juce::TemporaryFile dataHome;
    setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
    auto& session = processor.getEditSession();
    session.loadFactory (14);
    session.saveAs ("Drum Bus Glue", true);
    session.loadFactory (18);
    session.saveAs ("Podcast Voice", true);
    session.loadFactory (7);

    AudioFeeder feeder (processor);
    feeder.startThread (juce::Thread::Priority::high);

    const Shot shots[] = { { "editor-720x480.png", 720, 480, 1.0f },
                           { "editor-440x300.png", 440, 300, 1.0f },
                           { "editor-440x816.png", 440, 816, 1.0f },
                           { "editor-1392x300.png", 1392, 300, 1.0f },
                           { "editor-1392x836.png", 1392, 836, 1.0f },
                           { "editor-720x480@2x.png", 720, 480, 2.0f } };
    bool ok = true;
    for (const auto& shot : shots)
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (shot.scale);
        FirstPaintProbe probe;
        const double start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        const double constructed = juce::Time::getMillisecondCounterHiRes();
        auto* ours = dynamic_cast<Tarvex_mbcAudioProcessorEditor*> (editor.get());
        if (ours == nullptr)
        {
            std::printf ("the processor did not create the Halvorine MBC editor\n");
            return 1;
        }
        ours->getPanel().addAndMakeVisible (probe);
        probe.setBounds (0, 0, 4, 4);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        // The components are painted first; the spectrum is drawn beneath
        // them in the same frame, just before it goes to the screen.
        double drawn = 0.0;
        while ((probe.firstPaint.load() == 0.0 || drawn == 0.0) && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
        {
            pump (1);
            if (drawn == 0.0 && ours->getPanel().getFramesShown() > 0)
                drawn = juce::Time::getMillisecondCounterHiRes();
        }
        std::printf ("%s: editor construction to first painted frame %.1f ms (construction %.1f ms; the whole frame with "
                     "its spectrum %.1f ms)\n",
                     shot.name, probe.firstPaint.load() - start, constructed - start, drawn - start);

        editor->setSize (shot.width, shot.height);

        // Let the meters run for a while, measuring the message thread's CPU time.
        pump (500);
        const double cpu0 = threadCpuSeconds();
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        pump (2000);
        const double cpu = threadCpuSeconds() - cpu0;
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        std::printf ("%s: message thread CPU with audio running %.1f %% of one core\n", shot.name, 100.0 * cpu / wall);

        ok = save (grab (*editor, shot.scale), outDir.getChildFile (shot.name)) && ok;

        if (&shot == &shots[0] || &shot == &shots[1])
        {
            // The about panel, as a click on the logo opens it: default and smallest window.
            auto& panel = ours->getPanel();
            panel.getAboutPanel().open (panel, processor.getLatestVersion());
            pump (300);
            const auto size = juce::String (shot.width) + "x" + juce::String (shot.height) + ".png";
            ok = save (grab (*editor, shot.scale), outDir.getChildFile ("about-" + size)) && ok;
            panel.removeChildComponent (&panel.getAboutPanel());

            // The preset menu, and the card that asks for a name.
            if (auto* bar = ours->getPresetBar())
            {
                editor->toFront (true); // an open menu closes when the window has no focus
                pump (100);
                bar->showMenu();
                pump (400);
                ok = save (grab (*editor, shot.scale), outDir.getChildFile ("presets-menu-" + size)) && ok;
                juce::PopupMenu::dismissAllActiveMenus();
                pump (200);
                bar->menuItemChosen (PresetBar::saveAsId);
                bar->prompt.nameField.setText ("Mastering, warm", false);
                pump (300);
                ok = save (grab (*editor, shot.scale), outDir.getChildFile ("preset-save-" + size)) && ok;
                bar->prompt.close();
                pump (50);
            }
        }

        if (&shot == &shots[0])
        {
            // The sidechain switch on with no key bus: the window says the bands hear silence.
            processor.setUseSidechain (true);
            pump (500);
            ok = save (grab (*editor, shot.scale), outDir.getChildFile ("sidechain-no-key-720x480.png")) && ok;
            processor.setUseSidechain (false);
            pump (300);
        }

        ours->getPanel().removeChildComponent (&probe);
        editor.reset();
        pump (50);
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

    // Idle: window open, no audio.
    feeder.stopThread (2000);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pump (1000);
        const double cpu0 = threadCpuSeconds();
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        pump (2000);
        std::printf ("idle (window open, no audio): message thread CPU %.1f %% of one core\n",
                     100.0 * (threadCpuSeconds() - cpu0) / ((juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0));
    }
    processor.releaseResources();
    dataHome.getFile().deleteRecursively();
    return ok ? 0 : 1;
}
