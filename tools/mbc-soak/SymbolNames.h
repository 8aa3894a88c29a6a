// Names the function around an address of a loaded object from the object's
// own symbol table (the plug-in exports almost nothing, so dladdr cannot).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Demangled name, or "" when the object has no symbol there. Not for audio threads.
std::string functionNameAt (const void* address);
