// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MessageFifo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

MessageFifo::MessageFifo (int bytes) : buffer ((size_t) bytes), capacity (bytes)
{
    jassert (bytes > 0 && bytes % 4 == 0);
}

bool MessageFifo::push (const void* payload, int length) noexcept
{
    if (length < 0)
        return false;
    const int step = stepFor (length);
    int w = writePos.load (std::memory_order_relaxed);
    const int r = readPos.load (std::memory_order_acquire);

    if (w >= r)
    {
        // Reaching the very end counts as not fitting: a header never straddles it.
        if (w + step >= capacity)
        {
            if (step >= r)
                return false;
            const uint32_t marker = wrapMarker;
            std::memcpy (buffer + w, &marker, 4);
            w = 0;
        }
    }
    else if (w + step >= r)
    {
        return false;
    }

    const uint32_t len = (uint32_t) length;
    std::memcpy (buffer + w, &len, 4);
    if (length > 0)
        std::memcpy (buffer + w + 4, payload, (size_t) length);
    writePos.store (w + step, std::memory_order_release);
    return true;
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

bool MultiProducerMessageFifo::push (const void* payload, int length) noexcept
{
    while (producerBusy.test_and_set (std::memory_order_acquire))
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
    const bool accepted = fifo.push (payload, length);
    producerBusy.clear (std::memory_order_release);
    return accepted;
}
