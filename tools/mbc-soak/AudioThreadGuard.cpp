// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioThreadGuard.h"

#include "SymbolNames.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace
{
// Depth of nested Scopes on this thread. Calls count only while it is above zero, so an inner
// Scope closing leaves the outer one still counting.
thread_local int openScopes = 0;
// First index of the counters: 0 for processing and 1 for automation, in Work's order.
thread_local int work = 0;
thread_local bool noting = false; // a note in progress: its own calls do not count

// Indexed [work][code], each 0 or 1 in the enums' order, so [0][0] is the plug-in's own calls
// while processing.
std::atomic<long> allocationCount[2][2] {}, lockCount[2][2] {};

struct Range { uintptr_t begin, end; };
// Up to 64 loadable segments of the plug-in's modules; any further segments are dropped.
Range pluginRanges[64];
int pluginRangeCount = -1; // -1: all code is the plug-in's
// The dynamic loader's segments, up to 8. A call made directly from these is counted as the
// host's.
Range loaderRanges[8];
int loaderRangeCount = 0;

// Ranges are half-open, with begin included and end excluded. The scan is linear and runs on every
// counted call.
bool within (const Range* ranges, int count, void* address)
{
    for (int r = 0; r < count; ++r)
        if ((uintptr_t) address >= ranges[r].begin && (uintptr_t) address < ranges[r].end)
            return true;
    return false;
}

// The stack of the first offence of one kind. taken is claimed once by exchange, so only the first
// thread to claim it writes frames and count.
struct Offence
{
    std::atomic<bool> taken { false };
    void* frames[48];
    int count = 0;
};
Offence firstAllocation, firstLock;

// The innermost frame inside the plug-in's code; null when there is none.
// The dynamic loader's own calls (a loaded module's thread-local storage is
// set up on a thread's first use) are not the plug-in's.
void* pluginFrame (void* const* frames, int n)
{
    // Only frame 2, the replaced function's direct caller, is checked against the loader. When the
    // loader made the call, nothing is the plug-in's, even with plug-in code further out on the
    // stack.
    if (n > 2 && within (loaderRanges, loaderRangeCount, frames[2]))
        return nullptr;
    for (int i = 2; i < n; ++i) // past note() and the replaced function
        if (pluginRangeCount < 0 || within (pluginRanges, pluginRangeCount, frames[i]))
            return frames[i];
    return nullptr;
}

// Where in the plug-in the counted calls come from: (kind, innermost plug-in frame) -> count.
struct Site
{
    std::atomic<uintptr_t> address { 0 };
    std::atomic<int> kind { 0 };
    std::atomic<long> count { 0 };
    void* stack[16]; // the plug-in's frames of the first call, innermost first
    int depth = 0;
};
Site sites[64];

// Finds the slot for this (kind, frame) pair, or claims the first free one by a compare-exchange
// on address, so two threads never claim the same slot. The same frame seen with both kinds takes
// two slots. Once all 64 slots hold other sites, the call is not recorded here, although the
// totals in note() still count it.
void countSite (int kind, void* frame, void* const* frames, int n)
{
    for (auto& site : sites)
    {
        uintptr_t expected = 0;
        if (site.address.load() == (uintptr_t) frame && site.kind.load() == kind)
        {
            site.count.fetch_add (1);
            return;
        }
        if (site.address.compare_exchange_strong (expected, (uintptr_t) frame))
        {
            // Keeps up to 16 of the plug-in's frames from the first call, innermost first, and
            // skips frames of other modules in between.
            for (int i = 2; i < n && site.depth < 16; ++i)
                if (pluginRangeCount < 0 || within (pluginRanges, pluginRangeCount, frames[i]))
                    site.stack[site.depth++] = frames[i];
            site.kind = kind;
            site.count.fetch_add (1);
            return;
        }
    }
}

// Every replaced function calls this. It counts only while a Scope is open on this thread, and
// noting makes calls that arise during its own backtrace and bookkeeping return at once.
[[maybe_unused]] void note (std::atomic<long> (&counters)[2][2], Offence& first)
{
    if (openScopes == 0 || noting)
        return;
    noting = true;
    void* frames[48];
    const int n = backtrace (frames, 48);
    void* inside = pluginFrame (frames, n);
    // 0 is Code::plugin and 1 is Code::host: a call with no plug-in frame is the host's.
    const int code = inside != nullptr ? 0 : 1;
    // Sites are recorded only while processing, not during automation. Kind 1 (a lock) is chosen
    // by which Offence the caller passed.
    if (inside != nullptr && work == 0)
        countSite (&first == &firstLock ? 1 : 0, inside, frames, n);
    // Relaxed ordering is enough because each counter is a standalone total and no other data is
    // published through it.
    counters[work][code].fetch_add (1, std::memory_order_relaxed);
    if (work == 0 && code == 0 && ! first.taken.exchange (true))
    {
        // n is at most 48, the size of both arrays, since backtrace was asked for no more than
        // that.
        std::memcpy (first.frames, frames, sizeof (void*) * (size_t) n);
        first.count = n;
    }
    noting = false;
}

// backtrace() loads its unwinder on first use, allocating: do that up front.
[[maybe_unused]] const int warmed = [] { void* frames[4]; return backtrace (frames, 4); }();

// Does nothing unless an offence was taken. stderr is flushed first so its buffered text comes out
// before the frames, which backtrace_symbols_fd writes straight to the descriptor.
void printOffence (const Offence& o, const char* what)
{
    if (! o.taken.load() || o.count == 0)
        return;
    std::fprintf (stderr, "first %s by the plug-in on an audio thread, processing:\n", what);
    std::fflush (stderr);
    backtrace_symbols_fd (o.frames, o.count, STDERR_FILENO);
}
} // namespace

