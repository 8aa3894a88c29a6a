// An OpenGL picture rendered by the OpenGLManager: straight into the window
// at its place, or into the top-left width x height region of a square
// frame-buffer image for a component to paint. Subclasses set dirty (message
// thread) when their picture changes; render runs on the render thread.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_opengl/juce_opengl.h>

class OpenGLManager;

class OpenGLDynamicImage
{
public:
    OpenGLDynamicImage();
    virtual ~OpenGLDynamicImage();

    // Render thread, context current.
    virtual void contextCreated() {}
    virtual void contextClosing() {}
    virtual void render() = 0;

    // Render thread, while the message manager is locked (every frame that
    // paints components): where the window shows the picture, in the
    // attached component's coordinates; render() then draws every pixel of
    // it. Empty (the default) when a component paints the picture instead.
    virtual juce::Rectangle<int> getPlaceInWindow (const juce::Component& /*attached*/) const { return {}; }

    // Marks the picture dirty when the size changes.
    void setSize (int newWidth, int newHeight);
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const juce::Image& getImage() const { return image; }
    OpenGLManager* getManager() const { return manager; }

    // Registers with the first OpenGLManager among the parents of component
    // (message thread, before the manager's context is created). False if none.
    bool registerWithManagerAbove (juce::Component& component);

    bool dirty = true;

protected:
    OpenGLManager* manager = nullptr;
    juce::OpenGLContext* context = nullptr;
    int width = 64, height = 64;
    juce::Image image;
    juce::Rectangle<int> placeInWindow; // render thread: the last place found

private:
    friend class OpenGLManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLDynamicImage)
};
