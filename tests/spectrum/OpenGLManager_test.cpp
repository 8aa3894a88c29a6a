// The OpenGL manager on a real context (Mesa under Xvfb).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/OpenGLDynamicImage.h"
#include "spectrum/OpenGLManager.h"

#include "GuiTestSupport.h"

#include <atomic>

using namespace juce::gl;

namespace
{
// The probe counts context creation, closing and renders. Each render captures the viewport, the
// scissor box, whether scissoring is on and the image width. Tests can then check from the message
// thread what the manager set up before calling render.
struct ProbeImage : OpenGLDynamicImage
{
    void contextCreated() override { ++created; }
    void contextClosing() override { ++closing; }
    void render() override
    {
        // The GL state is read before drawing, so it shows what the manager set rather than what
        // the probe changed.
        glGetIntegerv (GL_VIEWPORT, viewport);
        glGetIntegerv (GL_SCISSOR_BOX, scissor);
        scissorOn = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;
        // The width of the current image is the texture side chosen for the probe's size.
        side = getImage().getWidth();
        glClearColor (1.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        ++renders;
    }
    std::atomic<int> created { 0 }, closing { 0 }, renders { 0 }, side { 0 };
    GLint viewport[4] {}, scissor[4] {};
    bool scissorOn = false;
};

// The host is both the component that owns the context and the manager. Its child gives images a
// component beneath the manager to register from.
struct GLHost : juce::Component, OpenGLManager
{
    juce::Component child;
    GLHost() { addAndMakeVisible (child); }
    void resized() override { child.setBounds (getLocalBounds()); }
};

template <typename Condition>
bool waitFor (Condition condition, int ms = 5000)
{
    // The condition is checked once more after the loop, so a condition that turns true at the
    // timeout still counts as met.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        mbctest::pumpMessages (5);
    return condition();
}
} // namespace

// Cases show the side as the smallest power of two at least as large as both width and height,
// never below 64. So 544x248 gives 1024, 65x10 gives 128, 10x4096 gives 4096, and 0x0 or a
// negative width gives 64.
TEST (OpenGLManager, TextureSideIsTheSmallestPowerOfTwoFrom64)
{
    struct Case { int w, h, side; };
    const Case cases[] = { { 544, 248, 1024 }, { 200, 60, 256 }, { 64, 64, 64 }, { 65, 10, 128 },
                           { 1100, 248, 2048 }, { 0, 0, 64 }, { -5, 3, 64 }, { 10, 4096, 4096 } };
    for (const auto& c : cases)
        EXPECT_EQ (OpenGLManager::textureSide (c.w, c.h), c.side) << c.w << "x" << c.h;
}

// Names count as software when they name llvmpipe, softpipe, SWR, the Apple or GDI software
// renderers, or zink over llvmpipe. Hardware names, virgl over hardware and the empty name do not
// count.
TEST (OpenGLManager, SoftwareRenderersAreKnownByName)
{
    struct Case { const char* renderer; bool software; };
    const Case cases[] = { { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
                           { "softpipe", true },
                           { "SWR (LLVM 11.0.1, 256 bits)", true },
                           { "zink (llvmpipe (LLVM 15.0.6, 256 bits))", true },
                           { "Apple Software Renderer", true },
                           { "GDI Generic", true },
                           { "AMD Radeon RX 6700 XT (navi22, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
                           { "NVIDIA GeForce RTX 3060/PCIe/SSE2", false },
                           { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
                           { "virgl (Mesa Intel(R) UHD Graphics 620 (KBL GT2))", false },
                           { "", false } };
    for (const auto& c : cases)
        EXPECT_EQ (OpenGLManager::isSoftwareRendererName (c.renderer), c.software) << c.renderer;
}

TEST (OpenGLManager, ImageLifeFollowsTheContext)
{
    GLHost host;
    host.setBounds (0, 0, 320, 240);
    ProbeImage probe;
    // Before any context exists, the image is 64 wide and marked dirty.
    EXPECT_EQ (probe.getImage().getWidth(), 64);
    EXPECT_TRUE (probe.dirty);
    ASSERT_TRUE (probe.registerWithManagerAbove (host.child));
    EXPECT_EQ (probe.getManager(), static_cast<OpenGLManager*> (&host));
    // A 544x248 area needs a texture side of 1024.
    probe.setSize (544, 248);

    host.attachContext (host);
    host.addToDesktop (mbctest::testWindowStyle);
    host.setVisible (true);

    ASSERT_TRUE (waitFor ([&] { return probe.renders.load() >= 1; })) << "no OpenGL frame rendered";
    EXPECT_TRUE (host.rendersInSoftware()) << "Mesa's llvmpipe under Xvfb";
    EXPECT_EQ (probe.created.load(), 1);
    EXPECT_EQ (probe.side.load(), 1024);
    EXPECT_TRUE (probe.scissorOn);
    EXPECT_EQ (probe.viewport[0], 0);
    // The viewport's y is 1024 - 248 = 776. GL's origin is at the bottom, so the 544x248 area sits
    // at the top of the 1024 texture.
    EXPECT_EQ (probe.viewport[1], 1024 - 248);
    EXPECT_EQ (probe.viewport[2], 544);
    EXPECT_EQ (probe.viewport[3], 248);
    EXPECT_EQ (probe.scissor[1], 1024 - 248);
    EXPECT_FALSE (probe.dirty);
    EXPECT_NE (juce::OpenGLImageType::getFrameBufferFrom (probe.getImage()), nullptr);

    // Not dirty: further frames leave it alone.
    const int rendered = probe.renders.load();
    for (int i = 0; i < 5; ++i)
    {
        host.getContext().triggerRepaint();
        mbctest::pumpMessages (20);
    }
    EXPECT_EQ (probe.renders.load(), rendered);

    // Same side: same frame buffer, rendered again.
    const auto* fbo = juce::OpenGLImageType::getFrameBufferFrom (probe.getImage());
    // A width of 600 still needs side 1024, so the frame buffer is kept but the new size is drawn.
    probe.setSize (600, 248);
    host.getContext().triggerRepaint();
    ASSERT_TRUE (waitFor ([&] { return probe.renders.load() > rendered; }));
    EXPECT_EQ (juce::OpenGLImageType::getFrameBufferFrom (probe.getImage()), fbo);
    EXPECT_EQ (probe.side.load(), 1024);

    // A width of 1100 needs side 2048, so the image grows.
    probe.setSize (1100, 248);
    host.getContext().triggerRepaint();
    ASSERT_TRUE (waitFor ([&] { return probe.side.load() == 2048; }));
    EXPECT_EQ (probe.getImage().getWidth(), 2048);

    host.detachContext();
    // Detaching calls contextClosing once and drops back to a 64-wide image with no frame buffer.
    EXPECT_EQ (probe.closing.load(), 1);
    EXPECT_EQ (probe.getImage().getWidth(), 64);
    EXPECT_EQ (juce::OpenGLImageType::getFrameBufferFrom (probe.getImage()), nullptr);

    // Reattaching creates everything afresh.
    host.attachContext (host);
    // Reattaching calls contextCreated again and regrows the image to 2048 from the size the probe
    // kept.
    ASSERT_TRUE (waitFor ([&] { return probe.created.load() == 2 && probe.side.load() == 2048; }));
    host.detachContext();
    host.removeFromDesktop();
}

TEST (OpenGLManager, DestroyedImagesLeaveTheList)
{
    GLHost host;
    auto a = std::make_unique<ProbeImage>();
    ProbeImage b;
    ASSERT_TRUE (a->registerWithManagerAbove (host.child));
    ASSERT_TRUE (b.registerWithManagerAbove (host.child));
    EXPECT_EQ (host.getImages().size(), 2);
    // Destroying an image removes it from its manager's list while the other image stays.
    a.reset();
    ASSERT_EQ (host.getImages().size(), 1);
    EXPECT_EQ (host.getImages()[0], &b);

    juce::Component orphan;
    ProbeImage c;
    // A component with no manager above it refuses registration and leaves the manager null.
    EXPECT_FALSE (c.registerWithManagerAbove (orphan));
    EXPECT_EQ (c.getManager(), nullptr);
}
