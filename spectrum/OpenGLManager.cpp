// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/OpenGLManager.h"

#include "spectrum/OpenGLDynamicImage.h"

using namespace juce::gl;

namespace
{
// Needs the context current on this thread (render thread).
juce::Image makeFrameBufferImage (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true, juce::OpenGLImageType());
    // A panel that paints the picture (where the context cannot blit it into
    // the window) paints it texel for pixel: nearest sampling gives the same
    // pixels as linear for less work.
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
    canPlacePictures = glBlitFramebuffer != nullptr;

    for (auto* img : images)
    {
        img->context = &context;
        img->image = makeFrameBufferImage (textureSide (img->width, img->height));
        img->contextCreated();
        img->dirty = true;
    }
}

void OpenGLManager::renderOpenGL()
{
    ++framesRendered;
    GLint viewport[4] = {};
    glGetIntegerv (GL_VIEWPORT, viewport);

    for (auto* img : images)
    {
        if (! img->dirty)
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

    // A picture with a place in the window goes straight into the window's
    // back buffer, every frame (a swap leaves that buffer undefined): the
    // window's components are drawn over it and leave its place clear. It
    // used to be drawn into the components' picture and copied again with it.
    // The place is read from the components while the message manager is
    // locked; a frame without the lock uses the last place found.
    if (! canPlacePictures)
        return;
    auto* attached = context.getTargetComponent();
    const bool componentsLocked = attached != nullptr && juce::MessageManager::existsAndIsLockedByCurrentThread();
    const auto scale = (float) context.getRenderingScale();
    for (auto* img : images)
    {
        if (componentsLocked)
            img->placeInWindow = img->getPlaceInWindow (*attached);
        const auto* fbo = juce::OpenGLImageType::getFrameBufferFrom (img->image);
        const auto place = img->placeInWindow;
        if (fbo == nullptr || place.isEmpty())
            continue;
        const int w = img->width, h = img->height, side = img->image.getHeight();
        const int x = juce::roundToInt ((float) place.getX() * scale);
        const int y = viewport[3] - juce::roundToInt ((float) place.getY() * scale) - h;
        glBindFramebuffer (GL_READ_FRAMEBUFFER, fbo->getFrameBufferID());
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, context.getFrameBufferID());
        glBlitFramebuffer (0, side - h, w, side, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer (GL_FRAMEBUFFER, context.getFrameBufferID());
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
