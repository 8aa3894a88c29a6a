// Memory through an object's allocator triple (null hooks: malloc/free).
// Internal to the engine; never called from a process slot.
#pragma once

#include "mbc_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mbc
{

inline MbcAllocator copyAllocator (const MbcAllocator* allocator)
{
    MbcAllocator a {};
    if (allocator != nullptr)
        a = *allocator;
    return a;
}

inline void* allocateBytes (const MbcAllocator& a, size_t bytes)
{
    return a.allocate != nullptr ? a.allocate (a.userData, bytes) : std::malloc (bytes);
}

inline void releaseBlock (const MbcAllocator& a, void* block)
{
    if (block == nullptr)
        return;
    if (a.release != nullptr)
        a.release (a.userData, block);
    else
        std::free (block);
}

// `count` zero-filled elements of T, or null when the size overflows or memory is out.
template <typename T>
T* allocateZeroed (const MbcAllocator& a, int64_t count)
{
    if (count < 0 || static_cast<uint64_t> (count) > SIZE_MAX / sizeof (T))
        return nullptr;
    const size_t bytes = static_cast<size_t> (count) * sizeof (T);
    void* block = allocateBytes (a, bytes > 0 ? bytes : 1);
    if (block != nullptr)
        std::memset (block, 0, bytes);
    return static_cast<T*> (block);
}

// Growth without a reallocation hook: allocate the new size, copy the first
// `keep` elements, zero the rest, release the old block. Null on failure, and
// the old block is then still owned by the caller.
template <typename T>
T* growCopy (const MbcAllocator& a, T* old, int64_t keep, int64_t newCount)
{
    T* grown = allocateZeroed<T> (a, newCount);
    if (grown == nullptr)
        return nullptr;
    if (old != nullptr && keep > 0)
        std::memcpy (static_cast<void*> (grown), static_cast<const void*> (old), static_cast<size_t> (keep) * sizeof (T));
    releaseBlock (a, old);
    return grown;
}

// Creates the object block of kind T: zero-filled, allocator copied in.
template <typename T>
T* createObject (const MbcAllocator* allocator)
{
    const MbcAllocator a = copyAllocator (allocator);
    T* object = allocateZeroed<T> (a, 1);
    if (object != nullptr)
        object->allocator = a;
    return object;
}

template <typename T>
void destroyObject (T* object)
{
    const MbcAllocator a = object->allocator;
    releaseBlock (a, object);
}

} // namespace mbc
