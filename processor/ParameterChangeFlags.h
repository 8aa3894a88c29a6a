// Which parameters changed since the message thread last looked: one atomic
// flag per parameter index. Any thread, the audio thread included, marks a
// change with two stores: no lock, no loop, no allocation, nothing to wait
// for and nothing to drop. The message thread takes the marks.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>

class ParameterChangeFlags
{
public:
    // Message thread; allocates once.
    explicit ParameterChangeFlags (int numParameters);

    // Any thread. Indexes outside 0..numParameters-1 are ignored.
    void mark (int index) noexcept
    {
        if (index < 0 || index >= count)
            return;
        flags[(size_t) index].store (true, std::memory_order_release);
        anyMarked.store (true, std::memory_order_release);
    }

    bool pending() const noexcept { return anyMarked.load (std::memory_order_acquire); }

    // One consumer thread: clears the marks and calls fn (index) for each, in
    // index order. A mark made meanwhile is taken now or by the next call.
    template <typename Fn>
    void take (Fn&& fn)
    {
        if (! anyMarked.exchange (false, std::memory_order_acq_rel))
            return;
        for (int i = 0; i < count; ++i)
            if (flags[(size_t) i].exchange (false, std::memory_order_acq_rel))
                fn (i);
    }

private:
    static_assert (std::atomic<bool>::is_always_lock_free, "marking must never take a lock");

    const int count;
    std::unique_ptr<std::atomic<bool>[]> flags;
    std::atomic<bool> anyMarked { false };
};
