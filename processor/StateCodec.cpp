// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/StateCodec.h"

#include "processor/ParameterLayout.h"
#include "processor/SettingsRecord.h"
#include "processor/StatePersistence.h"

namespace StateCodec
{
namespace
{
// Just enough of a processor to own a parameter tree like the plug-in's.
class ScratchSettings : public juce::AudioProcessor
{
public:
    // This uses the plug-in's own layout and `PARAMETERS` tree type, with no undo manager, so the
    // state reader sees the same parameters a session would.
    ScratchSettings() : state (*this, nullptr, "PARAMETERS", createParameterLayout()) {}

    // Every `SettingsRecord::id` for 0..34 must name a parameter of that layout. The pointer is
    // dereferenced without a check.
    juce::RangedAudioParameter& parameter (int i) { return *state.getParameter (SettingsRecord::id (i)); }

    // The overrides below only satisfy `AudioProcessor`'s pure virtuals; the scratch processor is
    // never played or shown.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
} // namespace

std::optional<MbcEngineParams> decode (const void* data, size_t size)
{
    // The size cap exists because `restore` takes its size as an `int`.
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    ScratchSettings scratch;
    // Copies of a `ValueTree` share one object, and `==` compares that identity. This detects
    // whether `restore` replaced the tree at all, so a blob holding only default values still
    // counts as accepted.
    const auto untouched = scratch.state.state;
    StatePersistence::restore (scratch.state, data, (int) size);
    if (scratch.state.state == untouched) // the reader refused the blob
        return std::nullopt;

    MbcEngineParams settings {};
    for (int i = 0; i < SettingsRecord::numSettings; ++i)
    {
        auto& p = scratch.parameter (i);
        // `getValue` is normalised. `convertFrom0to1` turns it into the plain value, and `set`
        // then rounds the band count and booleans.
        SettingsRecord::set (settings, i, p.convertFrom0to1 (p.getValue()));
    }
    return settings;
}

juce::MemoryBlock encode (const MbcEngineParams& settings)
{
    // A fresh scratch per call means parameters outside the 35 settings are saved at their
    // defaults.
    ScratchSettings scratch;
    for (int i = 0; i < SettingsRecord::numSettings; ++i)
    {
        auto& p = scratch.parameter (i);
        p.setValueNotifyingHost (p.convertTo0to1 (SettingsRecord::get (settings, i)));
    }
    juce::MemoryBlock blob;
    // `save` flushes the changed parameters into the tree before writing, so setting them above is
    // enough for the blob to carry them.
    StatePersistence::save (scratch.state, blob);
    return blob;
}
} // namespace StateCodec
