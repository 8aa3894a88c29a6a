// The newest meter frame's header and the last 4096 output samples per
// channel, taken in on the message thread from the engine's meter frames.
// Snapshot fields are atomics: the render thread reads them without the lock.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MessageFifo.h"

#include "mbc_engine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class MeterHistory
{
public:
    static constexpr int historyLength = 4096;
    // Every level and gain reads within this range: a non-finite or huge
    // input sample shows as full scale, never as infinity or NaN.
    static constexpr float floorDb = -200.0f, ceilingDb = 200.0f;

    // Audio thread: queues the frame's header and the newest historyLength
    // samples of each channel, all that take() keeps, so a frame fits the
    // queue whatever the block length. False when the queue is full.
    static bool send (MessageFifo& fifo, const MbcMeterFrame& frame) noexcept;

    // Message thread. Frames shorter than their header or their samples are ignored.
    bool take (const void* frame, size_t bytes);

    int sampleRate() const noexcept { return rate.load (std::memory_order_relaxed); }
    float bandGain (int band) const noexcept;
    float bandLevel (int band) const noexcept;
    float inputPeak() const noexcept { return inputPeakDb.load (std::memory_order_relaxed); }
    float outputPeak() const noexcept { return outputPeakDb.load (std::memory_order_relaxed); }

    // Any non-audio thread; copies under the lock.
    void copyHistory (juce::Array<juce::Array<float>>& destination) const;

private:
    std::array<std::atomic<float>, MBC_MAX_BANDS> gainDb {};
    std::array<std::atomic<float>, MBC_MAX_BANDS> levelDb {};
    std::atomic<float> inputPeakDb { -96.0f };
    std::atomic<float> outputPeakDb { -96.0f };
    std::atomic<int> rate { 0 };

    juce::CriticalSection lock;
    juce::Array<juce::Array<float>> history; // rings of historyLength, oldest at `next`
    int next = 0;
};
