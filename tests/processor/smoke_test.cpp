/*
 * Checks that a freshly built processor reports its display name.
 */
#include "processor/PluginProcessor.h"
#include <gtest/gtest.h>

TEST (ProcessorSmoke, HasAName)
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor p;
    EXPECT_EQ (p.getName(), "Halvorine MBC");
}
