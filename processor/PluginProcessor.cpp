// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/PluginProcessor.h"

Tarvex_mbcAudioProcessor::Tarvex_mbcAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

juce::AudioProcessorEditor* Tarvex_mbcAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Tarvex_mbcAudioProcessor();
}
