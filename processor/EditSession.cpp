// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/EditSession.h"

#include "processor/FactoryProgramGroups.h"
#include "processor/FactoryPrograms.h"
#include "processor/SettingsRecord.h"
#include "processor/StatePersistence.h"

namespace
{
using ScopedLock = juce::ScopedLock;

// Two refs are equal on name, user flag and known flag. Stored settings are compared only when
// known is set, because an unknown ref carries no settings that were read.
bool samePreset (const EditSession::PresetRef& a, const EditSession::PresetRef& b)
{
    return a.name == b.name && a.user == b.user && a.known == b.known
           && (! a.known || SettingsRecord::same (a.settings, b.settings));
}

bool sameState (const EditSession::State& a, const EditSession::State& b)
{
    // Used by addStep to drop steps in which nothing changed: the shown slot, the compare mode and
    // both slots' settings and presets must all match.
    if (a.shown != b.shown || a.compared != b.compared)
        return false;
    for (size_t s = 0; s < 2; ++s)
        if (! SettingsRecord::same (a.slots[s].settings, b.slots[s].settings) || ! samePreset (a.slots[s].preset, b.slots[s].preset))
            return false;
    return true;
}

EditSession::PresetRef factoryRef (int index)
{
    // Factory refs are never user presets and are always known, with the program's record as their
    // settings.
    return { juce::String (juce::CharPointer_ASCII (factoryPrograms[index].name)), false, true, factoryPrograms[index].record };
}

const char* slotName (int slot) { return slot == 0 ? "A" : "B"; }
} // namespace

EditSession::EditSession (MBCParamManager& t, PresetStore s) : target (t), store (std::move (s))
{
    // A new plug-in holds the default settings, which are the first program's.
    current.slots[0].preset = factoryRef (0);
    // The preset ref is set before capture, so it survives, while capture fills the shown slot
    // from the live parameters and mirrors it into the other slot.
    current = capture();
    // The lifeline is what the queued callback in restoredFrom reaches the session through.
    lifeline->session = this;
}

EditSession::~EditSession()
{
    // Clearing the pointer under the mutex means a queued callback either finishes first or finds
    // null.
    const std::lock_guard<std::mutex> held (lifeline->mutex);
    lifeline->session = nullptr;
}

//==============================================================================
EditSession::State EditSession::capture()
{
    // capture starts from current and reloads only the shown slot from the parameters. Until a
    // switch or copy turns on compare mode, the other slot mirrors the shown one.
    auto state = current;
    state.slots[(size_t) state.shown].settings = SettingsRecord::read (target);
    if (! state.compared)
        state.slots[(size_t) (1 - state.shown)] = state.slots[(size_t) state.shown];
    return state;
}

void EditSession::apply (const State& state)
{
    // Only the shown slot reaches the parameters; the hidden slot lives in current alone.
    current = state;
    SettingsRecord::apply (target, state.slots[(size_t) state.shown].settings);
}

void EditSession::addStep (const juce::String& label, const State& before, const State& after)
{
    // A change that leaves the state as it was adds no step, but listeners are still told.
    if (! sameState (before, after))
        history.add ({ label, before, after });
    sendChangeMessage();
}

template <typename Change>
void EditSession::record (const char* label, Change&& change)
{
    const ScopedLock sl (lock);
    // Inside a gesture, each change is applied without a step of its own; endTransaction records
    // the span from transactionStart as one step.
    if (transactionOpen)
    {
        change();
        return;
    }
    // Capturing before and after the change lets undo put back exactly the pre-edit state.
    const auto before = capture();
    change();
    addStep (label, before, capture());
}

void EditSession::setInputGain (float dB) { record ("Change Input Gain", [&] { target.setInputGain (dB); }); }
void EditSession::setOutputGain (float dB) { record ("Change Output Gain", [&] { target.setOutputGain (dB); }); }
void EditSession::setNumBands (int count) { record ("Change Band Count", [&] { target.setNumBands (count); }); }
void EditSession::setWetMix (float percent) { record ("Change Effect Amount", [&] { target.setWetMix (percent); }); }
void EditSession::setCrossover (int index, float hz) { record ("Change Crossover", [&] { target.setCrossover (index, hz); }); }
void EditSession::setThreshold (int band, float dB) { record ("Change Band Threshold", [&] { target.setThreshold (band, dB); }); }
void EditSession::setRatio (int band, float ratio) { record ("Change Band Ratio", [&] { target.setRatio (band, ratio); }); }
void EditSession::setGain (int band, float dB) { record ("Change Band Gain", [&] { target.setGain (band, dB); }); }
void EditSession::setAttack (int band, float ms) { record ("Change Band Attack", [&] { target.setAttack (band, ms); }); }
void EditSession::setRelease (int band, float ms) { record ("Change Band Release", [&] { target.setRelease (band, ms); }); }
void EditSession::setSolo (int band, bool on) { record ("Change Band Solo", [&] { target.setSolo (band, on); }); }
void EditSession::setBypass (int band, bool on) { record ("Change Band Bypass", [&] { target.setBypass (band, on); }); }

