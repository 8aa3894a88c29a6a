// State restore cost: how long setStateInformation takes on a saved state, on
// the largest state a restore accepts, and to refuse crafted ones. Prints
// figures only.
#include "processor/PluginProcessor.h"
#include "processor/StatePersistence.h"
#include "tests/processor/HostileStates.h"

#include <chrono>
#include <cstdio>

namespace
{
double millisecondsFor (Tarvex_mbcAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    const auto start = std::chrono::steady_clock::now();
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// A saved state with extra children of unknown ids up to `bytes` of text.
juce::MemoryBlock paddedState (Tarvex_mbcAudioProcessor& processor, int bytes)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    juce::String text (static_cast<const char*> (saved.getData()) + 9);
    juce::String extra;
    for (int i = 0; (int) (text.getNumBytesAsUTF8() + extra.getNumBytesAsUTF8()) + 60 < bytes; ++i)
        extra << "<PARAM id=\"Unknown" << i << "\" value=\"1\"/>";
    return HostileStates::blobFor (text.replace ("</PARAMETERS>", extra + "</PARAMETERS>"));
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const struct { const char* what; juce::MemoryBlock blob; } cases[] = {
        { "saved state", saved },
        { "saved state padded to 128 KB", paddedState (processor, 128 * 1024) },
        { "entity expansion (33 KB)", HostileStates::entityExpansion() },
        { "nested 100000 deep", HostileStates::deeplyNested (100000) },
        { "nested 300000 deep", HostileStates::deeplyNested (300000) },
    };
    std::printf ("%-32s %10s %10s\n", "state", "bytes", "ms");
    for (const auto& c : cases)
        std::printf ("%-32s %10d %10.2f\n", c.what, (int) c.blob.getSize(), millisecondsFor (processor, c.blob));
    return 0;
}
