// libFuzzer target: the bytes of a state file as mbc-render reads it for
// --state: a raw blob, a host's VST3 component state (JUCE's private data
// behind it), a .vstpreset, or base64 of any. Nothing may crash, and what the
// reader accepts must be a state the processor's own reader accepts too.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/StatePersistence.h"
#include "tools/mbc-render/ProcessorSetup.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One file per fuzzing process, rewritten for every input.
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("mbc-state-file-fuzz-" + juce::String ((int) getpid()) + ".bin");
    static const struct Remover { ~Remover() { file.deleteFile(); } } remover;

    if (! file.replaceWithData (data, size))
        return 0;

    juce::MemoryBlock blob;
    if (readStateFile (file, blob).wasOk()
        && StatePersistence::readXml (blob.getData(), (int) blob.getSize()) == nullptr)
    {
        std::fprintf (stderr, "state file fuzz: accepted a blob the processor refuses\n");
        std::abort();
    }
    return 0;
}