namespace AudioThreadGuard
{
// Sets work for the whole thread. A nested Scope with another Work overwrites it, and closing that
// Scope does not put the old value back.
Scope::Scope (Work w)
{
    ++openScopes;
    work = (int) w;
}
Scope::~Scope() { --openScopes; }
long allocations (Work w, Code c) { return allocationCount[(int) w][(int) c].load(); }
long locks (Work w, Code c) { return lockCount[(int) w][(int) c].load(); }

// Walks every loaded object with dl_iterate_phdr. It records each PT_LOAD segment of objects whose
// name contains fragment, and of objects whose name contains "/ld-linux". Setting both counts to 0
// first replaces earlier ranges and ends the count-everything default. Objects with no name are
// skipped.
void setPluginModules (const char* fragment)
{
    pluginRangeCount = 0;
    loaderRangeCount = 0;
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) -> int {
        if (info->dlpi_name == nullptr)
            return 0;
        const bool plugin = std::strstr (info->dlpi_name, static_cast<const char*> (data)) != nullptr;
        const bool loader = std::strstr (info->dlpi_name, "/ld-linux") != nullptr;
        for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD)
            {
                // Segment addresses are relative to the object's load base. E.g. base
                // 0x7f0000000000 with p_vaddr 0x1000 and p_memsz 0x500 gives [0x7f0000001000,
                // 0x7f0000001500).
                const auto begin = (uintptr_t) (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const Range range { begin, begin + info->dlpi_phdr[i].p_memsz };
                if (plugin && pluginRangeCount < 64)
                    pluginRanges[pluginRangeCount++] = range;
                if (loader && loaderRangeCount < 8)
                    loaderRanges[loaderRangeCount++] = range;
            }
        return 0;
    }, (void*) fragment);
}

void printFirstOffences()
{
    printOffence (firstAllocation, "allocation or free");
    printOffence (firstLock, "mutex lock");
}

