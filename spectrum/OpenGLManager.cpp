// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/OpenGLManager.h"

#include "spectrum/OpenGLDynamicImage.h"

using namespace juce::gl;

namespace juce
{
    // In the patched OpenGL context: called in each frame that reaches the
    // screen, beneath the components (see cmake/MbcJucePatches.cmake).
    extern void (*renderBeneathComponents) (OpenGLRenderer&);
}

namespace
{
void renderBeneathComponentsOf (juce::OpenGLRenderer& renderer)
{
    if (auto* manager = dynamic_cast<OpenGLManager*> (&renderer))
        manager->renderBeneathComponents();
}

// Set at load, before any context or render thread exists.
[[maybe_unused]] const bool beneathComponentsHooked = (juce::renderBeneathComponents = renderBeneathComponentsOf, true);

// Needs the context current on this thread (render thread).
juce::Image makeFrameBufferImage (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true, juce::OpenGLImageType());
    // A component that paints the picture paints it texel for pixel: nearest
    // sampling gives the same pixels as linear for less work.
    if (auto* fbo = juce::OpenGLImageType::getFrameBufferFrom (image))
    {
        glBindTexture (GL_TEXTURE_2D, fbo->getTextureID());
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    return image;
}

bool isSquareOf (const juce::Image& image, int side)
{
    return image.isValid() && image.getWidth() == side && image.getHeight() == side;
}
} // namespace

OpenGLManager::OpenGLManager() = default;

OpenGLManager::~OpenGLManager()
{
    context.detach();
}

int OpenGLManager::textureSide (int width, int height)
{
    const int needed = juce::jmax (width, height);
    int side = 64;
    while (side < needed && side < (1 << 30))
        side *= 2;
    return side;
}

bool OpenGLManager::isSoftwareRendererName (const juce::String& glRenderer)
{
    // Mesa's llvmpipe, softpipe and swrast, OpenSWR, Apple's and Microsoft's
    // software renderers.
    for (const char* name : { "llvmpipe", "softpipe", "swrast", "SWR", "Software", "GDI Generic" })
        if (glRenderer.containsIgnoreCase (name))
            return true;
    return false;
}

void OpenGLManager::attachContext (juce::Component& target)
{
    context.setRenderer (this);
    context.attachTo (target);
}

void OpenGLManager::detachContext()
{
    context.detach();
}

void OpenGLManager::newOpenGLContextCreated()
{
#if defined(GL_DEBUG_SOURCE_API)
    if (glDebugMessageControl != nullptr)
        glDebugMessageControl (GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
#endif
    context.setSwapInterval (1);
    const auto* renderer = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    softwareRenderer = isSoftwareRendererName (renderer != nullptr ? juce::String (renderer) : juce::String());

    for (auto* img : images)
    {
        img->context = &context;
        img->placeInWindow = {};
        img->contextCreated();
        img->dirty = true;
    }
}

bool OpenGLManager::findPlace (OpenGLDynamicImage& img)
{
    // The place is read from the components while the message manager is
    // locked; a frame without the lock uses the last place found.
    auto* attached = context.getTargetComponent();
    if (attached != nullptr && juce::MessageManager::existsAndIsLockedByCurrentThread())
        img.placeInWindow = img.getPlaceInWindow (*attached);
    return ! img.placeInWindow.isEmpty();
}

void OpenGLManager::renderOpenGL()
{
    ++framesRendered;
    GLint viewport[4] = {};
    glGetIntegerv (GL_VIEWPORT, viewport);

    // Pictures without a place in the window: into their frame buffers when
    // they change, for the components that paint them.
    for (auto* img : images)
    {
        if (! img->dirty || findPlace (*img))
            continue;
        img->dirty = false;

        const int w = img->width, h = img->height;
        const int side = textureSide (w, h);
        if (! isSquareOf (img->image, side))
            img->image = makeFrameBufferImage (side);

        const auto fbo = juce::OpenGLImageType::getFrameBufferFrom (img->image);
        if (fbo == nullptr)
            continue;

        fbo->makeCurrentRenderingTarget();
        glViewport (0, side - h, w, h);
        glScissor (0, side - h, w, h);
        glEnable (GL_SCISSOR_TEST);
        img->render();
        glDisable (GL_SCISSOR_TEST);
        fbo->releaseAsRenderingTarget();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        // The component painting that follows expects its own viewport back.
        glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
    }
}

void OpenGLManager::renderBeneathComponents()
{
    // A picture with a place in the window is rendered straight into the
    // window's back buffer there, in every frame that reaches the screen (a
    // swap leaves that buffer undefined); the components are drawn over it
    // and leave its place clear. Frames that end up not shown cost nothing.
    ++framesShown;
    GLint viewport[4] = {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    const auto scale = (float) context.getRenderingScale();
    for (auto* img : images)
    {
        if (! findPlace (*img))
            continue;
        img->dirty = false;
        const auto place = img->placeInWindow;
        const int w = img->width, h = img->height;
        const int x = juce::roundToInt ((float) place.getX() * scale);
        const int y = viewport[3] - juce::roundToInt ((float) place.getY() * scale) - h;
        glViewport (x, y, w, h);
        glScissor (x, y, w, h);
        glEnable (GL_SCISSOR_TEST);
        img->render();
        glDisable (GL_SCISSOR_TEST);
        glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
    }
}

void OpenGLManager::openGLContextClosing()
{
    for (auto* img : images)
    {
        img->contextClosing();
        img->image = juce::Image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
        img->context = nullptr;
    }
}
