// Owner of the editor's OpenGL context and its renderer: keeps the off-screen
// pictures (OpenGLDynamicImage) and, on the render thread, gives each a square
// power-of-two frame buffer, renders the dirty ones before every frame and
// releases them when the context closes. The image list changes only on the
// message thread while no native context exists.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>

class OpenGLDynamicImage;

class OpenGLManager : public juce::OpenGLRenderer
{
public:
    OpenGLManager();
    ~OpenGLManager() override;

    // Message thread: the owning component calls attach at the end of its
    // constructor and detach in its destructor, before its children go.
    void attachContext (juce::Component& target);
    void detachContext();

    juce::OpenGLContext& getContext() { return context; }
    const juce::Array<OpenGLDynamicImage*>& getImages() const { return images; }

    // Render thread.
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Frames rendered so far (for measurements).
    int getFramesRendered() const { return framesRendered.load(); }

    // Smallest power of two from 64 up that holds both sides.
    static int textureSide (int width, int height);

    // Render thread: whether pictures with a place in the window are copied
    // there every frame, beneath the components (the context can copy
    // between frame buffers). Their components then leave the place clear.
    bool placesPicturesInWindow() const { return canPlacePictures; }

private:
    friend class OpenGLDynamicImage;

    juce::OpenGLContext context;
    juce::Array<OpenGLDynamicImage*> images;
    std::atomic<int> framesRendered { 0 };
    bool canPlacePictures = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLManager)
};
