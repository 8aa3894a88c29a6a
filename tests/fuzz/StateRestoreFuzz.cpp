// libFuzzer target: arbitrary bytes handed to the real processor's
// setStateInformation, as a host restoring a session does. Nothing may crash;
// every parameter stays finite and in range; bytes the state reader refuses
// change nothing; and whatever was accepted saves into a state that a fresh
// processor restores to exactly the same bytes.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/PluginProcessor.h"
#include "processor/StatePersistence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
void check (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "state restore fuzz: %s\n", what);
        std::abort();
    }
}

struct Processors
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor fuzzed, replay;
    juce::MemoryBlock defaults;
    Processors() { fuzzed.getStateInformation (defaults); }
};

Processors& processors()
{
    static Processors p;
    return p;
}

void checkRanges (juce::AudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameter out of range");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processors();
    // Each input starts from the defaults, so a crash reproduces from its file alone.
    p.fuzzed.setStateInformation (p.defaults.getData(), (int) p.defaults.getSize());

    juce::MemoryBlock before, after;
    p.fuzzed.getStateInformation (before);
    p.fuzzed.setStateInformation (data, (int) size);
    p.fuzzed.getStateInformation (after);
    checkRanges (p.fuzzed);

    const bool accepted = StatePersistence::readXml (data, (int) size) != nullptr;
    if (! accepted)
        check (before == after, "a refused state changed the parameters");

    check (StatePersistence::readXml (after.getData(), (int) after.getSize()) != nullptr,
           "the saved state is not readable");
    juce::MemoryBlock replayed;
    p.replay.setStateInformation (p.defaults.getData(), (int) p.defaults.getSize());
    p.replay.setStateInformation (after.getData(), (int) after.getSize());
    for (int i = 0; i < p.fuzzed.getParameters().size(); ++i)
        if (p.fuzzed.getParameters()[i]->getValue() != p.replay.getParameters()[i]->getValue())
        {
            std::fprintf (stderr, "%s: %g restored as %g\n", p.fuzzed.getParameters()[i]->getName (64).toRawUTF8(),
                          (double) p.fuzzed.getParameters()[i]->getValue(), (double) p.replay.getParameters()[i]->getValue());
            check (false, "a saved state restores to other values");
        }
    return 0;
}
