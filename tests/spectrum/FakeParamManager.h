// An MBCParamManager that keeps its settings in plain members, records every
// call the editor side makes and announces each set with the processor's tag,
// so panel and drawer tests need no processor.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MBCParamManager.h"

#include <array>
#include <cmath>

namespace mbctest
{
    // The public members stand in for the processor's parameters, and each getter reads them
    // directly. Each setter that is not a no-op stores its value, appends a call line to calls and
    // then broadcasts a tag word. So a listener woken by that message already finds its call
    // recorded.
    class FakeParamManager : public MBCParamManager
    {
    public:
        // The defaults are unity gain and a fully wet mix of 100.
        float inputGain = 0, outputGain = 0, wetMix = 100;
        int numBands = 4;
        // There are three crossovers, indexed 0 to 2. No index is checked, so callers must stay in
        // range.
        std::array<float, 3> crossovers { 200, 2000, 10000 };
        // Each array has one entry per band, for up to four bands. Ratio starts at 1, attack at 10
        // and release at 100; threshold and gain start at 0.
        std::array<float, 4> threshold {}, ratio { 1, 1, 1, 1 }, gain {}, attack { 10, 10, 10, 10 }, release { 100, 100, 100, 100 };
        std::array<bool, 4> solo {}, bypass {};
        // This stays 0 until setSineHistory sets it.
        int meterSampleRate = 0;
        std::array<float, 4> bandGainMeter {};
        juce::Array<juce::Array<float>> history;
        juce::StringArray calls; // "setCrossover 1 2000", "begin Change Crossover", "end", ...
        juce::ActionBroadcaster broadcaster;

        float getInputGain() override { return inputGain; }
        void setInputGain (float v) override { inputGain = v; tag ("setInputGain", "InputGain"); }
        float getOutputGain() override { return outputGain; }
        void setOutputGain (float v) override { outputGain = v; tag ("setOutputGain", "OutputGain"); }
        int getNumBands() override { return numBands; }
        void setNumBands (int n) override
        {
            // The stored count is clamped to 1..4, but the call text carries the requested count.
            // For example, setNumBands (7) stores 4 and records "setNumBands 7".
            numBands = juce::jlimit (1, 4, n);
            tag ("setNumBands " + juce::String (n), "NumBands");
        }
        float getWetMix() override { return wetMix; }
        void setWetMix (float v) override { wetMix = v; tag ("setWetMix", "WetMix"); }
        // The centre, LFE and other-channel bypasses are fixed off. Their setters record nothing
        // and send no message.
        bool getBypassCenter() override { return false; }
        void setBypassCenter (bool) override {}
        bool getBypassLFE() override { return false; }
        void setBypassLFE (bool) override {}
        bool getBypassOther() override { return false; }
        void setBypassOther (bool) override {}

        float getCrossover (int i) override { return crossovers[(size_t) i]; }
        void setCrossover (int i, float hz) override
        {
            // The frequency is clamped to 10..18000 Hz. The recorded text keeps the requested
            // value, so setCrossover (0, 5) stores 10 while the call line shows 5.
            crossovers[(size_t) i] = juce::jlimit (10.0f, 18000.0f, hz);
            tag ("setCrossover " + juce::String (i) + " " + juce::String (hz, 2), "Crossover");
        }
        float getThreshold (int b) override { return threshold[(size_t) b]; }
        void setThreshold (int b, float v) override { threshold[(size_t) b] = v; tag ("setThreshold", "BandThreshold"); }
        float getRatio (int b) override { return ratio[(size_t) b]; }
        void setRatio (int b, float v) override { ratio[(size_t) b] = v; tag ("setRatio", "BandRatio"); }
        float getGain (int b) override { return gain[(size_t) b]; }
        void setGain (int b, float v) override { gain[(size_t) b] = v; tag ("setGain", "BandGain"); }
        float getAttack (int b) override { return attack[(size_t) b]; }
        void setAttack (int b, float v) override { attack[(size_t) b] = v; tag ("setAttack", "BandAttack"); }
        float getRelease (int b) override { return release[(size_t) b]; }
        void setRelease (int b, float v) override { release[(size_t) b] = v; tag ("setRelease", "BandRelease"); }
        bool getSolo (int b) override { return solo[(size_t) b]; }
        void setSolo (int b, bool on) override
        {
            solo[(size_t) b] = on;
            // The flag is recorded as 0 or 1 after the band index, and likewise for setBypass.
            tag ("setSolo " + juce::String (b) + " " + juce::String ((int) on), "BandSolo");
        }
        bool getBypass (int b) override { return bypass[(size_t) b]; }
        void setBypass (int b, bool on) override
        {
            bypass[(size_t) b] = on;
            tag ("setBypass " + juce::String (b) + " " + juce::String ((int) on), "BandBypass");
        }
        bool getLimitOutput() override { return false; }
        void setLimitOutput (bool) override {}
        bool getUseSidechain() override { return false; }
        void setUseSidechain (bool) override {}

        // Transactions are only recorded as "begin <description>" and "end". They send no action
        // message, so only the calls list shows their order around the setters.
        void beginTransaction (const juce::String& d) override { calls.add ("begin " + d); }
        void endTransaction() override { calls.add ("end"); }

        int getMeterSampleRate() override { return meterSampleRate; }
        // The band index is not checked. The level meters are fixed at 0 per band and -96 for
        // input and output.
        float getBandGainMeter (int b) override { return bandGainMeter[(size_t) b]; }
        float getBandLevelMeter (int) override { return 0; }
        float getInputLevelMeter() override { return -96; }
        float getOutputLevelMeter() override { return -96; }
        // The caller's array is replaced with the whole stored history.
        void copyAudioHistory (juce::Array<juce::Array<float>>& d) override { d = history; }
        juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

        // A steady sine of the given amplitude in every channel's 4096-sample history.
        void setSineHistory (double hz, double amplitude, int sampleRate, int channels = 2)
        {
            // The meter rate is set together with the history, so readers pair the samples with
            // the rate they were made at.
            meterSampleRate = sampleRate;
            history.clear();
            for (int c = 0; c < channels; ++c)
            {
                juce::Array<float> x;
                for (int n = 0; n < 4096; ++n)
                    x.add ((float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * n / sampleRate)));
                history.add (x);
            }
        }

    private:
        // The call is recorded before the broadcast, which sets the order a listener sees.
        void tag (const juce::String& call, const juce::String& word)
        {
            calls.add (call);
            broadcaster.sendActionMessage (word);
        }
    };
}
