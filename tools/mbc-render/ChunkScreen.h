// Checks the chunk list of a WAV (RIFF or RF64) or AIFF file before JUCE's
// readers open it. They allocate and walk a metadata chunk (cue points,
// sampler loops, broadcast text...) by the length its header states: a
// crafted header claiming a chunk of gigabytes in a file of a few bytes kept
// mbc-render busy for minutes and took that much memory. Every chunk but the
// audio must fit in the file; the audio chunk may run past its end (a file
// cut short, or one still being written), and what follows it is not read.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace ChunkScreen
{
// Empty when the stream is not WAV or AIFF, or when its chunks fit; otherwise
// what is wrong, for a "damaged header" message. Leaves the stream at its start.
juce::String problemIn (juce::InputStream& stream);
} // namespace ChunkScreen
