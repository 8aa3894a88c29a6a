// An MBCParamManager that keeps plain values, clamps what the setters get to
// the parameter ranges, sends the setters' action words like the processor,
// and records every call (setters as "setRatio2 4.00", transactions as
// "begin NAME" / "end") in order, so editor and spectrum tests need no
// processor. Its meters and output history are whatever the test puts there.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MBCParamManager.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

namespace mbctest
{
// Its state is public so a test can set meters, values and history directly and read back what
// setters stored.
class FakeParamManager : public MBCParamManager
{
public:
    // Lines such as "setGain1 2.50", "begin NAME" and "end" are kept in call order.
    juce::StringArray calls;
    juce::ActionBroadcaster broadcaster;

    float inputGain = 0, outputGain = 0, wetMix = 100;
    int numBands = 4;
    // The default crossovers ascend, and each per-band default differs by band, so a value read
    // back shows which band it came from.
    std::array<float, 3> crossovers { 200, 1000, 5000 };
    std::array<float, 4> threshold { -20, -21, -22, -23 }, ratio { 2, 3, 4, 5 }, gain { 0, 1, 2, 3 };
    std::array<float, 4> attack { 30, 31, 32, 33 }, release { 80, 81, 82, 83 };
    std::array<bool, 4> solo {}, bypass {};
    std::array<float, 4> bandGainMeter {}, bandLevelMeter {};
    float inputLevel = -96, outputLevel = -96;
    int meterSampleRate = 48000;
    // The outer array holds channels and the inner one holds samples; copyAudioHistory hands it
    // over whole.
    juce::Array<juce::Array<float>> history;
    juce::String latestVersion;

    juce::String getLatestVersion() override { return latestVersion; }

    float getInputGain() override { return inputGain; }
    void setInputGain (float v) override { inputGain = set ("setInputGain", v, -100, 24, "InputGain"); }
    float getOutputGain() override { return outputGain; }
    void setOutputGain (float v) override { outputGain = set ("setOutputGain", v, -100, 24, "OutputGain"); }
    int getNumBands() override { return numBands; }
    // The count is clamped to 1..4 through a float and truncated back, so setNumBands(7) logs
    // "setNumBands 7.00" and stores 4.
    void setNumBands (int n) override { numBands = (int) set ("setNumBands", (float) n, 1, 4, "NumBands"); }
    float getWetMix() override { return wetMix; }
    void setWetMix (float v) override { wetMix = set ("setWetMix", v, 0, 100, "WetMix"); }
    bool getBypassCenter() override { return false; }
    void setBypassCenter (bool) override {}
    bool getBypassLFE() override { return false; }
    void setBypassLFE (bool) override {}
    bool getBypassOther() override { return false; }
    void setBypassOther (bool) override {}
    // The index must be within the array size (0..2 for crossovers, 0..3 for bands); operator[] on
    // std::array does not check it.
    float getCrossover (int i) override { return crossovers[(size_t) i]; }
    // The requested value is logged before clamping. For example, setCrossover(1, 25000) logs
    // "setCrossover1 25000.00" but stores 18000.
    void setCrossover (int i, float v) override { crossovers[(size_t) i] = set (indexed ("setCrossover", i), v, 10, 18000, "Crossover"); }
    float getThreshold (int b) override { return threshold[(size_t) b]; }
    void setThreshold (int b, float v) override { threshold[(size_t) b] = set (indexed ("setThreshold", b), v, -100, 24, "BandThreshold"); }
    float getRatio (int b) override { return ratio[(size_t) b]; }
    void setRatio (int b, float v) override { ratio[(size_t) b] = set (indexed ("setRatio", b), v, 1, 20, "BandRatio"); }
    float getGain (int b) override { return gain[(size_t) b]; }
    void setGain (int b, float v) override { gain[(size_t) b] = set (indexed ("setGain", b), v, -24, 24, "BandGain"); }
    float getAttack (int b) override { return attack[(size_t) b]; }
    void setAttack (int b, float v) override { attack[(size_t) b] = set (indexed ("setAttack", b), v, 1, 999.9f, "BandAttack"); }
    float getRelease (int b) override { return release[(size_t) b]; }
    void setRelease (int b, float v) override { release[(size_t) b] = set (indexed ("setRelease", b), v, 1, 999.9f, "BandRelease"); }
    bool getSolo (int b) override { return solo[(size_t) b]; }
    // Booleans pass through set as 1 or 0 and come back true above 0.5, so they are logged like
    // any other value.
    void setSolo (int b, bool on) override { solo[(size_t) b] = set (indexed ("setSolo", b), on ? 1.0f : 0.0f, 0, 1, "BandSolo") > 0.5f; }
    bool getBypass (int b) override { return bypass[(size_t) b]; }
    void setBypass (int b, bool on) override { bypass[(size_t) b] = set (indexed ("setBypass", b), on ? 1.0f : 0.0f, 0, 1, "BandBypass") > 0.5f; }
    bool getLimitOutput() override { return false; }
    void setLimitOutput (bool) override {}
    bool getUseSidechain() override { return false; }
    void setUseSidechain (bool) override {}
    // Transactions are only logged; unlike setters, they broadcast nothing.
    void beginTransaction (const juce::String& d) override { calls.add ("begin " + d); }
    void endTransaction() override { calls.add ("end"); }
    int getMeterSampleRate() override { return meterSampleRate; }
    float getBandGainMeter (int b) override { return bandGainMeter[(size_t) b]; }
    float getBandLevelMeter (int b) override { return bandLevelMeter[(size_t) b]; }
    float getInputLevelMeter() override { return inputLevel; }
    float getOutputLevelMeter() override { return outputLevel; }
    void copyAudioHistory (juce::Array<juce::Array<float>>& d) override { d = history; }
    juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

    // Only the setter calls, without transactions.
    juce::StringArray setterCalls() const
    {
        // Only entries starting with "set" are kept, so "begin ..." and "end" drop out.
        juce::StringArray r;
        for (auto& c : calls)
            if (c.startsWith ("set"))
                r.add (c);
        return r;
    }

    // A steady sine of the given amplitude in every channel's 4096-sample history.
    void setSineHistory (double hz, double amplitude, int sampleRate, int channels = 2)
    {
        // The meter rate is set together with the samples, so code reading the history sees the
        // rate they were made at.
        meterSampleRate = sampleRate;
        history.clear();
        for (int c = 0; c < channels; ++c)
        {
            juce::Array<float> x;
            // For example, 1000 Hz at 48000 gives 48 samples per cycle, about 85.3 cycles in the
            // 4096 samples.
            for (int n = 0; n < 4096; ++n)
                x.add ((float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * n / sampleRate)));
            history.add (x);
        }
    }

private:
    // For example, indexed("setRatio", 2) gives "setRatio2".
    static juce::String indexed (const char* name, int i) { return name + juce::String (i); }

    // The call is logged and the action word broadcast on every call, even when the value is
    // clamped or unchanged. The clamped value is returned for the caller to store, and listeners
    // receive the word through the message queue.
    float set (const juce::String& what, float v, float lo, float hi, const char* word)
    {
        calls.add (what + " " + juce::String (v, 2));
        broadcaster.sendActionMessage (word);
        return juce::jlimit (lo, hi, v);
    }
};
} // namespace mbctest
