// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MeterHistory.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
float meterDb (float dB)
{
    // NaN becomes the floor instead of passing through the clamp, so stored meters always lie
    // between floorDb and ceilingDb.
    if (std::isnan (dB))
        return MeterHistory::floorDb;
    return juce::jlimit (MeterHistory::floorDb, MeterHistory::ceilingDb, dB);
}

// Largest scale whose 16-bit samples stay finite as floats.
float finiteScale (float scale)
{
    // Dividing by 32768, the largest int16 magnitude, keeps every sample times scale finite; an
    // infinite or NaN scale becomes the positive limit.
    constexpr float largest = std::numeric_limits<float>::max() / 32768.0f;
    return std::isfinite (scale) ? juce::jlimit (-largest, largest, scale) : largest;
}
} // namespace

bool MeterHistory::send (MessageFifo& fifo, const MbcMeterFrame& frame) noexcept
{
    const int channels = frame.numChannels, n = frame.numSamples;
    if (channels < 0 || n < 0)
        return false;
    // Only the newest historyLength samples of each channel travel; the whole message is reserved
    // up front and dropped, returning false, when the ring lacks room.
    const int kept = juce::jmin (n, historyLength);
    auto* dst = fifo.reserve (MBC_METER_HEADER_BYTES + 2 * channels * kept);
    if (dst == nullptr)
        return false;

    // The header carries the kept count instead of n, so the reader's channel stride matches the
    // trimmed payload.
    MbcMeterFrame header = frame;
    header.numSamples = kept;
    std::memcpy (dst, &header, MBC_METER_HEADER_BYTES);
    const int16_t* src = mbcMeterFrameSamples (&frame);
    // Source channels lie n samples apart; each copy starts n - kept into its channel, at the
    // tail.
    for (int c = 0; c < channels; ++c)
        std::memcpy (dst + MBC_METER_HEADER_BYTES + 2 * (size_t) c * (size_t) kept,
                     src + (size_t) c * (size_t) n + (size_t) (n - kept), 2 * (size_t) kept);
    fifo.commit();
    return true;
}

bool MeterHistory::take (const void* frame, size_t bytes)
{
    if (frame == nullptr || bytes < MBC_METER_HEADER_BYTES)
        return false;
    MbcMeterFrame header;
    std::memcpy (&header, frame, sizeof header);
    const int channels = header.numChannels, n = header.numSamples;
    // Frames shorter than their own channel and sample counts claim are refused before any state
    // is touched.
    if (channels < 0 || n < 0 || bytes < MBC_METER_HEADER_BYTES + 2 * (size_t) channels * (size_t) n)
        return false;
    const auto* samples = static_cast<const uint8_t*> (frame) + MBC_METER_HEADER_BYTES;

    // The lock keeps history and next consistent with copyHistory; the meter atomics are read
    // without it.
    const juce::ScopedLock sl (lock);
    for (size_t b = 0; b < MBC_MAX_BANDS; ++b)
    {
        gainDb[b].store (meterDb (header.gainChangeDb[b]), std::memory_order_relaxed);
        levelDb[b].store (meterDb (header.bandLevelDb[b]), std::memory_order_relaxed);
    }
    inputPeakDb.store (meterDb (header.inputPeakDb), std::memory_order_relaxed);
    outputPeakDb.store (meterDb (header.outputPeakDb), std::memory_order_relaxed);
    const float scale = finiteScale (header.sampleScale);
    rate.store (header.sampleRate, std::memory_order_relaxed);

    // History grows or shrinks to the frame's channel count; a new channel's ring, resized below,
    // starts as zeros.
    while (history.size() < channels)
        history.add ({});
    history.removeRange (channels, history.size() - channels);

    // A ring: the oldest sample sits at `next`, where the newest go.
    const int fresh = juce::jmin (n, historyLength);
    for (int c = 0; c < channels; ++c)
    {
        auto& h = history.getReference (c);
        h.resize (historyLength);
        float* dst = h.getRawDataPointer();
        const auto* src = samples + 2 * ((size_t) c * (size_t) n + (size_t) (n - fresh));
        // Up to the end of the ring, then on from its start: two plain runs.
        const int firstRun = juce::jmin (fresh, historyLength - next);
        const auto convert = [src, scale] (int from, int to, float* out)
        {
            for (int i = from; i < to; ++i)
            {
                int16_t v;
                // memcpy reads each sample without relying on its alignment within the byte
                // stream.
                std::memcpy (&v, src + 2 * (size_t) i, 2);
                out[i - from] = (float) v * scale;
            }
        };
        convert (0, firstRun, dst + next);
        convert (firstRun, fresh, dst);
    }
    next = (next + fresh) % historyLength;
    return true;
}

float MeterHistory::bandGain (int band) const noexcept
{
    // A band outside 0..MBC_MAX_BANDS-1 reads as 0.
    return band >= 0 && band < MBC_MAX_BANDS ? gainDb[(size_t) band].load (std::memory_order_relaxed) : 0.0f;
}

float MeterHistory::bandLevel (int band) const noexcept
{
    return band >= 0 && band < MBC_MAX_BANDS ? levelDb[(size_t) band].load (std::memory_order_relaxed) : 0.0f;
}

void MeterHistory::copyHistory (juce::Array<juce::Array<float>>& destination) const
{
    const juce::ScopedLock sl (lock);
    destination.resize (history.size());
    for (int c = 0; c < history.size(); ++c)
    {
        const auto& h = history.getReference (c);
        auto& d = destination.getReference (c);
        d.clearQuick();
        // Unrolls the ring oldest first: from next to the end, then from the start up to next.
        d.addArray (h.begin() + next, historyLength - next);
        d.addArray (h.begin(), next);
    }
}
