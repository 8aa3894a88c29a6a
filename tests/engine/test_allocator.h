// Allocator hooks for engine tests: counts every request and release, can
// refuse the Nth request, and knows which blocks are still live.
#pragma once

#include "mbc_engine.h"

#include <cstdint>
#include <new>
#include <set>

struct TestAllocator
{
    int64_t requests = 0;
    int64_t releases = 0;
    int64_t failAt = 0;          // 1-based request number to refuse; 0: never
    size_t largestAllowed = 1u << 30;
    std::set<void*> live;
    int64_t unknownReleases = 0; // releases of blocks this allocator never gave out

    MbcAllocator hooks()
    {
        MbcAllocator a;
        a.allocate = allocate;
        a.release = release;
        a.userData = this;
        return a;
    }

    static void* allocate (void* user, size_t bytes)
    {
        auto& self = *static_cast<TestAllocator*> (user);
        ++self.requests;
        if (self.requests == self.failAt || bytes > self.largestAllowed)
            return nullptr;
        // Poisoned so that code relying on zeroed memory it did not clear shows up.
        // operator new, not malloc: mallocFamilyCalls() then counts only the engine.
        auto* block = static_cast<unsigned char*> (::operator new (bytes));
        for (size_t i = 0; i < bytes; ++i)
            block[i] = 0xA5;
        self.live.insert (block);
        return block;
    }

    static void release (void* user, void* block)
    {
        auto& self = *static_cast<TestAllocator*> (user);
        ++self.releases;
        if (self.live.erase (block) == 0)
            ++self.unknownReleases;
        ::operator delete (block);
    }
};

// Calls to malloc, calloc, realloc and free made by the engine library (and
// any other statically linked code); counted through the linker's --wrap.
int64_t mallocFamilyCalls();
