// Reads back what an X window shows (OpenGL-drawn content included), as
// 0xAARRGGBB pixels with opaque alpha. Kept apart from JUCE: X11's headers
// define names that clash with JUCE's.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

bool grabXWindow (unsigned long window, int& width, int& height, std::vector<std::uint32_t>& pixels);
