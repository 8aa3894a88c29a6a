// Turns a state blob into the 35 settings and back without touching the
// plug-in: a scratch parameter set, read and written by the same state
// reader and writer the host's sessions go through, so a preset file gets
// exactly the checks a session does. Any non-audio thread; the message
// manager must exist.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mbc_engine.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace StateCodec
{
// The settings a fresh plug-in would have after loading `blob`; nothing when
// the state reader refuses it. Settings the blob leaves out keep their defaults.
std::optional<MbcEngineParams> decode (const void* data, size_t size);
// The blob a fresh plug-in with these settings gives the host.
juce::MemoryBlock encode (const MbcEngineParams& settings);
} // namespace StateCodec
