// mbc-vstpresets: writes the factory programs as .vstpreset files, because VST3
// hosts are shown no program list. Each file carries the processor's own state
// after selecting the program, so the presets follow the program table.
//   mbc-vstpresets OUTDIR
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The VST3 wrapper's component class: FUID (0xABCDEF01, 0x9182FAEB, manufacturer, plug-in code),
// written as a preset file writes it, 32 hex digits.
juce::String componentClassId()
{
    return juce::String ("ABCDEF019182FAEB") + juce::String::toHexString ((int) JucePlugin_ManufacturerCode).paddedLeft ('0', 8).toUpperCase()
           + juce::String::toHexString ((int) JucePlugin_PluginCode).paddedLeft ('0', 8).toUpperCase();
}

// Header ("VST3", version 1, class ID, offset of the chunk list), the component
// state, then the list with its one "Comp" entry. Little-endian throughout.
juce::MemoryBlock presetFile (const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream out;
    const auto headerSize = 4 + 4 + 32 + 8;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (componentClassId().toRawUTF8(), 32);
    out.writeInt64 ((juce::int64) headerSize + (juce::int64) componentState.getSize());
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

juce::String fileNameFor (const juce::String& programName)
{
    const auto name = programName.trim().isEmpty() ? juce::String ("Program") : programName;
    return juce::File::createLegalFileName (name.replaceCharacters ("/\\:", "---")) + ".vstpreset";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: mbc-vstpresets OUTDIR\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! dir.createDirectory())
    {
        std::fprintf (stderr, "mbc-vstpresets: error: cannot create %s\n", argv[1]);
        return 1;
    }

    std::unique_ptr<juce::AudioProcessor> programs (createPluginFilter());
    for (int i = 0; i < programs->getNumPrograms(); ++i)
    {
        // A fresh processor per program: switching writes edits back into the slot left.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        processor->setCurrentProgram (i);
        juce::MemoryBlock state;
        processor->getStateInformation (state);

        const auto file = dir.getChildFile (fileNameFor (programs->getProgramName (i)));
        const auto data = presetFile (state);
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::fprintf (stderr, "mbc-vstpresets: error: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
