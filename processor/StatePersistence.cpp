// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/StatePersistence.h"

#include <cfloat>
#include <cmath>

namespace StatePersistence
{
namespace
{
constexpr uint32_t xmlMagic = 0x21324356; // "VC2!"
constexpr int headerBytes = 9;            // version, magic, length
// Our tree is two levels deep; the XML parser recurses per level, so a
// pathologically nested blob could exhaust the host thread's stack.
constexpr int maxXmlDepth = 16;

// On the raw bytes: '<', '/', '?', '!' and '>' never occur inside a UTF-8 sequence.
bool nestingWithin (const char* text, int size, int limit)
{
    int depth = 0;
    for (int i = 0; i < size; ++i)
    {
        if (text[i] != '<')
            continue;
        const char next = i + 1 < size ? text[i + 1] : 0;
        if (next == '/')
        {
            --depth;
            continue;
        }
        if (next == '?' || next == '!')
            continue;
        if (++depth > limit)
            return false;
        // A self-closing tag ends at "/>" before the next '<'.
        int j = i + 1;
        while (j < size && text[j] != '>' && text[j] != '<')
            ++j;
        if (j < size && text[j] == '>' && text[j - 1] == '/')
            --depth;
    }
    return true;
}
} // namespace

bool isFiniteNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto start = p.findEndOfWhitespace();
    if (start.isEmpty())
        return false;
    p = start;
    const double v = juce::CharacterFunctions::readDoubleValue (p);
    if (p == start || ! p.findEndOfWhitespace().isEmpty())
        return false;
    return std::isfinite (v) && std::abs (v) <= (double) FLT_MAX;
}

void save (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destination)
{
    destination.setSize (1);
    static_cast<uint8_t*> (destination.getData())[0] = formatVersion;

    // copyState flushes changed parameters into the tree and deep-copies it under the state's lock.
    if (auto xml = state.copyState().createXml())
    {
        juce::MemoryBlock body;
        juce::AudioProcessor::copyXmlToBinary (*xml, body);
        destination.append (body.getData(), body.getSize());
    }
}

void restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || sizeInBytes <= 0 || bytes[0] != formatVersion)
        return;
    if (sizeInBytes < headerBytes + 1 || juce::ByteOrder::littleEndianInt (bytes + 1) != xmlMagic)
        return;
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 5);
    if (length <= 0)
        return;

    // The framework's UTF-8 readers trust the encoding and would run past the
    // end of a truncated sequence: check it first.
    const auto* textBytes = reinterpret_cast<const char*> (bytes + headerBytes);
    const int textSize = juce::jmin (length, sizeInBytes - headerBytes);
    if (! juce::CharPointer_UTF8::isValidString (textBytes, textSize) || ! nestingWithin (textBytes, textSize, maxXmlDepth))
        return;
    const auto text = juce::String::fromUTF8 (textBytes, textSize);
    if (text.isEmpty())
        return;

    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        return;

    // A parameter without a child keeps its value: the value-tree state would
    // reset it to its default when it appends the child itself.
    static const juce::Identifier value ("value");
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (xml->getChildByAttribute ("id", ranged->paramID) == nullptr)
            {
                auto* child = xml->createNewChildElement ("PARAM");
                child->setAttribute ("id", ranged->paramID);
                child->setAttribute (value, ranged->convertFrom0to1 (ranged->getValue()));
            }

    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute (value.toString()) && ! isFiniteNumber (child->getStringAttribute (value.toString())))
            child->removeAttribute (value);

    state.replaceState (juce::ValueTree::fromXml (*xml));
}
} // namespace StatePersistence