// Names the stored frames of each claimed site and adds its count to the product's or the
// wrappers' totals, one text line per site. It reads the slots without synchronising with writers,
// hence the header's audio-stopped rule.
PluginCalls pluginCalls()
{
    PluginCalls calls;
    for (auto& site : sites)
    {
        if (site.address.load() == 0)
            continue;
        // The product's when any of its own functions is on the stack; else
        // the wrappers' (JUCE's plug-in wrappers and parameter classes, and
        // the CLAP wrapper built on them).
        std::string innermost, product;
        for (int i = 0; i < site.depth; ++i)
        {
            const auto name = functionNameAt (site.stack[i]);
            if (i == 0)
                innermost = name;
            // "std::" matches only at the start of a name, while the other markers match anywhere
            // in it. So a function whose name mentions juce:: anywhere, e.g. in a template
            // argument, counts as the wrappers'.
            if (product.empty() && ! name.empty() && name.find ("juce::") == std::string::npos
                && name.find ("Steinberg::") == std::string::npos && name.find ("std::") != 0
                && name.find ("ClapJuceWrapper") == std::string::npos && name.find ("clap::helpers::") == std::string::npos)
                product = name;
        }
        const bool lock = site.kind.load() == 1;
        // A site whose innermost frame has no name is put down to the product, since nothing shows
        // it belongs to the wrappers.
        const bool ours = ! product.empty() || innermost.empty();
        auto& total = lock ? (ours ? calls.productLocks : calls.juceLocks) : (ours ? calls.productAllocations : calls.juceAllocations);
        total += site.count.load();
        // E.g. "3 allocations or frees in f from g" for the product, or "... in f (JUCE)" for the
        // wrappers.
        calls.sites.push_back (std::to_string (site.count.load()) + (lock ? " mutex locks" : " allocations or frees") + " in "
                               + (innermost.empty() ? "?" : innermost) + (ours && ! product.empty() ? " from " + product : "")
                               + (ours ? "" : " (JUCE)"));
    }
    return calls;
}

#if MBC_SOAK_COUNT_CALLS
bool counts() { return true; }
#else
bool counts() { return false; }
#endif
} // namespace AudioThreadGuard

#if MBC_SOAK_COUNT_CALLS
// Exported to loaded plug-ins through the link's dynamic list (exports.list).
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);
// glibc's own entry under its old versioned name (dlsym would take locks of its own).
extern "C" int realMutexLock (pthread_mutex_t*);
// Binds realMutexLock to glibc's versioned __pthread_mutex_lock, so the replacement
// pthread_mutex_lock below reaches the real lock without calling itself.
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
inline void noteAllocation() { note (allocationCount, firstAllocation); }
} // namespace

// Each replacement notes the call, then forwards to glibc's __libc_ entry points, which are not
// replaced and so do not recurse into these.
extern "C" void* malloc (size_t n) { noteAllocation(); return __libc_malloc (n); }
extern "C" void* calloc (size_t a, size_t b) { noteAllocation(); return __libc_calloc (a, b); }
extern "C" void* realloc (void* p, size_t n) { noteAllocation(); return __libc_realloc (p, n); }
extern "C" void free (void* p)
{
    // free(nullptr) does nothing and is not counted.
    if (p != nullptr)
        noteAllocation();
    __libc_free (p);
}
extern "C" void* memalign (size_t align, size_t n) { noteAllocation(); return __libc_memalign (align, n); }
extern "C" void* aligned_alloc (size_t align, size_t n) { noteAllocation(); return __libc_memalign (align, n); }
// A null result from memalign is reported as ENOMEM, with *out left null.
extern "C" int posix_memalign (void** out, size_t align, size_t n)
{
    noteAllocation();
    *out = __libc_memalign (align, n);
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    note (lockCount, firstLock);
    return realMutexLock (m);
}

// new[] forwards here, so each array allocation is counted once. A request for 0 bytes asks for 1,
// so every call gets its own pointer.
void* operator new (size_t n)
{
    noteAllocation();
    if (void* p = __libc_malloc (n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (n ? n : 1); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (n ? n : 1); }
// Every delete goes through the replaced free, so each one counts as a free unless the pointer is
// null.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
#endif
