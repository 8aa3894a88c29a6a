// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/StatePersistence.h"

#include "processor/ParameterLayout.h"
#include "processor/StateTextScreen.h"
#include "processor/Utf8Text.h"

#include <cfloat>
#include <cmath>

namespace StatePersistence
{
namespace
{
constexpr uint32_t xmlMagic = 0x21324356; // "VC2!"
constexpr int headerBytes = 9;            // version, magic, length

// Our tree is two levels deep with one element per parameter; these leave
// room for many more parameters while keeping the parse to milliseconds.
// The parser recurses per level: deep nesting could exhaust a host thread's
// stack. Attribute names become pooled identifiers, each insertion a copy of
// the pool.
constexpr int maxTextBytes = 1 << 20;
constexpr StateTextScreen::Limits textLimits { 16, 4096, 8192 };

// JUCE's number reader builds the exponent in an int, ten times over per
// digit: a long exponent overflows (undefined behaviour, and a wrapped value
// could read as an ordinary number). From five digits on, leading zeros
// aside, the number is zero or infinite anyway.
bool exponentsAreShort (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != 'e' && c != 'E')
            continue;
        if (*p == '+' || *p == '-')
            ++p;
        while (*p == '0')
            ++p;
        int digits = 0;
        for (; p.isDigit(); ++p)
            if (++digits > 4)
                return false;
    }
    return true;
}
} // namespace

bool isFiniteNumber (const juce::String& text)
{
    if (! exponentsAreShort (text))
        return false;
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

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || sizeInBytes <= 0 || bytes[0] != formatVersion)
        return nullptr;
    if (sizeInBytes < headerBytes + 1 || juce::ByteOrder::littleEndianInt (bytes + 1) != xmlMagic)
        return nullptr;
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 5);
    if (length <= 0)
        return nullptr;

    // The framework's UTF-8 readers trust the encoding: they would run past
    // the end of a truncated sequence or overflow a copy of an overlong one.
    const auto* textBytes = reinterpret_cast<const char*> (bytes + headerBytes);
    const int textSize = juce::jmin (length, sizeInBytes - headerBytes);
    if (textSize > maxTextBytes || ! Utf8Text::isWellFormed (textBytes, (size_t) textSize)
        || ! StateTextScreen::accepts (textBytes, textSize, textLimits))
        return nullptr;

    auto xml = juce::parseXML (juce::String::fromUTF8 (textBytes, textSize));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
        return nullptr;
    return xml;
}

void restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
{
    auto xml = readXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // JUCE's parser keeps every copy of a repeated attribute, and the value
    // tree would take the last: keep the first id and the first value (and
    // that only if it is a finite number).
    static const juce::Identifier id ("id"), value ("value");
    for (auto* child : xml->getChildIterator())
        for (const auto& name : { id, value })
        {
            if (! child->hasAttribute (name.toString()))
                continue;
            const auto first = child->getStringAttribute (name.toString());
            while (child->hasAttribute (name.toString()))
                child->removeAttribute (name);
            if (name != value || isFiniteNumber (first))
                child->setAttribute (name, first);
        }

    // A parameter without a child keeps its value: the value-tree state would
    // reset it to its default when it appends the child itself. States saved
    // before the sidechain switch existed had no key input: the switch goes off.
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (xml->getChildByAttribute ("id", ranged->paramID) == nullptr)
            {
                const bool addedLater = ranged->paramID == ParamID::useSidechain;
                auto* child = xml->createNewChildElement ("PARAM");
                child->setAttribute (id, ranged->paramID);
                child->setAttribute (value, ranged->convertFrom0to1 (addedLater ? ranged->getDefaultValue() : ranged->getValue()));
            }

    state.replaceState (juce::ValueTree::fromXml (*xml));
}
} // namespace StatePersistence
