// Counts heap allocations, frees and mutex locks made on audio threads. An
// audio thread marks its work with a Scope; in a build that replaces the
// allocator (MBC_SOAK_COUNT_CALLS), malloc, operator new, free and
// pthread_mutex_lock count while a Scope is open on the calling thread, each
// put down to the plug-in when its call stack passes through the plug-in's
// loaded code, else to the host (JUCE's VST3 and LV2 hosting in this
// program). The first offending call of each kind keeps its stack.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace AudioThreadGuard
{
// What the audio thread is doing: processing a block, or setting parameters
// as a host's automation does (JUCE's parameter class locks its listener list
// there, on any thread).
enum class Work { processing, automation };
enum class Code { plugin, host };

struct Scope
{
    explicit Scope (Work);
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

// Marks the loaded objects whose file name contains `fragment` as the
// plug-in's code. Until called, everything counts as the plug-in's (the
// processor linked into this program). Message thread, before audio starts.
void setPluginModules (const char* fragment);

// False in a build that cannot replace the allocator (sanitizers).
bool counts();
long allocations (Work, Code);
long locks (Work, Code);

// Writes the stack of the first allocation and of the first lock the plug-in
// made while processing, if any, to standard error.
void printFirstOffences();

// The plug-in's calls while processing, by where they were made: the
// product's own code (any of its functions on the stack) or only JUCE's
// plug-in wrapper and parameter classes. Message thread, audio stopped.
struct PluginCalls
{
    long productAllocations = 0, productLocks = 0, juceAllocations = 0, juceLocks = 0;
    std::vector<std::string> sites;
};
PluginCalls pluginCalls();
} // namespace AudioThreadGuard
