// The plug-in's audio processor: owns the parameters, the multiband engine,
// the two message FIFOs, the meter history and the program table, and is the
// editor's MBCParamManager. Buses: the main input and output (mono or stereo,
// the same), and an optional key (sidechain) input, mono or stereo, off until
// the host enables it. The Standalone app has one input bus: its channels
// after the audio's are the key (StandaloneInputs).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/HttpPoster.h"
#include "about/VersionCheck.h"
#include "processor/EditSession.h"
#include "processor/MBCParamManager.h"
#include "processor/MessageFifo.h"
#include "processor/MessageThreadTicker.h"
#include "processor/MeterHistory.h"
#include "processor/ParameterChangeFlags.h"
#include "processor/ParameterReferences.h"
#include "processor/ProgramTable.h"

#include "mbc_engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <vector>

class Tarvex_mbcAudioProcessor : public juce::AudioProcessor,
                                 public MBCParamManager,
                                 public juce::AudioProcessorValueTreeState::Listener,
                                 public juce::ChangeBroadcaster,
                                 public juce::ChangeListener,
                                 public HttpPoster
{
public:
    static constexpr int meterFifoBytes = 131072;

    Tarvex_mbcAudioProcessor();
    // For tests: an engine that failed to be created (null) gives pass-through.
    // For tests: the version service address too (empty: no version check).
    explicit Tarvex_mbcAudioProcessor (MbcEngine* engineToOwn,
                                       const juce::String& versionServiceUrl = VersionCheck::serviceUrl());
    ~Tarvex_mbcAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "Halvorine MBC"; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override;
    int getCurrentProgram() override { return programs.current(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override { return programs.name (index); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // MBCParamManager: bands 0..3 and crossovers 0..2; other indexes read 0 /
    // false and set nothing.
    float getInputGain() override;
    void setInputGain (float dB) override;
    float getOutputGain() override;
    void setOutputGain (float dB) override;
    int getNumBands() override;
    void setNumBands (int count) override;
    float getWetMix() override;
    void setWetMix (float percent) override;
    bool getBypassCenter() override { return false; }
    void setBypassCenter (bool) override {}
    bool getBypassLFE() override { return false; }
    void setBypassLFE (bool) override {}
    bool getBypassOther() override { return false; }
    void setBypassOther (bool) override {}
    float getCrossover (int index) override;
    void setCrossover (int index, float hz) override;
    float getThreshold (int band) override;
    void setThreshold (int band, float dB) override;
    float getRatio (int band) override;
    void setRatio (int band, float ratio) override;
    float getGain (int band) override;
    void setGain (int band, float dB) override;
    float getAttack (int band) override;
    void setAttack (int band, float ms) override;
    float getRelease (int band) override;
    void setRelease (int band, float ms) override;
    bool getSolo (int band) override;
    void setSolo (int band, bool on) override;
    bool getBypass (int band) override;
    void setBypass (int band, bool on) override;
    bool getLimitOutput() override { return false; }
    void setLimitOutput (bool) override {}
    bool getUseSidechain() override;
    void setUseSidechain (bool on) override;
    void beginTransaction (const juce::String&) override {}
    void endTransaction() override {}
    int getMeterSampleRate() override { return meters.sampleRate(); }
    float getBandGainMeter (int band) override { return meters.bandGain (band); }
    float getBandLevelMeter (int band) override { return meters.bandLevel (band); }
    float getInputLevelMeter() override { return meters.inputPeak(); }
    float getOutputLevelMeter() override { return meters.outputPeak(); }
    void copyAudioHistory (juce::Array<juce::Array<float>>& destination) override { meters.copyHistory (destination); }
    juce::ActionBroadcaster* getActionBroadcaster() override { return actionBroadcaster.get(); }
    juce::String getLatestVersion() override { return latestVersion; }

    // Message thread: the version service's reply (HttpPoster).
    void onResponse (const PostResponse& response) override;

    // Any thread that changes a parameter, the audio thread included: marks it
    // changed for the message thread, never waiting.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    // Message thread: turns the marked parameters into action words.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // Message thread, every 10 ms: takes in meter frames, announces marked parameters.
    // Message thread, every 10 ms (tests and mbc-render call it themselves):
    // meters and parameter changes on to the editor.
    void timerCallback();
    // For tests and tools that drain the meters by hand, with no ticks between.
    void stopMessageTicks() { ticker->stop(); }

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const MbcEngineParams& getEngineParams() const noexcept { return engineParams; }
    bool hasEngine() const noexcept { return engine != nullptr; }
    // The window's undo history, A/B slots and loaded preset (message thread).
    EditSession& getEditSession() noexcept { return editSession; }

    // What the detectors heard in the last block (any thread).
    enum class KeyInput { off, absent, connected };
    KeyInput getKeyInput() const noexcept { return keyInput.load (std::memory_order_relaxed); }

    // The action word an ID change is announced with ("Band2Ratio" -> "BandRatio").
    static juce::String actionWordFor (const juce::String& parameterID);

private:
    static constexpr int keyBus = 1, maxKeyChannels = 2;
    static BusesProperties buses();
    // The Standalone app: the key is on the main input, behind the audio.
    const bool keyBehindAudio;

    // Lends the key to the engine for this block: the key bus's channels, or
    // silence when the switch is on and no key bus is there; none when off.
    int chooseKey (const juce::AudioBuffer<float>& buffer, int numAudio, const float** key);
    void processSubBlock (float* const* channels, int numChannels, const float* const* key, int numKey,
                          int offset, int numSamples);
    void refreshEngineParameters(); // engineParams from the parameters, channel count aside
    bool setBandParam (int band, int field, float value);
    template <typename Param>
    bool setPlain (Param* p, float value, const char* tag);

    juce::AudioProcessorValueTreeState parameters;
    ParameterReferences refs;
    juce::StringArray parameterIds; // in getParameters() order
    ParameterChangeFlags changedParameters { getParameters().size() };
    // A host may destroy the plug-in on a thread of its own (LV2 hosts do)
    // while the message thread is inside the timer or the change callback:
    // the destructor waits for that callback, and none runs afterwards.
    std::mutex messageWork;
    bool closing = false; // guarded by messageWork
    std::unique_ptr<MessageThreadTicker> ticker; // calls timerCallback; stopped first when closing
    // Message thread, with messageWork held: the action word of each parameter changed since.
    void announceChangedParameters();
    MessageFifo meterFifo { meterFifoBytes };
    ProgramTable programs;
    std::unique_ptr<juce::ActionBroadcaster> actionBroadcaster;
    MeterHistory meters;

    MbcEngine* engine = nullptr;
    MbcEngineParams engineParams {};
    int announcedBlock = 0; // last samples-per-block from prepareToPlay
    std::vector<float> keySilence; // engineParams.maxBlock zeros, grown only by prepareToPlay
    std::atomic<KeyInput> keyInput { KeyInput::off };
    juce::String latestVersion; // message thread; a newer version reported by the version service
    EditSession editSession { *this }; // last: reads the parameters when built

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tarvex_mbcAudioProcessor)
};
