// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MessageFifo.h"

#include <cstring>

MessageFifo::MessageFifo (int bytes) : buffer ((size_t) bytes), capacity (bytes)
{
    // A multiple of 4 keeps every position 4-aligned, so below the end there is always room for a
    // 4-byte length or wrap marker.
    jassert (bytes > 0 && bytes % 4 == 0);
}

bool MessageFifo::push (const void* payload, int length) noexcept
{
    auto* space = reserve (length);
    if (space == nullptr)
        return false;
    if (length > 0)
        std::memcpy (space, payload, (size_t) length);
    commit();
    return true;
}

uint8_t* MessageFifo::reserve (int length) noexcept
{
    if (length < 0)
        return nullptr;
    // Four bytes of length plus the payload padded to a multiple of 4: a 5-byte message takes 12.
    const int step = stepFor (length);
    int w = writePos.load (std::memory_order_relaxed);
    const int r = readPos.load (std::memory_order_acquire);

    if (w >= r)
    {
        // Reaching the very end counts as not fitting: a header never straddles it.
        if (w + step >= capacity)
        {
            // The write position must stay strictly below the read position, since equal positions
            // mean empty; e.g. capacity 64, w 56, r 20, step 12 wraps, leaving the marker at 56
            // and the message at 0.
            if (step >= r)
                return nullptr;
            const uint32_t marker = wrapMarker;
            std::memcpy (buffer + w, &marker, 4);
            w = 0;
        }
    }
    else if (w + step >= r)
    {
        // Same rule without wrapping: filling right up to r would make the ring look empty.
        return nullptr;
    }

    const uint32_t len = (uint32_t) length;
    std::memcpy (buffer + w, &len, 4);
    // Nothing becomes visible to the reader until commit() publishes this end with a release
    // store.
    reservedEnd = w + step;
    return buffer + w + 4;
}

void MessageFifo::commit() noexcept
{
    jassert (reservedEnd >= 0);
    writePos.store (reservedEnd, std::memory_order_release);
    reservedEnd = -1;
}

bool MessageFifo::pop (juce::MemoryBlock& out)
{
    const int r = readPos.load (std::memory_order_relaxed);
    const int w = writePos.load (std::memory_order_acquire);
    if (r == w)
        return false;

    int start = r;
    uint32_t len;
    std::memcpy (&len, buffer + r, 4);
    if (len == wrapMarker)
    {
        start = 0;
        std::memcpy (&len, buffer.get(), 4);
    }
    out.setSize (len, false);
    if (len > 0)
        out.copyFrom (buffer + start + 4, 0, len);
    readPos.store (start + stepFor ((int) len), std::memory_order_release);
    return true;
}
