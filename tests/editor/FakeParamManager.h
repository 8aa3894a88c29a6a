// An MBCParamManager that stores plain values, clamps them to the parameter
// ranges, sends the setters' action words like the processor, and records
// every call (setters and transactions) in order, for the editor tests.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MBCParamManager.h"

#include <juce_core/juce_core.h>

// Stands in for the processor's parameter manager so that editor tests can read and drive every
// value directly. Each numeric or band setter goes through set. set appends "name value" to calls,
// posts the tag word on broadcaster, and returns the value clamped to the given range. The caller
// stores the clamped value; since JUCE delivers action messages asynchronously, listeners that
// re-read the getter after the queue is pumped see the stored value. Tests also assign the public
// fields and send tag words themselves to imitate changes coming from the processor. Transactions
// are only logged, as "begin <description>" and "end". The channel bypass, limiter and sidechain
// switches always read false, and their setters neither log nor broadcast.
class FakeParamManager : public MBCParamManager
{
public:
    // Every setter and transaction call in call order. Tests clear it between steps and compare
    // exact sequences.
    juce::StringArray calls;
    // The editor reaches this through getActionBroadcaster. Messages sent here arrive on the
    // message thread only after it is pumped.
    juce::ActionBroadcaster broadcaster;

    float inputGain = 0, outputGain = 0, wetMix = 100;
    // The defaults differ per band (thresholds -20 to -23, ratios 2 to 5), so a test can tell
    // which band the editor is showing.
    int numBands = 4;
    // Three ascending crossover frequencies split the range into the four bands.
    float crossovers[3] { 200, 1000, 5000 };
    float threshold[4] { -20, -21, -22, -23 }, ratio[4] { 2, 3, 4, 5 }, gain[4] { 0, 1, 2, 3 };
    float attack[4] { 30, 31, 32, 33 }, release[4] { 80, 81, 82, 83 };
    bool solo[4] {}, bypass[4] {};
    // Input and output levels start at -96 rather than 0.
    float bandGainMeter[4] {}, bandLevelMeter[4] {}, inputLevel = -96, outputLevel = -96;

    // Empty by default. LogoAndAbout_test sets it to show or hide the update link.
    juce::String latestVersion;
    juce::String getLatestVersion() override { return latestVersion; }

    float getInputGain() override { return inputGain; }
    void setInputGain (float v) override { inputGain = set ("setInputGain", v, -100, 24, "InputGain"); }
    float getOutputGain() override { return outputGain; }
    void setOutputGain (float v) override { outputGain = set ("setOutputGain", v, -100, 24, "OutputGain"); }
    int getNumBands() override { return numBands; }
    // The count goes through the float clamp to 1..4, then is truncated back to int.
    void setNumBands (int n) override { numBands = (int) set ("setNumBands", (float) n, 1, 4, "NumBands"); }
    float getWetMix() override { return wetMix; }
    void setWetMix (float v) override { wetMix = set ("setWetMix", v, 0, 100, "WetMix"); }
    bool getBypassCenter() override { return false; }
    void setBypassCenter (bool) override {}
    bool getBypassLFE() override { return false; }
    void setBypassLFE (bool) override {}
    bool getBypassOther() override { return false; }
    void setBypassOther (bool) override {}
    float getCrossover (int i) override { return crossovers[i]; }
    // The index is appended straight to the name, so setCrossover (1, 900) logs "setCrossover1
    // 900.00".
    void setCrossover (int i, float v) override { crossovers[i] = set ("setCrossover" + juce::String (i), v, 10, 20000, "Crossover"); }
    float getThreshold (int b) override { return threshold[b]; }
    void setThreshold (int b, float v) override { threshold[b] = set (band ("setThreshold", b), v, -80, 24, "BandThreshold"); }
    float getRatio (int b) override { return ratio[b]; }
    void setRatio (int b, float v) override { ratio[b] = set (band ("setRatio", b), v, 1, 20, "BandRatio"); }
    float getGain (int b) override { return gain[b]; }
    void setGain (int b, float v) override { gain[b] = set (band ("setGain", b), v, -24, 24, "BandGain"); }
    float getAttack (int b) override { return attack[b]; }
    // Attack and release share the 1 to 999.9 range.
    void setAttack (int b, float v) override { attack[b] = set (band ("setAttack", b), v, 1, 999.9f, "BandAttack"); }
    float getRelease (int b) override { return release[b]; }
    void setRelease (int b, float v) override { release[b] = set (band ("setRelease", b), v, 1, 999.9f, "BandRelease"); }
    bool getSolo (int b) override { return solo[b]; }
    // A bool travels as 1 or 0 through set, so it logs as "setSolo0 1.00". The > 0.5 test turns
    // the clamped float back into a bool.
    void setSolo (int b, bool on) override { solo[b] = set (band ("setSolo", b), on ? 1.0f : 0.0f, 0, 1, "BandSolo") > 0.5f; }
    bool getBypass (int b) override { return bypass[b]; }
    void setBypass (int b, bool on) override { bypass[b] = set (band ("setBypass", b), on ? 1.0f : 0.0f, 0, 1, "BandBypass") > 0.5f; }
    bool getLimitOutput() override { return false; }
    void setLimitOutput (bool) override {}
    bool getUseSidechain() override { return false; }
    void setUseSidechain (bool) override {}
    // Neither transaction call broadcasts anything.
    void beginTransaction (const juce::String& d) override { calls.add ("begin " + d); }
    void endTransaction() override { calls.add ("end"); }
    // A fixed meter rate of 48000.
    int getMeterSampleRate() override { return 48000; }
    float getBandGainMeter (int b) override { return bandGainMeter[b]; }
    float getBandLevelMeter (int b) override { return bandLevelMeter[b]; }
    float getInputLevelMeter() override { return inputLevel; }
    float getOutputLevelMeter() override { return outputLevel; }
    // Always hands back an empty history.
    void copyAudioHistory (juce::Array<juce::Array<float>>& d) override { d.clear(); }
    juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

    // Only the setter calls, without transactions.
    juce::StringArray setterCalls() const
    {
        juce::StringArray r;
        // Keeps the entries that start with "set", which drops "begin ..." and "end".
        for (auto& c : calls)
            if (c.startsWith ("set"))
                r.add (c);
        return r;
    }

private:
    // For example, band ("setRatio", 2) gives "setRatio2".
    static juce::String band (const char* name, int b) { return name + juce::String (b); }

    // The log shows the value as requested, not as clamped. setGain (0, 30) logs "setGain0 30.00"
    // but stores 24.
    float set (const juce::String& what, float v, float lo, float hi, const char* tag)
    {
        // Two decimals, so -6.5 logs as "-6.50". Tests match against this exact text.
        calls.add (what + " " + juce::String (v, 2));
        broadcaster.sendActionMessage (tag);
        return juce::jlimit (lo, hi, v);
    }
};
