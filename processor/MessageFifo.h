// One-way mailbox between two threads: a fixed ring of length-prefixed byte
// messages. push never allocates, locks or waits; a message that does not fit
// is dropped. One producer and one consumer at a time.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

class MessageFifo
{
public:
    static constexpr uint32_t wrapMarker = 0xFFFFFFFFu;

    // bytes: a multiple of 4; allocated once here (message thread).
    explicit MessageFifo (int bytes);

    // Producer thread; audio-safe. Returns false when the message was dropped.
    bool push (const void* payload, int length) noexcept;
    // Producer thread; audio-safe. Room for a message of `length` bytes, to be
    // filled and then published with commit(); null when it is dropped.
    uint8_t* reserve (int length) noexcept;
    void commit() noexcept;
    // Consumer thread; resizes `out` to the payload length (may allocate).
    bool pop (juce::MemoryBlock& out);

    // Positions, for tests and diagnostics.
    int writePosition() const noexcept { return writePos.load (std::memory_order_acquire); }
    int readPosition() const noexcept { return readPos.load (std::memory_order_acquire); }
    int size() const noexcept { return capacity; }

    static int stepFor (int length) noexcept { return (length + 7) & ~3; }

private:
    juce::HeapBlock<uint8_t> buffer;
    const int capacity;
    std::atomic<int> writePos { 0 };
    std::atomic<int> readPos { 0 };
    int reservedEnd = -1; // producer only: the write position commit() publishes

    JUCE_DECLARE_NON_COPYABLE (MessageFifo)
};