void EditSession::beginTransaction (const juce::String& description)
{
    const ScopedLock sl (lock);
    // Opening a gesture while one is open first records the old one as its own step.
    if (transactionOpen)
        endTransaction();
    transactionOpen = true;
    transactionLabel = description;
    transactionStart = capture();
    // The parameter manager gets its own begin and end calls alongside the session's.
    target.beginTransaction (description);
}

void EditSession::endTransaction()
{
    const ScopedLock sl (lock);
    if (! transactionOpen)
        return;
    transactionOpen = false;
    target.endTransaction();
    // One step covers the whole gesture; a gesture that ends where it started adds none.
    addStep (transactionLabel, transactionStart, capture());
}

//==============================================================================
bool EditSession::canUndo() const { const ScopedLock sl (lock); return history.canUndo(); }
bool EditSession::canRedo() const { const ScopedLock sl (lock); return history.canRedo(); }
juce::String EditSession::undoLabel() const { const ScopedLock sl (lock); return history.undoLabel(); }
juce::String EditSession::redoLabel() const { const ScopedLock sl (lock); return history.redoLabel(); }

void EditSession::undo()
{
    const ScopedLock sl (lock);
    // A pending gesture becomes a step first, so undo takes that gesture back rather than an older
    // step.
    if (transactionOpen)
        endTransaction();
    if (auto* state = history.undo())
        apply (*state);
    sendChangeMessage();
}

void EditSession::redo()
{
    const ScopedLock sl (lock);
    if (transactionOpen)
        endTransaction();
    if (auto* state = history.redo())
        apply (*state);
    sendChangeMessage();
}

//==============================================================================
int EditSession::shownSlot() const
{
    const ScopedLock sl (lock);
    return current.shown;
}

void EditSession::showSlot (int slot)
{
    const ScopedLock sl (lock);
    // Out-of-range slots and the slot already shown are ignored.
    if (slot < 0 || slot > 1 || slot == current.shown)
        return;
    const auto before = capture();
    auto after = before;
    after.shown = slot;
    // Switching turns on compare mode, so capture stops mirroring and each slot keeps its own
    // settings. On the first switch from A to B, B holds A's mirrored settings, so the sound does
    // not change.
    after.compared = true;
    apply (after);
    addStep (juce::String ("Switch to ") + slotName (slot), before, capture());
}

void EditSession::copySlot (int from, int to)
{
    const ScopedLock sl (lock);
    if (from < 0 || from > 1 || to < 0 || to > 1 || from == to)
        return;
    const auto before = capture();
    auto after = before;
    // Both the settings and the preset ref are copied.
    after.slots[(size_t) to] = before.slots[(size_t) from];
    after.compared = true;
    apply (after);
    addStep (juce::String ("Copy ") + slotName (from) + " to " + slotName (to), before, capture());
}

MbcEngineParams EditSession::slotSettings (int slot)
{
    const ScopedLock sl (lock);
    // The slot index is clamped into 0..1, and capture makes the shown slot reflect the live
    // parameters.
    return capture().slots[(size_t) juce::jlimit (0, 1, slot)].settings;
}

//==============================================================================
EditSession::PresetRef EditSession::loadedPreset() const
{
    const ScopedLock sl (lock);
    return current.slots[(size_t) current.shown].preset;
}

bool EditSession::isEdited()
{
    const ScopedLock sl (lock);
    const auto& preset = current.slots[(size_t) current.shown].preset;
    // A slot with no known preset never counts as edited.
    return preset.known && ! SettingsRecord::same (preset.settings, SettingsRecord::read (target));
}

void EditSession::loadSettings (const juce::String& label, const MbcEngineParams& settings, PresetRef preset)
{
    const ScopedLock sl (lock);
    if (transactionOpen)
        endTransaction();
    const auto before = capture();
    auto after = before;
    auto& slot = after.slots[(size_t) after.shown];
    slot.settings = settings;
    slot.preset = std::move (preset);
    apply (after);
    // What the parameters hold (snapped to their steps), for Revert and the edited mark.
    current.slots[(size_t) current.shown].preset.settings = SettingsRecord::read (target);
    // The after state is captured once the values have been snapped, so redo reproduces them.
    addStep (label, before, capture());
}

