// The editor-facing face of the processor: every setting in plain units
// (dB, ms, Hz, percent, band count), meters, output history, change
// notifications and the newer-version text. Bands are 0-based (0..3),
// crossovers 0-based (0..2). The declaration order is fixed.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

class MBCParamManager
{
public:
    virtual ~MBCParamManager() = default;

    virtual float getInputGain() = 0;
    virtual void setInputGain (float dB) = 0;
    virtual float getOutputGain() = 0;
    virtual void setOutputGain (float dB) = 0;
    virtual int getNumBands() = 0;
    virtual void setNumBands (int count) = 0;
    virtual float getWetMix() = 0;
    virtual void setWetMix (float percent) = 0;

    // Inert features: getters return false, setters do nothing and send nothing.
    virtual bool getBypassCenter() = 0;
    virtual void setBypassCenter (bool) = 0;
    virtual bool getBypassLFE() = 0;
    virtual void setBypassLFE (bool) = 0;
    virtual bool getBypassOther() = 0;
    virtual void setBypassOther (bool) = 0;

    virtual float getCrossover (int index) = 0;
    virtual void setCrossover (int index, float hz) = 0;
    virtual float getThreshold (int band) = 0;
    virtual void setThreshold (int band, float dB) = 0;
    virtual float getRatio (int band) = 0;
    virtual void setRatio (int band, float ratio) = 0;
    virtual float getGain (int band) = 0;
    virtual void setGain (int band, float dB) = 0;
    virtual float getAttack (int band) = 0;
    virtual void setAttack (int band, float ms) = 0;
    virtual float getRelease (int band) = 0;
    virtual void setRelease (int band, float ms) = 0;
    virtual bool getSolo (int band) = 0;
    virtual void setSolo (int band, bool on) = 0;
    virtual bool getBypass (int band) = 0;
    virtual void setBypass (int band, bool on) = 0;

    virtual bool getLimitOutput() = 0;
    virtual void setLimitOutput (bool) = 0;
    virtual bool getUseSidechain() = 0;
    virtual void setUseSidechain (bool) = 0;

    virtual void beginTransaction (const juce::String& description) = 0;
    virtual void endTransaction() = 0;

    // Newest meter frame (message thread; the render thread reads the first two).
    virtual int getMeterSampleRate() = 0;
    virtual float getBandGainMeter (int band) = 0;
    virtual float getBandLevelMeter (int band) = 0;
    virtual float getInputLevelMeter() = 0;
    virtual float getOutputLevelMeter() = 0;
    // Last 4096 output samples per channel, oldest first; copied under the meter lock.
    virtual void copyAudioHistory (juce::Array<juce::Array<float>>& destination) = 0;

    virtual juce::ActionBroadcaster* getActionBroadcaster() = 0;
    virtual juce::String getLatestVersion() { return {}; }
};
