// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/OpenGLDynamicImage.h"

#include "spectrum/OpenGLManager.h"

// A transparent 64 x 64 software image that matches the default width and height; the manager
// swaps in a frame-buffer image when it renders into one.
OpenGLDynamicImage::OpenGLDynamicImage()
    : image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType())
{
}

OpenGLDynamicImage::~OpenGLDynamicImage()
{
    // Unregisters so that the manager no longer visits a deleted picture.
    if (manager != nullptr)
        manager->images.removeFirstMatchingValue (this);
    image = {};
}

void OpenGLDynamicImage::setSize (int newWidth, int newHeight)
{
    // Only a real change marks the picture dirty, so repeated layouts at the same size cost no
    // re-render.
    if (newWidth != width || newHeight != height)
    {
        width = newWidth;
        height = newHeight;
        dirty = true;
    }
}

bool OpenGLDynamicImage::registerWithManagerAbove (juce::Component& component)
{
    // The search starts at the parent, so component itself is never taken, and the nearest manager
    // wins.
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (auto* found = dynamic_cast<OpenGLManager*> (c))
        {
            manager = found;
            found->images.add (this);
            return true;
        }
    }
    return false;
}
