// Counts the engine library's calls into the C allocator: the test links with
// -Wl,--wrap=malloc (etc.), so direct calls from static code land here.
#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
void __real_free (void*);
}

namespace
{
std::atomic<int64_t> calls { 0 };
}

int64_t mallocFamilyCalls() { return calls.load(); }

extern "C" {
void* __wrap_malloc (size_t n)
{
    ++calls;
    return __real_malloc (n);
}
void* __wrap_calloc (size_t n, size_t s)
{
    ++calls;
    return __real_calloc (n, s);
}
void* __wrap_realloc (void* p, size_t n)
{
    ++calls;
    return __real_realloc (p, n);
}
void __wrap_free (void* p)
{
    if (p != nullptr)
        ++calls;
    __real_free (p);
}
}
