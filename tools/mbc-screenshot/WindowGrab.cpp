// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Opens its own connection to the default X display on each call, apart from JUCE's, and closes it
// before returning. It returns false when the display can't be opened, the window's attributes
// can't be read or XGetImage fails, and then width, height and pixels are left as they were.
bool grabXWindow (unsigned long window, int& width, int& height, std::vector<std::uint32_t>& pixels)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XWindowAttributes attributes {};
    XImage* image = nullptr;
    if (XGetWindowAttributes (display, (Window) window, &attributes) != 0)
        image = XGetImage (display, (Window) window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                           AllPlanes, ZPixmap);
    if (image != nullptr)
    {
        width = attributes.width;
        height = attributes.height;
        pixels.resize ((size_t) width * (size_t) height);
        // The low 24 bits of each X pixel are kept as RGB and the alpha is forced opaque, e.g.
        // 0x00336699 becomes 0xff336699.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u | (std::uint32_t) (XGetPixel (image, x, y) & 0xffffffu);
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return image != nullptr;
}
