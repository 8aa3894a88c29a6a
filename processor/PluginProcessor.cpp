// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

#include "processor/CrossoverOrder.h"
#include "processor/StandaloneInputs.h"
#include "processor/StatePersistence.h"

#include <set>

namespace
{
MbcEngineParams initialEngineParams()
{
    MbcEngineParams p {};
    p.maxBlock = 1024;
    p.numChannels = 2;
    p.sampleRate = 48000;
    p.metering = 1;
    p.mix = 100.0f;
    p.numBands = MBC_MAX_BANDS;
    for (auto& band : p.bands)
        band = { 0.0f, 2.0f, 0.0f, 10.0f, 10.0f, 0, 0 };
    p.crossoverHz[0] = 200.0f;
    p.crossoverHz[1] = 2000.0f;
    p.crossoverHz[2] = 10000.0f;
    return p;
}

bool validBand (int band) { return band >= 0 && band < ParamID::maxBands; }
bool validCrossover (int index) { return index >= 0 && index < ParamID::numCrossovers; }

bool loadedAsStandalone()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

// Main input and output, stereo; a key (sidechain) bus for hosts to enable.
// The Standalone app's audio player matches the device's channels against
// layouts of one input bus and feeds nothing else: there the key comes in on
// the main input behind the audio. That bus offers four channels (its
// default, which the app's audio settings read) but starts with two, so the
// app opens two inputs until the user picks more.
juce::AudioProcessor::BusesProperties Tarvex_mbcAudioProcessor::buses()
{
    if (loadedAsStandalone())
        return BusesProperties()
            .withInput ("Input", juce::AudioChannelSet::discreteChannels (StandaloneInputs::offered), true)
            .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

Tarvex_mbcAudioProcessor::Tarvex_mbcAudioProcessor() : Tarvex_mbcAudioProcessor (mbcEngineCreate()) {}

Tarvex_mbcAudioProcessor::Tarvex_mbcAudioProcessor (MbcEngine* engineToOwn, const juce::String& versionServiceUrl)
    : AudioProcessor (buses()),
      keyBehindAudio (loadedAsStandalone()),
      parameters (*this, nullptr, StatePersistence::rootTag, createParameterLayout()),
      refs (parameters),
      actionBroadcaster (std::make_unique<juce::ActionBroadcaster>()),
      engine (engineToOwn),
      engineParams (initialEngineParams())
{
    if (engine != nullptr)
    {
        engine->setParameters (engine, &engineParams);
        // Room for a stereo key now, so switching it on never allocates on the audio thread.
        engine->setKey (engine, maxKeyChannels);
        engine->setKey (engine, 0);
    }
    keySilence.assign ((size_t) engineParams.maxBlock, 0.0f);
    if (keyBehindAudio)
        setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::stereo());

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        parameterIds.add (ranged != nullptr ? ranged->paramID : juce::String());
        if (ranged != nullptr)
            parameters.addParameterListener (ranged->paramID, this);
    }
    ticker = std::make_unique<MessageThreadTicker> ([this] { timerCallback(); }, 10);
    VersionCheck::postOnce (*this, versionServiceUrl); // once per host process
}

Tarvex_mbcAudioProcessor::~Tarvex_mbcAudioProcessor()
{
    stopPosting(); // no reply reaches a half-destroyed processor
    ticker->stop();  // waits for a tick under way; none follows
    {
        const std::lock_guard<std::mutex> held (messageWork);
        closing = true;
    }
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.removeParameterListener (ranged->paramID, this);
    if (engine != nullptr)
        engine->destroy (engine);
}

//==============================================================================
bool Tarvex_mbcAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto out = layouts.getMainOutputChannelSet();
    if (keyBehindAudio)
        return layouts.inputBuses.size() == 1 && layouts.outputBuses.size() == 1
            && StandaloneInputs::supports (layouts.getMainInputChannelSet().size(), out.size());
    if ((out != mono && out != stereo) || layouts.getMainInputChannelSet() != out)
        return false;
    const auto key = layouts.inputBuses.size() > keyBus ? layouts.getChannelSet (true, keyBus) : juce::AudioChannelSet();
    return key.isDisabled() || key == mono || key == stereo;
}