void EditSession::loadFactory (int index)
{
    if (index < 0 || index >= numFactoryPrograms)
        return;
    auto preset = factoryRef (index);
    loadSettings ("Load " + preset.name, preset.settings, preset);
}

juce::Result EditSession::loadUser (const juce::String& name)
{
    MbcEngineParams settings {};
    // If the read fails, nothing changes and the store's result is returned.
    if (auto result = store.read (name, settings); result.failed())
        return result;
    loadSettings ("Load " + name, settings, { name, true, true, settings });
    return juce::Result::ok();
}

void EditSession::revert()
{
    const auto preset = loadedPreset();
    // Revert is an ordinary load and so can itself be undone; a preset that is not known does
    // nothing.
    if (preset.known)
        loadSettings ("Revert to " + preset.name, preset.settings, preset);
}

void EditSession::stepPreset (int delta)
{
    struct Choice { juce::String name; bool user; int program; };
    std::vector<Choice> order;
    // Cycle order: factory programs in group order, then each readable user preset in the order
    // the store lists them.
    for (const auto& group : factoryProgramGroups())
        for (int p : group.programs)
            order.push_back ({ factoryRef (p).name, false, p });
    for (const auto& entry : store.list())
        if (entry.readable)
            order.push_back ({ entry.name, true, -1 });

    const auto loaded = loadedPreset();
    int at = -1;
    // If the same name appears more than once, the last match wins.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].user == loaded.user && order[i].name == loaded.name)
            at = (int) i;
    const int n = (int) order.size();
    // With n = 5 and at = 0, a delta of -1 gives ((0 - 1) % 5 + 5) % 5 = 4, wrapping to the last
    // entry. When the loaded preset is not in the list, a forward step goes to the first entry and
    // a backward step to the last.
    const int next = at < 0 ? (delta > 0 ? 0 : n - 1) : ((at + delta) % n + n) % n;
    const auto& choice = order[(size_t) next];
    if (choice.user)
        loadUser (choice.name);
    else
        loadFactory (choice.program);
}

juce::Result EditSession::save()
{
    const auto preset = loadedPreset();
    // Only a named user preset is overwritten in place, with replaceExisting set.
    if (! preset.user || preset.name.isEmpty())
        return juce::Result::fail ("Factory presets cannot be changed: use Save As to keep these settings under a name.");
    return saveAs (preset.name, true);
}

juce::Result EditSession::saveAs (const juce::String& name, bool replaceExisting)
{
    const ScopedLock sl (lock);
    // The live parameters are saved, not the slot record.
    const auto settings = SettingsRecord::read (target);
    if (auto result = store.save (name, settings, replaceExisting); result.failed())
        return result;
    // The shown slot now refers to the saved preset, so isEdited reads false afterwards.
    current.slots[(size_t) current.shown].preset = { name, true, true, settings };
    sendChangeMessage();
    return juce::Result::ok();
}

juce::Result EditSession::rename (const juce::String& from, const juce::String& to)
{
    const ScopedLock sl (lock);
    if (auto result = store.rename (from, to); result.failed())
        return result;
    // Any slot that referred to the old user name follows the rename.
    for (auto& slot : current.slots)
        if (slot.preset.user && slot.preset.name == from)
            slot.preset.name = to;
    sendChangeMessage();
    return juce::Result::ok();
}

juce::Result EditSession::remove (const juce::String& name)
{
    const ScopedLock sl (lock);
    auto result = store.remove (name);
    // Listeners are told whether or not the store call succeeded.
    sendChangeMessage();
    return result;
}

//==============================================================================
EditSession::PresetRef EditSession::resolve (const juce::String& name, bool user)
{
    if (name.isEmpty())
        return {};
    // User refs stay unknown here; resolveUserPresets fills in their settings later.
    if (user) // read on the message thread, by resolveUserPresets
        return { name, true, false, {} };
    for (int p = 0; p < numFactoryPrograms; ++p)
        if (name == factoryPrograms[p].name)
            return factoryRef (p);
    // A factory name with no match is kept but marked unknown, so isEdited is false for it and
    // Revert does nothing.
    return { name, false, false, {} };
}

// Reading a preset file builds a scratch parameter set, whose timer belongs to the message thread.
void EditSession::resolveUserPresets()
{
    const ScopedLock sl (lock);
    for (auto& slot : current.slots)
        if (slot.preset.user && ! slot.preset.known && slot.preset.name.isNotEmpty())
            slot.preset.known = store.read (slot.preset.name, slot.preset.settings).wasOk();
    sendChangeMessage();
}

