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

bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '<')
            continue;
        const auto next = p[1];
        if (next == '/')
            --depth;
        else if (next != '?' && next != '!' && ++depth > limit)
            return false;
        else
        {
            // A self-closing tag ends at "/>" before the next '<'.
            auto q = p + 1;
            while (! q.isEmpty() && *q != '>' && *q != '<')
                ++q;
            if (*q == '>' && q[-1] == '/' && next != '?' && next != '!')
                --depth;
        }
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

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + headerBytes),
                                              juce::jmin (length, sizeInBytes - headerBytes));
    if (text.isEmpty() || ! nestingWithin (text, maxXmlDepth))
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
