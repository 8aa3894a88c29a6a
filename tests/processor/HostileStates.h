// Crafted state blobs that once cost a host seconds to minutes or crashed a
// reader: the processor and mbc-render must refuse each in milliseconds.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace HostileStates
{
// The state's byte form around any text: version 1, "VC2!", length, text, zero.
inline juce::MemoryBlock blobFor (const juce::String& xmlText)
{
    juce::MemoryBlock b;
    const uint8_t version = 1;
    const uint32_t magic = 0x21324356;
    const auto length = (uint32_t) xmlText.getNumBytesAsUTF8();
    b.append (&version, 1);
    b.append (&magic, 4);
    b.append (&length, 4);
    b.append (xmlText.toRawUTF8(), length + 1);
    return b;
}

// Billion laughs: a declared entity whose text starts with '<' is parsed as
// elements where it is referenced, each level referring to the one below `fan`
// times. The framework's parser expands the references it finds in element
// content one by one, so the work grows as fan^levels. Padded to `size` bytes.
inline juce::String entityExpansionText (int levels, int fan, int references, int size)
{
    juce::String dtd = "<!DOCTYPE PARAMETERS [ ";
    // Enough declarations ahead of the others that the parser's own expansion
    // of nested references gives up and leaves them to the element parser.
    for (int k = 0; k < 40; ++k)
        dtd << "<!ENTITY d" << k << " \"z\"> ";
    dtd << "<!ENTITY e0 \"<a/>\"> ";
    for (int k = 1; k < levels; ++k)
        dtd << "<!ENTITY e" << k << " \"<a>" << juce::String::repeatedString ("&e" + juce::String (k - 1) + ";", fan) << "</a>\"> ";
    dtd << "]>";

    auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + dtd + " <PARAMETERS>"
                + juce::String::repeatedString ("&e" + juce::String (levels - 1) + ";", references) + "</PARAMETERS>";
    return text + juce::String::repeatedString (" ", juce::jmax (0, size - 10 - (int) text.getNumBytesAsUTF8()));
}

// The 33 KB state of the fault report: about half a minute in the parser.
inline juce::MemoryBlock entityExpansion() { return blobFor (entityExpansionText (7, 10, 25, 33 * 1024)); }

// Elements nested `levels` deep inside the root.
inline juce::MemoryBlock deeplyNested (int levels)
{
    return blobFor ("<PARAMETERS>" + juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels)
                    + "</PARAMETERS>");
}
} // namespace HostileStates