bool EditSession::pristine (const State& state)
{
    const auto& preset = state.slots[0].preset;
    // Pristine means slot A is shown, compare mode is off, and there is no preset or only factory
    // program 0, as for a new plug-in.
    const bool noPreset = preset.name.isEmpty() || (! preset.user && preset.name == factoryRef (0).name);
    return state.shown == 0 && ! state.compared && noPreset;
}

void EditSession::addTo (juce::MemoryBlock& blob)
{
    const ScopedLock sl (lock);
    // The first byte must be the format version; otherwise the blob is left untouched.
    if (blob.getSize() < 2 || static_cast<const uint8_t*> (blob.getData())[0] != StatePersistence::formatVersion)
        return;
    // After the version byte, the rest is XML in AudioProcessor's binary form.
    auto xml = juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (blob.getData()) + 1, (int) blob.getSize() - 1);
    if (xml == nullptr)
        return;

    const auto state = capture();
    const bool stale = xml->getChildByName (extraTag) != nullptr; // carried over from a restored state
    // A pristine state with no extra element leaves the blob byte for byte as it was.
    if (pristine (state) && ! stale)
        return; // the very bytes earlier versions wrote

    // Any old extra element is removed, so a pristine state that carried a stale element is
    // written without it.
    xml->deleteAllChildElementsWithTagName (extraTag);
    if (! pristine (state))
    {
        auto* extra = xml->createNewChildElement (extraTag);
        extra->setAttribute ("shown", slotName (state.shown));
        for (int s = 0; s < 2; ++s)
        {
            const auto& slot = state.slots[(size_t) s];
            auto* e = extra->createNewChildElement ("SLOT");
            e->setAttribute ("name", slotName (s));
            e->setAttribute ("preset", slot.preset.name);
            e->setAttribute ("user", slot.preset.user ? 1 : 0);
            // Only the hidden slot's settings are written, and only in compare mode; the shown
            // slot's settings are the parameters already in the blob.
            if (s != state.shown && state.compared)
                for (int i = 0; i < SettingsRecord::numSettings; ++i)
                    e->setAttribute (SettingsRecord::id (i), SettingsRecord::get (slot.settings, i));
        }
    }

    juce::MemoryBlock body;
    juce::AudioProcessor::copyXmlToBinary (*xml, body);
    // The version byte is kept and the body after it is replaced.
    blob.setSize (1);
    blob.append (body.getData(), body.getSize());
}

void EditSession::restoredFrom (const juce::ValueTree& restored)
{
    const ScopedLock sl (lock);
    transactionOpen = false;
    // Any open gesture and all history are dropped, so undo cannot step back past a restore.
    history.clear();

    State state;
    const auto live = SettingsRecord::read (target);
    // Both slots start from the restored live parameters.
    state.slots[0].settings = state.slots[1].settings = live;

    const auto extra = restored.getChildWithName (extraTag);
    if (extra.isValid())
    {
        // Any value other than "B" selects slot A.
        state.shown = extra.getProperty ("shown").toString() == "B" ? 1 : 0;
        for (const auto& e : extra)
        {
            const auto name = e.getProperty ("name").toString();
            // Children that are not SLOT, or whose name is not A or B, are skipped.
            if (! e.hasType ("SLOT") || (name != "A" && name != "B"))
                continue;
            const int s = name == "A" ? 0 : 1;
            auto& slot = state.slots[(size_t) s];
            slot.preset = resolve (e.getProperty ("preset").toString(), (int) e.getProperty ("user", 0) != 0);
            // The shown slot's settings come from the restored parameters, so only the hidden
            // slot's values are read.
            if (s == state.shown)
                continue;
            for (int i = 0; i < SettingsRecord::numSettings; ++i)
            {
                const auto text = e.getProperty (SettingsRecord::id (i)).toString();
                // Only finite numbers are taken, and any one of them turns compare mode on.
                if (StatePersistence::isFiniteNumber (text))
                {
                    SettingsRecord::set (slot.settings, i, text.getFloatValue());
                    state.compared = true;
                }
            }
        }
    }
    current = state;
    // Off the message thread, resolving is queued. The lambda holds its own copy of the lifeline,
    // and the null check covers a session destroyed before the callback runs.
    if (juce::MessageManager::existsAndIsCurrentThread())
        resolveUserPresets();
    else
        juce::MessageManager::callAsync ([line = lifeline] {
            const std::lock_guard<std::mutex> held (line->mutex);
            if (line->session != nullptr)
                line->session->resolveUserPresets();
        });
}
