// The plug-in state: version byte 1, then the parameter tree as XML in the
// framework's binary form (magic "VC2!", text length, single-line text, zero).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace StatePersistence
{
inline constexpr uint8_t formatVersion = 1;
inline constexpr const char* rootTag = "PARAMETERS";

// Replaces `destination` with the blob. Any non-audio thread.
void save (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destination);

// The one reader of state blobs, for the processor and every tool: checks the
// header, size, encoding and markup (no document type declaration, bounded
// nesting and element count) before parsing, and returns the XML when its
// root is "PARAMETERS" (any letter case). Null for anything else, in
// milliseconds whatever the bytes. Any non-audio thread.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

// Restores the parameters from a blob; anything malformed is ignored without a
// change. A parameter the blob leaves out keeps its value, except the sidechain
// switch, which goes off (older states have no key). A "value" that is not a finite number counts as missing (the
// parameter's default). Any non-audio thread.
void restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes);

// True when `text` is one finite float in decimal notation, surrounded by
// nothing but white space.
bool isFiniteNumber (const juce::String& text);
} // namespace StatePersistence
