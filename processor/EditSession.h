// What the window edits beyond single parameters: undo and redo of every
// change made through it, the A/B slots and the loaded preset. The window
// talks to the processor through this object (an MBCParamManager that
// forwards everything), so a setter call, or everything between
// beginTransaction and endTransaction (a drag), becomes one undo step; a
// host's automation bypasses it and acts on the shown slot, which is the live
// parameters. Knows nothing of components.
//
// Threads: message thread, except addTo and restoredFrom, which a host may
// call on another non-audio thread; a lock keeps them apart.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/EditHistory.h"
#include "processor/MBCParamManager.h"
#include "processor/PresetStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <mutex>

class EditSession : public MBCParamManager,
                    public juce::ChangeBroadcaster
{
public:
    // The preset a slot was loaded from, and its settings (for Revert and
    // the edited mark) when they are known.
    struct PresetRef
    {
        juce::String name; // empty: none (settings of a session)
        bool user = false;
        bool known = false;
        MbcEngineParams settings {};
    };

    struct Slot
    {
        MbcEngineParams settings {}; // of the shown slot: the live parameters when captured
        PresetRef preset;
    };

    struct State
    {
        int shown = 0; // 0: A, 1: B
        bool compared = false; // false until the first switch or copy: B follows A
        std::array<Slot, 2> slots;
    };

    explicit EditSession (MBCParamManager& target, PresetStore store = PresetStore());
    ~EditSession() override;

    //==========================================================================
    // Undo and redo; at least 50 steps are kept.
    bool canUndo() const;
    bool canRedo() const;
    juce::String undoLabel() const;
    juce::String redoLabel() const;
    void undo();
    void redo();

    //==========================================================================
    // A/B: two complete settings slots. Switching and copying are one step each.
    int shownSlot() const;
    void showSlot (int slot);
    void copySlot (int from, int to);
    MbcEngineParams slotSettings (int slot);

    //==========================================================================
    // Presets. Loading one is one undo step; file operations are not undone.
    PresetStore& presets() noexcept { return store; }
    PresetRef loadedPreset() const;
    bool isEdited(); // the shown settings differ from the loaded preset's
    void loadFactory (int index);
    juce::Result loadUser (const juce::String& name);
    void revert();
    // Previous (-1) or next (+1) in the menu's order: factory programs, then
    // the readable user presets.
    void stepPreset (int delta);
    juce::Result save(); // over the loaded user preset
    juce::Result saveAs (const juce::String& name, bool replaceExisting);
    juce::Result rename (const juce::String& from, const juce::String& to);
    juce::Result remove (const juce::String& name);

    //==========================================================================
    // The host's state: the shown settings are the parameters themselves;
    // the other slot and the preset names ride along in one extra child that
    // older versions ignore, written only when it holds something.
    void addTo (juce::MemoryBlock& blob);
    // After the parameters were restored from a state; clears the history.
    void restoredFrom (const juce::ValueTree& restoredState);

    static constexpr const char* extraTag = "AB_COMPARISON";

    //==========================================================================
    // MBCParamManager: forwarded to the target; setters are recorded.
    float getInputGain() override { return target.getInputGain(); }
    void setInputGain (float dB) override;
    float getOutputGain() override { return target.getOutputGain(); }
    void setOutputGain (float dB) override;
    int getNumBands() override { return target.getNumBands(); }
    void setNumBands (int count) override;
    float getWetMix() override { return target.getWetMix(); }
    void setWetMix (float percent) override;
    bool getBypassCenter() override { return target.getBypassCenter(); }
    void setBypassCenter (bool on) override { target.setBypassCenter (on); }
    bool getBypassLFE() override { return target.getBypassLFE(); }
    void setBypassLFE (bool on) override { target.setBypassLFE (on); }
    bool getBypassOther() override { return target.getBypassOther(); }
    void setBypassOther (bool on) override { target.setBypassOther (on); }
    float getCrossover (int index) override { return target.getCrossover (index); }
    void setCrossover (int index, float hz) override;
    float getThreshold (int band) override { return target.getThreshold (band); }
    void setThreshold (int band, float dB) override;
    float getRatio (int band) override { return target.getRatio (band); }
    void setRatio (int band, float ratio) override;
    float getGain (int band) override { return target.getGain (band); }
    void setGain (int band, float dB) override;
    float getAttack (int band) override { return target.getAttack (band); }
    void setAttack (int band, float ms) override;
    float getRelease (int band) override { return target.getRelease (band); }
    void setRelease (int band, float ms) override;
    bool getSolo (int band) override { return target.getSolo (band); }
    void setSolo (int band, bool on) override;
    bool getBypass (int band) override { return target.getBypass (band); }
    void setBypass (int band, bool on) override;
    bool getLimitOutput() override { return target.getLimitOutput(); }
    void setLimitOutput (bool on) override { target.setLimitOutput (on); }
    bool getUseSidechain() override { return target.getUseSidechain(); }
    void setUseSidechain (bool on) override { target.setUseSidechain (on); }
    // A transaction still open when a new one begins is closed first.
    void beginTransaction (const juce::String& description) override;
    void endTransaction() override;
    int getMeterSampleRate() override { return target.getMeterSampleRate(); }
    float getBandGainMeter (int band) override { return target.getBandGainMeter (band); }
    float getBandLevelMeter (int band) override { return target.getBandLevelMeter (band); }
    float getInputLevelMeter() override { return target.getInputLevelMeter(); }
    float getOutputLevelMeter() override { return target.getOutputLevelMeter(); }
    void copyAudioHistory (juce::Array<juce::Array<float>>& destination) override { target.copyAudioHistory (destination); }
    juce::ActionBroadcaster* getActionBroadcaster() override { return target.getActionBroadcaster(); }
    juce::String getLatestVersion() override { return target.getLatestVersion(); }

private:
    template <typename Change>
    void record (const char* label, Change&& change);
    State capture();
    void apply (const State& state);
    void addStep (const juce::String& label, const State& before, const State& after);
    void loadSettings (const juce::String& label, const MbcEngineParams& settings, PresetRef preset);
    PresetRef resolve (const juce::String& name, bool user);
    void resolveUserPresets();
    bool pristine (const State& state);

    MBCParamManager& target;
    PresetStore store;
    mutable juce::CriticalSection lock;
    State current; // slots[current.shown].settings is refreshed by capture()
    EditHistory<State> history;
    bool transactionOpen = false;
    juce::String transactionLabel;
    State transactionStart;

    // Work posted to the message thread reaches the session through this: a
    // host may destroy the plug-in on a thread of its own while the message
    // thread runs that work, and the destructor waits for it to finish.
    struct Lifeline
    {
        std::mutex mutex;
        EditSession* session = nullptr;
    };
    std::shared_ptr<Lifeline> lifeline = std::make_shared<Lifeline>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditSession)
};
