// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"

Tarvex_mbcAudioProcessorEditor::Tarvex_mbcAudioProcessorEditor (juce::AudioProcessor& p, MBCParamManager& params,
                                                                EditSession* session)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (true, false);
    // The panel gets its parameter manager before it is registered as a listener, so it has it
    // before any action message arrives.
    panel = std::make_unique<MBCPanel>();
    panel->setParamManager (&params);
    auto& spectrum = panel->getSpectrumPanel();
    spectrum.setParamManager (&params);
    spectrum.getDrawer().setParamManager (&params);
    spectrum.getDrawer().registerWithManagerAbove (spectrum);

    auto* broadcaster = params.getActionBroadcaster();
    broadcaster->addActionListener (&spectrum.getDrawer());
    broadcaster->addActionListener (&spectrum);
    // All three listen on the same broadcaster and receive the messages sent just below.
    broadcaster->addActionListener (panel.get());
    // Every listener loads the current values when these arrive.
    for (auto* word : { "InputGain", "OutputGain", "NumBands", "WetMix", "Crossover", "BandRelease", "BandAttack",
                        "BandGain", "BandThreshold", "BandRatio", "BandSolo", "BandBypass", "BypassCenter",
                        "BypassLFE", "BypassOther", "LimitOutput", "UseSidechain", "MonitoringOff" })
        broadcaster->sendActionMessage (word);

    if (session != nullptr)
    {
        presetBar = std::make_unique<PresetBar> (*session);
        panel->addAndMakeVisible (*presetBar);
        // The panel's traverser takes the preset bar's buttons from here, so Tab goes through them
        // after the logo.
        panel->stripFocusOrder = presetBar->focusOrder();
    }

    // The key is the host's second input bus; the switch is the parameter.
    sidechainNotice = std::make_unique<SidechainNotice> ([&params, &p] {
        if (! params.getUseSidechain())
            return SidechainNotice::State::audio;
        // With the switch on, a key counts only when the host gives a second input bus with at
        // least one channel; otherwise the notice shows noKey.
        return p.getBusCount (true) > 1 && p.getChannelCountOfBus (true, 1) > 0 ? SidechainNotice::State::key
                                                                                  : SidechainNotice::State::noKey;
    });
    panel->addChildComponent (*sidechainNotice);

    // Limits are set before the size, so the default 720 x 480 already lies within them.
    setResizeLimits (minWidth, minHeight, maxSize, maxSize);
    setSize (defaultWidth, defaultHeight);
    addAndMakeVisible (*panel);

    // Only the Standalone app restores and remembers its window size.
    if (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        rememberSize (std::make_unique<WindowSizeMemory>());
}

Tarvex_mbcAudioProcessorEditor::~Tarvex_mbcAudioProcessorEditor()
{
    sizeMemory.reset();
    // Cleared before the preset bar goes, so the panel keeps no pointers to its buttons; the bar
    // and the notice, both children of the panel, are destroyed before it.
    panel->stripFocusOrder.clear();
    presetBar.reset();
    sidechainNotice.reset();
    panel.reset();
}

void Tarvex_mbcAudioProcessorEditor::resized()
{
    // A host may set any size; hold it to the limits.
    const int w = juce::jlimit (minWidth, maxSize, getWidth());
    const int h = juce::jlimit (minHeight, maxSize, getHeight());
    // A host asking for 300 x 200 gets setSize (440, 300); that call runs resized() again with
    // legal values, and the return skips a second layout here.
    if (w != getWidth() || h != getHeight())
    {
        setSize (w, h);
        return;
    }
    if (panel != nullptr)
        panel->setSize (w, h);
    // Placed after the panel's setSize, which lays the panel out synchronously, so the logo's
    // bounds are already current.
    if (presetBar != nullptr)
        presetBar->setBounds (PresetBar::boundsIn (panel->logo.getBounds()));
    if (sidechainNotice != nullptr)
        sidechainNotice->placeIn (panel->getSpectrumPanel().getBounds());
    if (sizeMemory != nullptr)
        sizeMemory->save ({ w, h });
}

void Tarvex_mbcAudioProcessorEditor::rememberSize (std::unique_ptr<WindowSizeMemory> memory)
{
    // Cleared first so the resize that the load triggers is not saved anywhere; the new memory
    // saves only later sizes.
    sizeMemory = nullptr;
    if (const auto saved = memory->load())
        setSize (saved->x, saved->y); // held to the limits by resized()
    sizeMemory = std::move (memory);
}
