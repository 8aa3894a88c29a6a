// A bare X server (Xvfb without a window manager) lacks the window-manager
// atoms that JUCE looks up without creating them, and JUCE then sends atom 0
// to the server, which kills the process. Interning them first makes headless
// test and tool windows work. The connection stays open: a bare server
// forgets its atoms when its last client leaves. Does nothing without a display.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace mbc
{
// Xlib's own locking, as a plug-in host sets it up before any other X call:
// JUCE's OpenGL render thread uses the same display as the message thread,
// and JUCE turns the locking on itself only in a standalone application.
inline void initXlibThreads()
{
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
        if (auto initThreads = reinterpret_cast<int (*)()> (dlsym (x11, "XInitThreads")))
            initThreads();
}

inline void internWindowManagerAtoms()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    static void* display = nullptr;
    if (display == nullptr && openDisplay != nullptr && internAtom != nullptr)
    {
        if ((display = openDisplay (nullptr)) != nullptr)
        {
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL" })
                internAtom (display, name, 0);
        }
    }
}
} // namespace mbc