void Tarvex_mbcAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engineParams.sampleRate = (int32_t) sampleRate;
    engineParams.maxBlock = juce::jmax (engineParams.maxBlock, samplesPerBlock);
    announcedBlock = juce::jmax (0, samplesPerBlock);
    if (keySilence.size() < (size_t) engineParams.maxBlock)
        keySilence.assign ((size_t) engineParams.maxBlock, 0.0f);
    if (engine != nullptr)
    {
        // The settings of now, not of the last block: the reset below then
        // starts from them at once, with no glide from whatever played before
        // (a restored session must sound the same from its first sample).
        refreshEngineParameters();
        engine->setParameters (engine, &engineParams);
        engine->reset (engine);
    }
}

void Tarvex_mbcAudioProcessor::refreshEngineParameters()
{
    engineParams.mix = getWetMix();
    engineParams.inputGainDb = getInputGain();
    engineParams.outputGainDb = getOutputGain();
    engineParams.numBands = getNumBands();
    const auto crossovers = orderedCrossovers (*this, engineParams.numBands);
    for (int k = 0; k < ParamID::numCrossovers; ++k)
        engineParams.crossoverHz[k] = crossovers[(size_t) k];
    for (int b = 0; b < ParamID::maxBands; ++b)
    {
        auto& band = engineParams.bands[b];
        band.thresholdDb = getThreshold (b);
        band.ratio = getRatio (b);
        band.gainDb = getGain (b);
        band.attackMs = getAttack (b);
        band.releaseMs = getRelease (b);
        band.solo = getSolo (b) ? 1 : 0;
        band.bypass = getBypass (b) ? 1 : 0;
    }
}

void Tarvex_mbcAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    for (int c = numIn; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    // The audio is the main bus only (in the Standalone app, as many of its
    // channels as there are outputs): the key's channels follow it in the buffer.
    const int numAudio = juce::jmin (keyBehindAudio ? StandaloneInputs::audioChannels (getMainBusNumInputChannels(), getMainBusNumOutputChannels())
                                                    : getMainBusNumInputChannels(),
                                     numIn);
    if (engine == nullptr || numAudio <= 0)
        return;

    engineParams.numChannels = numAudio;
    refreshEngineParameters();
    engine->setParameters (engine, &engineParams);
    const float* key[maxKeyChannels] {};
    const int numKey = chooseKey (buffer, numAudio, key);

    // A block longer than announced is run in announced-size pieces (never
    // longer than the engine accepts), so it is compressed exactly as the same
    // audio in announced-size blocks would be.
    const int piece = announcedBlock > 0 ? juce::jmin (announcedBlock, engineParams.maxBlock) : engineParams.maxBlock;
    float* const* channels = buffer.getArrayOfWritePointers();
    if (numSamples <= piece)
    {
        processSubBlock (channels, numAudio, key, numKey, 0, numSamples);
        return;
    }
    for (int offset = 0; offset < numSamples; offset += piece)
        processSubBlock (channels, numAudio, key, numKey, offset, juce::jmin (piece, numSamples - offset));
}

int Tarvex_mbcAudioProcessor::chooseKey (const juce::AudioBuffer<float>& buffer, int numAudio, const float** key)
{
    int numKey = 0;
    auto input = KeyInput::off;
    if (getUseSidechain())
    {
        const int available = buffer.getNumChannels() - numAudio;
        const int inLayout = keyBehindAudio ? StandaloneInputs::keyChannels (getMainBusNumInputChannels(), getMainBusNumOutputChannels())
                                            : getChannelCountOfBus (true, keyBus);
        numKey = juce::jlimit (0, juce::jmin (maxKeyChannels, available), inLayout);
        for (int c = 0; c < numKey; ++c)
            key[c] = buffer.getReadPointer (numAudio + c);
        input = numKey > 0 ? KeyInput::connected : KeyInput::absent;
        if (numKey == 0)
        {
            key[0] = keySilence.data(); // the switch is on: the detectors hear silence, not the audio
            numKey = 1;
        }
    }
    engine->setKey (engine, numKey);
    keyInput.store (input, std::memory_order_relaxed);
    return numKey;
}

