// Spectrum display costs, printed as figures (never fails):
//  - the FFT analysis of one frame (two channels, 4096-point real FFT each),
//  - the drawer's render and the whole render-thread frame with the spectrum
//    view at the size it has in a 720 x 480 and a 1440 x 960 editor, while a
//    music-like signal is monitored. Run under Xvfb for llvmpipe figures:
//      xvfb-run -a build/release/bench/spectrum_bench
//  - the history fold (once per new spectrum) at both view sizes.
// Frames are timed on the render thread in wall time and in that thread's
// CPU time, from the frame's start to the end of the drawer's render (which
// comes after the components are painted). llvmpipe rasterises later and on
// threads of its own; to count all of the drawer's GPU work in its figures
// (on a busy machine the steadier ones), let it rasterise on the render
// thread and wait for it:
//      LP_NUM_THREADS=0 MBC_BENCH_FINISH=1 xvfb-run -a build/release/bench/spectrum_bench
#include "editor/Theme.h"
#include "spectrum/HistoryFold.h"
#include "spectrum/MBCSpectrumPanel.h"
#include "spectrum/OpenGLManager.h"
#include "tests/spectrum/SpectrumHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    void pump (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    // Chords with a little noise and a decaying kick: something with a spectrum like music.
    void fillMusicLike (mbctest::FakeParamManager& pm, int sampleRate, int offset)
    {
        std::mt19937 rng (1234u + (unsigned) offset);
        std::normal_distribution<float> noise (0.0f, 0.02f);
        pm.meterSampleRate = sampleRate;
        pm.history.clear();
        const double notes[] { 110.0, 220.0, 277.2, 329.6, 440.0, 659.3, 1318.5, 2637.0 };
        for (int c = 0; c < 2; ++c)
        {
            juce::Array<float> x;
            for (int n = 0; n < 4096; ++n)
            {
                const double t = (double) (n + offset) / sampleRate;
                double v = 0;
                for (size_t k = 0; k < std::size (notes); ++k)
                    v += 0.12 / (1.0 + (double) k * 0.5) * std::sin (2.0 * juce::MathConstants<double>::pi * notes[k] * t + c);
                v += 0.4 * std::exp (-std::fmod (t, 0.5) * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t);
                x.add ((float) v + noise (rng));
            }
            pm.history.add (x);
        }
    }

    // The test rig's spectrum view, timing its frames on the render thread.
    struct Host : mbctest::SpectrumHost
    {
        using SpectrumHost::SpectrumHost;
        ~Host() override { detachContext(); } // before the timing overrides go

        // Render thread, in this order: the start of a frame, the component
        // tree painted, then the spectrum rendered beneath it (frames that
        // reach the screen only).
        void renderOpenGL() override
        {
            frameStart = Clock::now();
            cpuStart = threadCpu();
            OpenGLManager::renderOpenGL();
        }

        void renderBeneathComponents() override
        {
            const auto drawerStart = Clock::now();
            const auto drawerCpuStart = threadCpu();
            OpenGLManager::renderBeneathComponents();
            static const bool finish = std::getenv ("MBC_BENCH_FINISH") != nullptr;
            if (finish)
                juce::gl::glFinish();
            if (frameStart.time_since_epoch().count() == 0)
                return;
            const auto end = Clock::now();
            const auto cpu = threadCpu();
            drawerSeconds += std::chrono::duration<double> (end - drawerStart).count(), ++drawerRenders;
            drawerCpu += cpu - drawerCpuStart;
            frameSeconds += std::chrono::duration<double> (end - frameStart).count(), ++frames;
            frameCpu += cpu - cpuStart;
        }

        static double threadCpu()
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
        }

        Clock::time_point frameStart {};
        double cpuStart = 0, frameCpu = 0, drawerCpu = 0;
        double frameSeconds = 0, drawerSeconds = 0;
        int frames = 0, drawerRenders = 0;
    };

    void benchAnalysis()
    {
        mbctest::FakeParamManager pm;
        fillMusicLike (pm, 48000, 0);
        MBCSpectrumDrawer drawer;
        drawer.setParamManager (&pm);
        const int runs = 2000;
        const auto start = Clock::now();
        for (int i = 0; i < runs; ++i)
            drawer.analyseSpectrum ((juce::uint32) i * 50u);
        const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count() / runs;
        std::printf ("FFT analysis per frame (2 channels, copy + window + 4096-point real FFT + 40-layer trails): %.1f us\n", us);

        // The history folded into one picture, once per new spectrum.
        std::array<const HistoryFold::Layer*, MBCSpectrumDrawer::numLayers> layers {};
        std::array<float, MBCSpectrumDrawer::numLayers> alphas {};
        for (int i = 0; i < MBCSpectrumDrawer::numLayers; ++i)
        {
            layers[(size_t) i] = &drawer.getLayer ((drawer.getNewestLayer() + i) % MBCSpectrumDrawer::numLayers);
            alphas[(size_t) i] = 1.0f - (float) i / MBCSpectrumDrawer::numLayers;
        }
        for (auto [w, h] : { std::pair { 494, 224 }, std::pair { 1094, 704 } })
        {
            HistoryFold fold;
            const int folds = 200;
            const auto t0 = Clock::now();
            for (int i = 0; i < folds; ++i)
                fold.fold (w, h, layers.data(), alphas.data(), MBCSpectrumDrawer::numLayers);
            std::printf ("history fold, view %dx%d: %.1f us\n", w, h,
                         std::chrono::duration<double, std::micro> (Clock::now() - t0).count() / folds);
        }
    }

    void benchRender (const char* name, juce::Rectangle<int> editor, juce::Rectangle<int> view)
    {
        mbctest::FakeParamManager pm;
        fillMusicLike (pm, 48000, 0);
        Host host (pm, editor, view);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        pump (1500); // context up, first picture

        // The first monitored frames compile the driver's shader variants: not counted.
        int offset = 0;
        auto play = [&] (int ms)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
            while (juce::Time::getMillisecondCounter() < end)
            {
                fillMusicLike (pm, 48000, offset += 2048);
                pm.broadcaster.sendActionMessage ("Monitoring");
                pump (47);
            }
        };
        play (1500);
        host.frameSeconds = host.drawerSeconds = host.frameCpu = host.drawerCpu = 0;
        host.frames = host.drawerRenders = 0;
        play (5000);
        std::printf ("%s editor, view %dx%d: drawer render %.2f ms (%d renders), render + component paint per frame %.2f ms (%d frames)\n",
                     name, view.getWidth(), view.getHeight(),
                     host.drawerRenders > 0 ? 1000.0 * host.drawerSeconds / host.drawerRenders : 0.0, host.drawerRenders,
                     host.frames > 0 ? 1000.0 * host.frameSeconds / host.frames : 0.0, host.frames);
        std::printf ("    render thread CPU: drawer %.2f ms, frame %.2f ms\n",
                     host.drawerRenders > 0 ? 1000.0 * host.drawerCpu / host.drawerRenders : 0.0,
                     host.frames > 0 ? 1000.0 * host.frameCpu / host.frames : 0.0);
    }
}

int main()
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    Theme::reload();

    benchAnalysis();
    // The view's place in the editor at these sizes (right column above the band controls).
    benchRender ("720x480", { 0, 0, 720, 480 }, { 210, 64, 494, 224 });
    benchRender ("1440x960", { 0, 0, 1440, 960 }, { 330, 64, 1094, 704 });
    return 0;
}
