// A desktop window with an OpenGL context for tests that run code on the
// render thread and read back what it drew (under Xvfb: Mesa llvmpipe).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_opengl/juce_opengl.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <vector>

namespace juce
{
    // JUCE's own message pump (juce_events); runDispatchLoopUntil needs modal loops.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace mbctest
{
    // Mesa's driver keeps a few blocks until the process ends and is unloaded
    // when the last context goes, which leaves those blocks without a name to
    // suppress them by (tests/lsan.supp); keeping it loaded gives them one.
    inline void keepGLDriverLoaded()
    {
        dlopen ("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    }

    // Keeps JUCE's GUI side alive for a whole test process. JUCE sets up Xlib
    // threading and its X error handlers only for a standalone application
    // (a plug-in's host does that); a test process is one, so it says so.
    struct GuiTest : ::testing::Test
    {
        static void SetUpTestSuite()
        {
            if (juce::JUCEApplicationBase::createInstance == nullptr)
                juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            keepGLDriverLoaded();
        }
        static void TearDownTestSuite() { gui.reset(); }
        static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    // Runs the message loop until done() or the timeout; true when done.
    inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }

    class GLTestContext
    {
    public:
        explicit GLTestContext (int width = 256, int height = 256)
        {
            window.setSize (width, height);
            window.setOpaque (true);
            window.addToDesktop (0);
            window.setVisible (true);
            context.setComponentPaintingEnabled (false);
            context.attachTo (window);
        }

        ~GLTestContext()
        {
            context.detach();
            window.removeFromDesktop();
        }

        // Runs fn on the render thread with the context current; false when
        // the context did not come up in time.
        bool run (std::function<void (juce::OpenGLContext&)> fn, int timeoutMs = 20000)
        {
            auto done = std::make_shared<std::atomic<bool>> (false);
            context.executeOnGLThread ([fn = std::move (fn), done] (juce::OpenGLContext& c) {
                fn (c);
                done->store (true);
            }, false);
            return pumpUntil ([done] { return done->load(); }, timeoutMs);
        }

        juce::OpenGLContext context;
        juce::Component window;
    };

    // RGBA pixels of an off-screen frame buffer, row 0 at the top.
    struct Pixels
    {
        int width = 0, height = 0;
        std::vector<juce::uint8> rgba;

        const juce::uint8* at (int x, int y) const { return rgba.data() + 4 * ((size_t) y * (size_t) width + (size_t) x); }
        float channel (int x, int y, int c) const { return at (x, y)[c] / 255.0f; }
    };

    // Render thread: the w x h pixels at (x, y) of the current target, row 0 at the top.
    inline Pixels readPixels (int x, int y, int w, int h)
    {
        using namespace juce::gl;
        std::vector<juce::uint8> bottomUp ((size_t) (w * h * 4));
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());

        Pixels p;
        p.width = w;
        p.height = h;
        p.rgba.resize (bottomUp.size());
        for (int row = 0; row < h; ++row)
            std::copy_n (bottomUp.begin() + (h - 1 - row) * w * 4, w * 4, p.rgba.begin() + row * w * 4);
        return p;
    }

    // Render thread: draws into a fresh w x h frame buffer cleared to the given
    // colour and reads it back.
    inline Pixels drawOffscreen (juce::OpenGLContext& context, int w, int h, juce::Colour clear,
                                 const std::function<void()>& draw)
    {
        using namespace juce::gl;
        juce::OpenGLFrameBuffer frame;
        if (! frame.initialise (context, w, h))
            return {};

        frame.makeCurrentRenderingTarget();
        glViewport (0, 0, w, h);
        glClearColor (clear.getFloatRed(), clear.getFloatGreen(), clear.getFloatBlue(), clear.getFloatAlpha());
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();

        auto p = readPixels (0, 0, w, h);
        frame.releaseAsRenderingTarget();
        frame.release();
        return p;
    }
}