void Tarvex_mbcAudioProcessor::processSubBlock (float* const* channels, int numChannels, const float* const* key,
                                                int numKey, int offset, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
        engine->setChannel (engine, c, channels[c] + offset);
    // Silence is one block long and read from its start.
    for (int c = 0; c < numKey; ++c)
        engine->setKeyChannel (engine, c, key[c] + (key[c] == keySilence.data() ? 0 : offset));
    engine->process (engine, numSamples);

    const MbcMeterFrame* frame = nullptr;
    int32_t bytes = 0;
    if (engine->getMeters (engine, &frame, &bytes) == MBC_OK && frame != nullptr)
        MeterHistory::send (meterFifo, *frame);
}

juce::AudioProcessorEditor* Tarvex_mbcAudioProcessor::createEditor()
{
    return new Tarvex_mbcAudioProcessorEditor (*this, editSession, &editSession);
}

//==============================================================================
int Tarvex_mbcAudioProcessor::getNumPrograms()
{
    // VST3 hosts get no program list.
    return wrapperType == wrapperType_VST3 ? 0 : programs.size();
}

void Tarvex_mbcAudioProcessor::setCurrentProgram (int index)
{
    // JUCE's LV2 wrapper publishes the programs as presets and calls this only
    // when the host loads one, which must bring the preset's values every time.
    if (wrapperType == wrapperType_LV2)
        programs.load (index, *this);
    else
        programs.switchTo (index, *this);
}

void Tarvex_mbcAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    StatePersistence::save (parameters, destination);
    editSession.addTo (destination);
}

void Tarvex_mbcAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto previous = parameters.state;
    StatePersistence::restore (parameters, data, sizeInBytes);
    if (parameters.state != previous) // refused blobs change nothing
        editSession.restoredFrom (parameters.copyState());
}

//==============================================================================
template <typename Param>
bool Tarvex_mbcAudioProcessor::setPlain (Param* p, float value, const char* tag)
{
    if (! ParameterReferences::write (*p, value))
        return false;
    actionBroadcaster->sendActionMessage (tag);
    return true;
}

float Tarvex_mbcAudioProcessor::getInputGain() { return ParameterReferences::read (*refs.inputGain); }
void Tarvex_mbcAudioProcessor::setInputGain (float dB) { setPlain (refs.inputGain, dB, "InputGain"); }
float Tarvex_mbcAudioProcessor::getOutputGain() { return ParameterReferences::read (*refs.outputGain); }
void Tarvex_mbcAudioProcessor::setOutputGain (float dB) { setPlain (refs.outputGain, dB, "OutputGain"); }
int Tarvex_mbcAudioProcessor::getNumBands() { return ParameterReferences::read (*refs.numBands); }
void Tarvex_mbcAudioProcessor::setNumBands (int count) { setPlain (refs.numBands, (float) count, "NumBands"); }
float Tarvex_mbcAudioProcessor::getWetMix() { return ParameterReferences::read (*refs.wetMix); }
void Tarvex_mbcAudioProcessor::setWetMix (float percent) { setPlain (refs.wetMix, percent, "WetMix"); }

float Tarvex_mbcAudioProcessor::getCrossover (int index)
{
    return validCrossover (index) ? ParameterReferences::read (*refs.crossovers[(size_t) index]) : 0.0f;
}

void Tarvex_mbcAudioProcessor::setCrossover (int index, float hz)
{
    if (validCrossover (index))
        setPlain (refs.crossovers[(size_t) index], hz, "Crossover");
}

#define MBC_BAND_FLOAT_ACCESSORS(Name, member, tag)                                         \
    float Tarvex_mbcAudioProcessor::get##Name (int band)                                    \
    {                                                                                       \
        return validBand (band) ? ParameterReferences::read (*refs.bands[(size_t) band].member) : 0.0f; \
    }                                                                                       \
    void Tarvex_mbcAudioProcessor::set##Name (int band, float value)                        \
    {                                                                                       \
        if (validBand (band))                                                               \
            setPlain (refs.bands[(size_t) band].member, value, tag);                        \
    }

