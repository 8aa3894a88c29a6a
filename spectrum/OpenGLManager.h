// Owner of the editor's OpenGL context and its renderer: keeps the OpenGL
// pictures (OpenGLDynamicImage). On the render thread a picture with a place
// in the window is rendered there in every frame that reaches the screen,
// beneath the components; one without is given a square power-of-two frame
// buffer and rendered into it before the frame when it changed. Frame
// buffers are released when the context closes. The image list changes only
// on the message thread while no native context exists.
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
    // After the components are painted, before their picture is drawn over
    // the window, in frames that reach the screen only; the window's back
    // buffer bound.
    virtual void renderBeneathComponents();

    // Frames begun and frames that reached the screen so far (for measurements).
    int getFramesRendered() const { return framesRendered.load(); }
    int getFramesShown() const { return framesShown.load(); }

    // Whether the context's renderer rasterises on the CPU (Mesa's llvmpipe,
    // a virtual machine or remote session without a GPU): every frame then
    // costs the CPU several milliseconds. False until a context exists.
    bool rendersInSoftware() const { return softwareRenderer.load(); }
    static bool isSoftwareRendererName (const juce::String& glRenderer);

    // Smallest power of two from 64 up that holds both sides.
    static int textureSide (int width, int height);

private:
    friend class OpenGLDynamicImage;

    juce::OpenGLContext context;
    juce::Array<OpenGLDynamicImage*> images;
    bool findPlace (OpenGLDynamicImage&);

    std::atomic<int> framesRendered { 0 }, framesShown { 0 };
    std::atomic<bool> softwareRenderer { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLManager)
};