MBC_BAND_FLOAT_ACCESSORS (Threshold, threshold, "BandThreshold")
MBC_BAND_FLOAT_ACCESSORS (Ratio, ratio, "BandRatio")
MBC_BAND_FLOAT_ACCESSORS (Gain, gain, "BandGain")
MBC_BAND_FLOAT_ACCESSORS (Attack, attack, "BandAttack")
MBC_BAND_FLOAT_ACCESSORS (Release, release, "BandRelease")
#undef MBC_BAND_FLOAT_ACCESSORS

bool Tarvex_mbcAudioProcessor::getSolo (int band)
{
    return validBand (band) && ParameterReferences::read (*refs.bands[(size_t) band].solo);
}

void Tarvex_mbcAudioProcessor::setSolo (int band, bool on)
{
    if (! validBand (band))
        return;
    ParameterReferences::write (*refs.bands[(size_t) band].solo, on);
    actionBroadcaster->sendActionMessage ("BandSolo");
}

bool Tarvex_mbcAudioProcessor::getUseSidechain() { return ParameterReferences::read (*refs.useSidechain); }

void Tarvex_mbcAudioProcessor::setUseSidechain (bool on)
{
    ParameterReferences::write (*refs.useSidechain, on);
    actionBroadcaster->sendActionMessage ("UseSidechain");
}

bool Tarvex_mbcAudioProcessor::getBypass (int band)
{
    return validBand (band) && ParameterReferences::read (*refs.bands[(size_t) band].bypass);
}

void Tarvex_mbcAudioProcessor::setBypass (int band, bool on)
{
    if (! validBand (band))
        return;
    ParameterReferences::write (*refs.bands[(size_t) band].bypass, on);
    actionBroadcaster->sendActionMessage ("BandBypass");
}

//==============================================================================
void Tarvex_mbcAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Runs on whichever thread set the parameter, possibly the audio thread:
    // mark it, never waiting. The timer announces it on the message thread
    // (a change message to ourselves would iterate a listener list that a
    // host destroying the plug-in on its own thread could be changing).
    for (int i = 0; i < parameterIds.size(); ++i)
        if (parameterIds.getReference (i) == parameterID)
        {
            changedParameters.mark (i);
            break;
        }
}

juce::String Tarvex_mbcAudioProcessor::actionWordFor (const juce::String& parameterID)
{
    if (parameterID.startsWith ("Band"))
        return "Band" + parameterID.substring (5);
    if (parameterID.startsWith ("Crossover"))
        return "Crossover";
    return parameterID;
}

void Tarvex_mbcAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const std::lock_guard<std::mutex> held (messageWork);
    if (! closing)
        announceChangedParameters();
}

void Tarvex_mbcAudioProcessor::announceChangedParameters()
{
    std::set<juce::String> ids;
    changedParameters.take ([&] (int index) { ids.insert (parameterIds[index]); });
    for (const auto& parameterID : ids)
        actionBroadcaster->sendActionMessage (actionWordFor (parameterID));
}

void Tarvex_mbcAudioProcessor::timerCallback()
{
    const std::lock_guard<std::mutex> held (messageWork);
    if (closing)
        return;
    // One notice per tick however many frames came: listeners read the
    // meters as they are now, and a notice per frame (hundreds a tick at
    // small blocks) could flood the message queue faster than it drains.
    juce::MemoryBlock frame;
    bool metered = false;
    while (meterFifo.pop (frame))
        metered = meters.take (frame.getData(), frame.getSize()) || metered;
    if (metered)
        actionBroadcaster->sendActionMessage ("Monitoring");

    if (changedParameters.pending())
        announceChangedParameters();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Tarvex_mbcAudioProcessor();
}

void Tarvex_mbcAudioProcessor::onResponse (const PostResponse& response)
{
    if (auto latest = VersionCheck::latestVersionFrom (response); latest.isNotEmpty())
        latestVersion = latest;
}
