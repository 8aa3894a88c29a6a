// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MBCPanel.h"

#include "editor/MBCLookAndFeel.h"
#include "editor/MeterScaleLabels.h"
#include "editor/PanelFocusOrder.h"
#include "editor/PeakHold.h"
#include "editor/ReadableText.h"
#include "editor/SharedLookAndFeel.h"
#include "editor/Theme.h"
#include "spectrum/SpectrumAxes.h"

#include <algorithm>
#include <cmath>

namespace
{
using Item = juce::FlexItem;
using Box = juce::FlexBox;

Item nested (juce::Component& c, Box& box)
{
    // The component takes the item's bounds, and performLayout then lays out box inside that same
    // rectangle.
    Item item (c);
    item.associatedFlexBox = &box;
    return item;
}

Item margins (Item item, float top, float right, float bottom, float left)
{
    // This takes the margins in top, right, bottom, left order.
    return item.withMargin (Item::Margin (top, right, bottom, left));
}

// Fraction of the spectrum's width at frequency f (inverse of its frequency axis).
float spectrumFraction (float hz)
{
    // The frequency is clamped to 10..20000 Hz, and a non-finite one is treated as 10 Hz, before
    // the axis mapping.
    return (float) SpectrumAxes::FrequencyToX (juce::jlimit (10.0, 20000.0, std::isfinite (hz) ? (double) hz : 10.0));
}

} // namespace

//==============================================================================
MBCPanel::SharedStyle::SharedStyle() : lookAndFeel (SharedLookAndFeel::acquire())
{
    // Theme::reload may throw. A throwing constructor never runs its destructor, so the look and
    // feel acquired in the initialiser is released here before rethrowing.
    try
    {
        Theme::reload();
    }
    catch (...)
    {
        SharedLookAndFeel::release();
        throw;
    }
    // The shared look and feel becomes the default only once the theme has loaded.
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
}

MBCPanel::SharedStyle::~SharedStyle()
{
    // This release pairs with the acquire in the constructor.
    SharedLookAndFeel::release();
}

//==============================================================================
MBCPanel::MBCPanel() : lookAndFeel (style.lookAndFeel)
{
    // Meters and spectrum move in the same frames (see updateMeters).
    spectrumPanel.getDrawer().setPacedByOwner (true);

    logo.setName ("mLogo");
    addAndMakeVisible (logo);

    const std::pair<juce::Label*, const char*> labels[] = {
        { &ratioLabel, "Ratio" }, { &attackLabel, "Attack" }, { &releaseLabel, "Release" }, { &thresholdLabel, "Threshold" } };
    const char* labelNames[] = { "mRatioLabel", "mAttackLabel", "mReleaseLabel", "mThresholdLabel" };
    // labels and labelNames are parallel arrays indexed by i.
    for (int i = 0; i < 4; ++i)
    {
        labels[i].first->setName (labelNames[i]);
        labels[i].first->setText (labels[i].second, juce::dontSendNotification);
        labels[i].first->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*labels[i].first);
    }
    // The threshold label overrides the centring the loop just gave it.
    thresholdLabel.setJustificationType (juce::Justification::centredLeft);

    thresholdSlider.setName ("mThresholdSlider");
    thresholdSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    thresholdSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // An interval of 0 makes the threshold slider continuous over -80..24 dB.
    thresholdSlider.setRange (-80.0, 24.0, 0.0);
    addAndMakeVisible (thresholdSlider);

    gainLabel.setName ("mGainLabel");
    gainLabel.setText ("Gain", juce::dontSendNotification);
    gainLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (gainLabel);

    spectrumPanel.setName ("mSpectrumPanel");
    addAndMakeVisible (spectrumPanel);

    const std::pair<ValueSpinner*, const char*> spinners[] = {
        { &ratioSpinner, "mRatioSpinner" }, { &attackSpinner, "mAttackSpinner" },
        { &releaseSpinner, "mReleaseSpinner" }, { &gainSpinner, "mGainSpinner" } };
    for (auto& [spinner, name] : spinners)
    {
        spinner->setName (name);
        addAndMakeVisible (*spinner);
    }
    // These numbers rank components for JUCE's default traverser, which
    // createKeyboardFocusTraverser falls back to while closing. The full order is: focus eater 1,
    // effect amount 2, fields 3 to 5, ratio 6, gain 7, attack 8, release 9, channel toggles 10 to
    // 12.
    ratioSpinner.setExplicitFocusOrder (6);
    attackSpinner.setExplicitFocusOrder (8);
    releaseSpinner.setExplicitFocusOrder (9);
    gainSpinner.setExplicitFocusOrder (7);

    const std::tuple<juce::TextButton*, const char*, const char*, int> toggles[] = {
        { &toggleCenter, "mToggleCenter", "CENTER", 10 }, { &toggleLFE, "mToggleLFE", "LFE", 11 },
        { &toggleOther, "mToggleOther", "OTHER", 12 } };
    for (auto& [button, name, text, order] : toggles)
    {
        button->setName (name);
        button->setButtonText (text);
        button->setExplicitFocusOrder (order);
        addAndMakeVisible (*button);
    }

    focusEater.setName ("mFocusEater");
    focusEater.setText ("(focus eater)", juce::dontSendNotification);
    // The focus eater comes first in the explicit order. Its bounds are set once, below, and
    // layOut never moves it.
    focusEater.setExplicitFocusOrder (1);
    addAndMakeVisible (focusEater);

    for (auto* slider : { &inputGainSlider, &outputGainSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearVertical);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // The input and output meters both cover -100..24 dB in 0.1 dB steps.
        slider->setRange (-100.0, 24.0, 0.1);
    }
    inputGainSlider.setName ("mInputGainSlider");
    addAndMakeVisible (inputGainSlider);
    inputGainLabel.setName ("mInputGainLabel");
    inputGainLabel.setText ("Input", juce::dontSendNotification);
    inputGainLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (inputGainLabel);
    outputGainSlider.setName ("mOutputGainSlider");
    addAndMakeVisible (outputGainSlider);
    outputGainLabel.setName ("mOutputGainLabel");
    outputGainLabel.setText ("Output", juce::dontSendNotification);
    outputGainLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (outputGainLabel);

    wetMixLabel.setName ("mWetMixLabel");
    wetMixLabel.setText ("Effect Amount", juce::dontSendNotification);
    wetMixLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (wetMixLabel);
    wetMixSpinner.setName ("mWetMixSpinner");
    wetMixSpinner.setExplicitFocusOrder (2);
    addAndMakeVisible (wetMixSpinner);

    limitToggle.setName ("mLimitToggle");
    limitToggle.setButtonText ("LIMIT");
    addAndMakeVisible (limitToggle);
    sidechainToggle.setName ("mSidechainToggle");
    sidechainToggle.setButtonText ("SIDECHAIN");
    addAndMakeVisible (sidechainToggle);
    processChannelsLabel.setName ("mProcessChannelsLabel");
    processChannelsLabel.setText ("Process Channels\n", juce::dontSendNotification);
    addAndMakeVisible (processChannelsLabel);

    const std::tuple<DecibelField*, const char*, int> fields[] = {
        { &inputGainEditor, "mInputGainEditor", 3 }, { &outputGainEditor, "mOutputGainEditor", 4 },
        { &thresholdEditor, "mThresholdEditor", 5 } };
    for (auto& [field, name, order] : fields)
    {
        field->setName (name);
        field->setExplicitFocusOrder (order);
        addAndMakeVisible (*field);
    }

    // None of these labels is editable.
    for (auto* label : { &ratioLabel, &attackLabel, &releaseLabel, &thresholdLabel, &gainLabel, &focusEater,
                         &inputGainLabel, &outputGainLabel, &wetMixLabel, &processChannelsLabel })
    {
        label->setEditable (false);
        label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::textWhenEditingColourId, juce::Colours::black);
    }

    addAndMakeVisible (bandStatus);
    addAndMakeVisible (thresholdScale);
    addAndMakeVisible (rightArea);
    addAndMakeVisible (bandPointer);

    // setSize triggers resized, which returns early while paramManager is null. The first real
    // layout waits until a manager is set and a later resize or applyTheme runs.
    setSize (720, 480);

    // Finishing the controls.
    for (auto* slider : { &inputGainSlider, &outputGainSlider })
    {
        slider->setTextValueSuffix ("dB");
        // A double-click returns the meter slider to 0 dB.
        slider->setDoubleClickReturnValue (true, 0.0);
        // Clicking a gain slider leaves the keyboard focus where it is.
        slider->setMouseClickGrabsKeyboardFocus (false);
        slider->addListener (this);
    }
    thresholdSlider.setMouseClickGrabsKeyboardFocus (false);
    thresholdSlider.addListener (this);
    thresholdSlider.unitsPerPixel = 0.2;
    thresholdSlider.defaultValue = -24.0;
    // Each slider opens its typed field and passes itself as the control that gets the focus back.
    // The init-captures copy the pointers, because structured bindings cannot be captured directly
    // before C++20.
    for (auto [slider, field] : { std::pair (&inputGainSlider, &inputGainEditor), std::pair (&outputGainSlider, &outputGainEditor),
                                  std::pair (&thresholdSlider, &thresholdEditor) })
        slider->onEditRequest = [slider = slider, field = field] { field->beginEditing (slider); };
    // As a keyboard focus container, the panel's createKeyboardFocusTraverser governs Tab order
    // among its children.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    using Unit = TypedValueParser::Unit;
    struct SpinnerSetup { ValueSpinner& s; const char* suffix; Unit unit; double lo, hi, sensitivity; bool log; double def; };
    // Each row gives suffix, unit, range, drag sensitivity, logarithmic scale and default. For
    // example, ratio runs 1..20 logarithmically and starts at 2:1.
    const SpinnerSetup setups[] = {
        { ratioSpinner, ":1", Unit::ratio, 1.0, 20.0, 0.005, true, 2.0 },
        { attackSpinner, "ms", Unit::milliseconds, 1.0, 999.9, 0.01, true, 30.0 },
        { releaseSpinner, "ms", Unit::milliseconds, 1.0, 999.9, 0.01, true, 80.0 },
        { gainSpinner, "dB", Unit::decibels, -24.0, 24.0, 0.1, false, 0.0 },
        { wetMixSpinner, "%", Unit::percent, 0.0, 100.0, 0.25, false, 100.0 },
    };
    for (const auto& c : setups)
    {
        c.s.suffix = c.suffix;
        c.s.unit = c.unit;
        c.s.minimum = c.lo;
        c.s.maximum = c.hi;
        c.s.sensitivity = c.sensitivity;
        c.s.logarithmic = c.log;
        c.s.defaultValue = c.def;
        // The default is shown before this panel is added as a listener.
        c.s.setValue (c.def);
        c.s.addChangeListener (this);
    }

    // The fields read and write through the manager, which is set before any message arrives.
    inputGainEditor.read = [this] { return paramManager->getInputGain(); };
    inputGainEditor.write = [this] (float v) { paramManager->setInputGain (v); };
    outputGainEditor.read = [this] { return paramManager->getOutputGain(); };
    outputGainEditor.write = [this] (float v) { paramManager->setOutputGain (v); };
    // The threshold field reads and writes selectedBand at call time, so it follows band changes.
    thresholdEditor.read = [this] { return paramManager->getThreshold (selectedBand); };
    thresholdEditor.write = [this] (float v) { paramManager->setThreshold (selectedBand, v); };

    for (auto* button : { &toggleCenter, &toggleLFE, &toggleOther, &limitToggle, &sidechainToggle })
    {
        // Clicks flip each button's own state first, so buttonClicked reads the new state.
        button->setClickingTogglesState (true);
        // With all four edges marked connected, drawButtonBackground draws square corners.
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                   | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->addListener (this);
    }
    // Messages from the spectrum panel, such as "SelectBand2", also arrive in
    // actionListenerCallback.
    spectrumPanel.addActionListener (this);

    focusEater.setWantsKeyboardFocus (true);
    focusEater.setBounds (-8, 472, 56, 12);

    // The manager is still null here, so applyTheme restyles without laying out.
    applyTheme();
    attachContext (*this);

    // The sidechain switch is the one toggle this product has.
    for (auto* c : std::initializer_list<juce::Component*> { &toggleCenter, &toggleLFE, &toggleOther, &limitToggle,
                                                             &processChannelsLabel })
        c->setVisible (false);
    // The placeholder text is cleared once setup is done.
    focusEater.setText ({}, juce::dontSendNotification);

    // All trail layers, layer 0 included, start at the meters' -100 dB minimum, so no trail shows
    // before the first meter frame.
    for (auto* slider : { &inputGainSlider, &outputGainSlider })
        for (int k = 0; k < numTrailLayers; ++k)
            lookAndFeel->meterLayer (slider, k).value = -100.0f;
}

MBCPanel::~MBCPanel()
{
    // Members go one by one from here: focus must not move among them, nor
    // the focus order be built from those already gone.
    closing = true;
    // Focus is dropped only if it lies inside this panel, before any member goes.
    if (hasKeyboardFocus (true))
        juce::Component::unfocusAllComponents();
    // Listening stops so that no message reaches a half-destroyed panel.
    spectrumPanel.removeActionListener (this);
    if (paramManager != nullptr)
        if (auto* broadcaster = paramManager->getActionBroadcaster())
            broadcaster->removeActionListener (this);
    detachContext();
    // The spinners still exist here, because members are destroyed only after this body runs.
    for (auto* s : { &ratioSpinner, &attackSpinner, &releaseSpinner, &gainSpinner, &wetMixSpinner })
        s->removeChangeListener (this);
}

void MBCPanel::setParamManager (MBCParamManager* manager)
{
    // This only stores the pointer. Layout, meters and edits stay idle while it is null.
    paramManager = manager;
}

//==============================================================================
void MBCPanel::resized()
{
    // Without a manager there is no layout, and positionBandPointer would return early anyway.
    if (paramManager == nullptr)
        return;

    // When selectOverrides reports a different override set for this size, applyTheme restyles and
    // lays out. Otherwise only the layout runs.
    if (Theme::selectOverrides (Theme::overrideNameFor ((float) getWidth(), (float) getHeight())))
        applyTheme(); // ends in a layout pass of its own
    else
        layOut();
}

void MBCPanel::layOut()
{
    const float labelsH = Theme::number ("labels", "height");
    const float spinnerH = Theme::number ("spinners", "height");
    const float spinnerW = Theme::number ("spinners", "width");
    const float fieldH = Theme::number ("gain_editors", "height");
    // The field width comes from the theme, widened where needed to fit "-100.0dB".
    const float fieldW = (float) thresholdEditor.widthFor ((int) Theme::number ("gain_editors", "width"));
    const float meterW = Theme::number ("gain_meter_width");
    const float m = Theme::number ("band_controls_margin");
    const float margin = Theme::number ("margin");

    Box inputColumn, outputColumn;
    // Input and output columns are built alike: label, typed field, then the meter taking the
    // remaining height.
    for (auto [box, label, field, slider] : { std::tuple (&inputColumn, &inputGainLabel, &inputGainEditor, &inputGainSlider),
                                              std::tuple (&outputColumn, &outputGainLabel, &outputGainEditor, &outputGainSlider) })
    {
        box->flexDirection = Box::Direction::column;
        box->items.add (Item (*label).withHeight (labelsH));
        box->items.add (Item (*field).withWidth (fieldW).withHeight (fieldH).withAlignSelf (Item::AlignSelf::center));
        box->items.add (Item (*slider).withFlex (1.0f).withWidth (meterW).withAlignSelf (Item::AlignSelf::center));
    }

    Box gainBox;
    gainBox.items.add (Item (inputColumn).withFlex (1.0f));
    // A 20 px spacer that may grow at 0.3 of the columns' rate separates the two meters.
    gainBox.items.add (Item().withWidth (20.0f).withFlex (0.3f));
    gainBox.items.add (Item (outputColumn).withFlex (1.0f));

    // Wide and short windows: the effect amount beside the gain meters rather
    // than above them, so that the meters get the column's whole height.
    const float leftW = juce::jmin (300.0f, 80.0f + ((float) getWidth() - 2.0f * margin - 95.0f) / 6.0f);
    const bool sideBySide = Theme::currentOverrides() == "short_overrides" && leftW >= 240.0f;
    // The mix group is wide enough for its label text plus 8 px.
    const float mixW = std::ceil (wetMixLabel.getFont().getStringWidthFloat (wetMixLabel.getText())) + 8.0f;

    Box mixGroup, leftColumn;
    mixGroup.flexDirection = leftColumn.flexDirection = Box::Direction::column;
    mixGroup.justifyContent = Box::JustifyContent::center;
    mixGroup.items.add (Item (wetMixLabel).withHeight (labelsH));
    mixGroup.items.add (Item().withHeight (10.0f));
    mixGroup.items.add (Item (wetMixSpinner).withWidth (spinnerW).withHeight (spinnerH).withAlignSelf (Item::AlignSelf::center));
    // The sidechain switch under the effect amount: both decide what the bands do.
    const float toggleH = 24.0f, toggleW = juce::jmax (spinnerW, (float) sidechainToggle.getBestWidthForHeight ((int) toggleH));
    mixGroup.items.add (Item().withHeight (8.0f));
    mixGroup.items.add (Item (sidechainToggle).withWidth (toggleW).withHeight (toggleH).withAlignSelf (Item::AlignSelf::center));
    if (sideBySide)
    {
        leftColumn.flexDirection = Box::Direction::row;
        leftColumn.items.add (Item (mixGroup).withWidth (juce::jmax (mixW, toggleW)).withMargin ({ 0, 0, 0, 6 }));
        leftColumn.items.add (Item (separator).withMinWidth (1.0f).withMargin ({ 10, 0, 10, 6 }));
        leftColumn.items.add (Item (gainBox).withFlex (1.0f).withMargin (10.0f));
        leftColumn.items.add (Item (bottomSpacer));
    }
    else
    {
        leftColumn.items.add (Item().withHeight (10.0f));
        // The stacked mix group height is the sum of its fixed parts: label, 10 px gap, spinner, 8
        // px gap and toggle.
        leftColumn.items.add (Item (mixGroup).withHeight (labelsH + 10.0f + spinnerH + 8.0f + toggleH));
        leftColumn.items.add (Item().withHeight (10.0f));
        leftColumn.items.add (Item (separator).withMinHeight (1.0f));
        // The meters take whatever height remains, from an 80 px basis, with 10 px margins all
        // round.
        leftColumn.items.add (Item (gainBox).withFlex (1.0f).withHeight (80.0f).withMargin (10.0f));
        leftColumn.items.add (Item (bottomSpacer).withMinHeight (1.0f));
    }

    Box thresholdRow;
    thresholdRow.justifyContent = Box::JustifyContent::spaceBetween;
    // The label is as wide as its text plus 8 px, capped at 100 px.
    const float labelW = juce::jmin (100.0f, std::ceil (thresholdLabel.getFont().getStringWidthFloat (thresholdLabel.getText())) + 8.0f);
    thresholdRow.items.add (Item (thresholdLabel).withWidth (labelW).withHeight (labelsH).withAlignSelf (Item::AlignSelf::center));
    // The band status takes the space between label and field, with 8 px each side.
    thresholdRow.items.add (Item (bandStatus).withFlex (1.0f).withMargin ({ 0, 8, 0, 8 }));
    thresholdRow.items.add (Item (thresholdEditor).withWidth (fieldW).withHeight (fieldH).withAlignSelf (Item::AlignSelf::center));

    Box groups[4];
    Box spinnerRow;
    spinnerRow.justifyContent = Box::JustifyContent::spaceBetween;
    const std::pair<juce::Label*, ValueSpinner*> groupItems[] = {
        { &ratioLabel, &ratioSpinner }, { &gainLabel, &gainSpinner }, { &attackLabel, &attackSpinner }, { &releaseLabel, &releaseSpinner } };
    for (int i = 0; i < 4; ++i)
    {
        groups[i].flexDirection = Box::Direction::column;
        groups[i].items.add (Item (*groupItems[i].first).withMinHeight (labelsH));
        groups[i].items.add (Item().withMinHeight (6.0f));
        groups[i].items.add (Item (*groupItems[i].second).withMinHeight (spinnerH));
        // Each label-and-spinner group is spinnerW wide; spaceBetween spreads the four groups
        // across the row.
        spinnerRow.items.add (Item (groups[i]).withWidth (spinnerW).withHeight (labelsH + 6.0f + spinnerH));
    }

    Box bandControls;
    bandControls.flexDirection = Box::Direction::column;
    bandControls.items.add (margins (Item (thresholdRow).withHeight (Theme::number ("above_threshold_height")), 0, m, 0, m));
    // The slider and its scale extend 10 px further on each side than the threshold row.
    bandControls.items.add (margins (Item (thresholdSlider).withHeight (meterW), 0, m - 10.0f, 0, m - 10.0f));
    bandControls.items.add (margins (Item (thresholdScale).withHeight (Theme::number ("threshold_scale_height")), 0, m - 10.0f, 0, m - 10.0f));
    bandControls.items.add (margins (Item (spinnerRow).withFlex (1.0f), Theme::number ("below_threshold_margin"), m, 4.0f, m));

    Box rightColumn;
    rightColumn.flexDirection = Box::Direction::column;
    rightColumn.items.add (Item (spectrumPanel).withFlex (1.0f).withMinHeight (32.0f));
    // bandControlsArea gets the theme height, and the band control boxes are laid out inside it.
    rightColumn.items.add (nested (bandControlsArea, bandControls).withHeight (Theme::number ("band_controls_height")));

    Box mainRow;
    // The left panel starts at 80 px, grows at one fifth the right area's rate and stops at 300
    // px.
    mainRow.items.add (nested (leftPanel, leftColumn).withFlex (1.0f).withWidth (80.0f).withMaxWidth (300.0f));
    mainRow.items.add (Item().withWidth (15.0f));
    mainRow.items.add (nested (rightArea, rightColumn).withFlex (5.0f));

    Box outer;
    outer.flexDirection = Box::Direction::column;
    outer.items.add (Item (logo).withHeight (48.0f));
    outer.items.add (Item (mainRow).withFlex (1.0f).withMargin (margin));
    outer.performLayout (getLocalBounds().toFloat());

    // The pointer depends on the new spectrum and band-area bounds, so it is repositioned after
    // every layout. The about panel covers the whole panel.
    positionBandPointer();
    aboutPanel.setSize (getWidth(), getHeight());
}

//==============================================================================
void MBCPanel::applyTheme()
{
    for (auto* s : { &ratioSpinner, &attackSpinner, &releaseSpinner, &gainSpinner, &wetMixSpinner })
        s->applyTheme();

    const auto fade = Theme::colour ("meter_fade_color");
    // The fade colour's alpha is 0..255. Trail i gets (1 - (i - 1) / 40) * alpha: with alpha 200,
    // trail 1 gets 200, trail 21 gets 100 and trail 41 gets 0.
    const float alpha = (float) fade.getAlpha();
    for (auto* slider : { &inputGainSlider, &outputGainSlider })
    {
        // Layer 0 is the live meter bar; the higher layers are its fading trail.
        lookAndFeel->meterLayer (slider, 0).colour = Theme::colour ("meter_color");
        for (int i = 1; i < numTrailLayers; ++i)
        {
            const auto a = juce::jmin (255.0f, std::round ((1.0f - (float) (i - 1) / 40.0f) * alpha));
            lookAndFeel->meterLayer (slider, i).colour = fade.withAlpha ((juce::uint8) a);
        }
        slider->repaint();
    }

    for (auto* label : { &ratioLabel, &attackLabel, &releaseLabel, &thresholdLabel, &gainLabel, &processChannelsLabel,
                         &inputGainLabel, &outputGainLabel, &wetMixLabel })
    {
        label->setColour (juce::Label::textColourId, Theme::colour ("labels", "color"));
        label->setFont (Theme::font ("labels", "font"));
        label->setColour (juce::Label::outlineColourId, Theme::colour ("labels", "outline"));
    }

    for (auto* button : { &limitToggle, &sidechainToggle, &toggleCenter, &toggleLFE, &toggleOther })
    {
        button->setColour (juce::TextButton::buttonColourId, Theme::colour ("toggles", "inactive_color"));
        button->setColour (juce::TextButton::buttonOnColourId, Theme::colour ("toggles", "active_color"));
        button->setColour (juce::TextButton::textColourOffId, Theme::colour ("toggles", "active_color"));
        button->setColour (juce::TextButton::textColourOnId, Theme::colour ("toggles", "inactive_color"));
    }

    for (auto* field : { &inputGainEditor, &outputGainEditor, &thresholdEditor })
    {
        const auto text = Theme::colour ("gain_editors", "text");
        field->setColour (juce::TextEditor::backgroundColourId, Theme::colour ("gain_editors", "background"));
        field->setColour (juce::TextEditor::textColourId, text);
        field->setColour (juce::CaretComponent::caretColourId, text);
        field->setColour (juce::TextEditor::highlightColourId, Theme::colour ("spinners", "highlight_color"));
        field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        field->setJustification (juce::Justification::centred);
        field->setSelectAllWhenFocused (true);
        field->applyFontToAllText (Theme::font ("gain_editors", "font"));
        field->applyColourToAllText (text);
    }

    // Band colours come after the shared label colours, so they override the text colour for the
    // band-control labels.
    updateBandColours();
    spectrumPanel.getDrawer().refreshBandColours();
    for (int b = 0; b < 4; ++b)
    {
        for (auto [button, kind] : { std::pair<juce::TextButton*, juce::String> { &spectrumPanel.getBypassButton (b), "bypass" },
                                     std::pair<juce::TextButton*, juce::String> { &spectrumPanel.getSoloButton (b), "solo" } })
        {
            // Theme keys are built from the kind, as in "solo_on_text" or "bypass_color".
            button->setColour (juce::TextButton::buttonColourId, Theme::colour ((kind + "_color").toRawUTF8()));
            button->setColour (juce::TextButton::buttonOnColourId, Theme::colour ((kind + "_on_color").toRawUTF8()));
            button->setColour (juce::TextButton::textColourOffId, Theme::colour ((kind + "_text").toRawUTF8()));
            button->setColour (juce::TextButton::textColourOnId, Theme::colour ((kind + "_on_text").toRawUTF8()));
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        auto& handle = spectrumPanel.getCrossoverDragger (i);
        handle.colour = Theme::colour ("crossovers", "color");
        handle.font = Theme::font ("crossovers", "font");
        handle.background = Theme::colour ("crossovers", "background");
        handle.repaint();
    }

    bandStatus.font = Theme::font ("gain_editors", "font");
    thresholdScale.font = Theme::font ("meter_font");
    // The pointer size comes from the theme; layOut then positions it.
    bandPointer.setSize ((int) Theme::number ("band_pointer_width"), (int) Theme::number ("band_pointer_height"));
    if (paramManager != nullptr)
        layOut();
    repaint();
}

void MBCPanel::updateBandColours()
{
    const int b = selectedBand;
    // The threshold slider's two layers take the selected band's colours.
    lookAndFeel->meterLayer (&thresholdSlider, 0).colour = Theme::bandColour (b, "meter");
    lookAndFeel->meterLayer (&thresholdSlider, 1).colour = Theme::bandColour (b, "meter_reduced");
    for (auto* s : { &ratioSpinner, &attackSpinner, &releaseSpinner, &gainSpinner })
    {
        s->setColour (juce::TextEditor::backgroundColourId, Theme::bandColour (b, "spinners"));
        s->repaint();
    }
    thresholdEditor.setColour (juce::TextEditor::backgroundColourId, Theme::bandColour (b, "meter"));

    // Text that reads on this band's colours (dark on the light ones).
    const auto fill = Theme::bandColour (b, "selection_widget");
    // The field's background is the band's meter colour drawn over the selection fill behind it,
    // and its text colour is chosen against that composite.
    const auto fieldText = ReadableText::on (fill.overlaidWith (Theme::bandColour (b, "meter")), Theme::colour ("gain_editors", "text"));
    thresholdEditor.setColour (juce::TextEditor::textColourId, fieldText);
    thresholdEditor.applyColourToAllText (fieldText);
    const auto labelText = ReadableText::on (fill, Theme::colour ("labels", "color"));
    for (auto* label : { &ratioLabel, &attackLabel, &releaseLabel, &thresholdLabel, &gainLabel })
        label->setColour (juce::Label::textColourId, labelText);
    // The band status and the scale share the band labels' text colour.
    bandStatus.colour = thresholdScale.colour = labelText;
    bandStatus.setBand (b);
    // setBand repaints only when the band changes, so the new colour needs its own repaint.
    bandStatus.repaint();
    thresholdScale.repaint();
    for (auto* s : { &ratioSpinner, &attackSpinner, &releaseSpinner, &gainSpinner })
    {
        const auto text = ReadableText::on (fill.overlaidWith (Theme::bandColour (b, "spinners")), Theme::colour ("spinners", "text_color"));
        s->setColour (juce::TextEditor::textColourId, text);
        s->setColour (juce::TextEditor::outlineColourId, text);
        s->applyColourToAllText (text);
    }
    thresholdSlider.repaint();
    thresholdEditor.repaint();
}

void MBCPanel::positionBandPointer()
{
    if (paramManager == nullptr)
        return;
    const auto spectrum = spectrumPanel.getBounds();
    const int sx = spectrum.getX(), sw = spectrum.getWidth();
    const int n = paramManager->getNumBands();
    const int b = selectedBand;
    // Band 0 starts at the spectrum's left edge, and the last band ends at its right; inner edges
    // come from the neighbouring crossovers. With x 100, width 600 and fractions 0.25 and 0.5 for
    // band 1, left is 250, right 400 and the centre 325.
    const int left = b == 0 ? sx : sx + (int) ((float) sw * spectrumFraction (paramManager->getCrossover (b - 1)));
    const int right = b >= n - 1 ? sx + sw : sx + (int) ((float) sw * spectrumFraction (paramManager->getCrossover (b)));
    const int c = (int) ((float) (left + right) * 0.5f);
    const int w = bandPointer.getWidth(), h = bandPointer.getHeight();
    // The top lies h/2 + h/2 above the band area. For an odd h such as 15 that is 14, so the
    // pointer's last row overlaps the area's top row.
    bandPointer.setTopLeftPosition (c - w / 2, bandControlsArea.getY() - h / 2 - h / 2);

    // These colours are cached for this panel's paint and for the pointer's paint.
    selectionColour = Theme::bandColour (b, "selection_widget");
    borderColour = Theme::colour ("border_color");
    // The repaint reaches one row above the band area, as well as the area itself.
    repaint (bandControlsArea.getBounds().withTop (bandControlsArea.getY() - 1));
    bandPointer.repaint();
}

void MBCPanel::selectBand (int band)
{
    // The comparison happens before clamping, so for example 5 with band 3 selected still runs the
    // update.
    if (band == selectedBand)
        return;
    selectedBand = juce::jlimit (0, 3, band);
    updateBandColours();
    // The drawer is told only when its selection differs.
    if (spectrumPanel.getDrawer().getSelectedBand() != selectedBand)
        spectrumPanel.getDrawer().setSelectedBand (selectedBand);
    // Replaying the per-band messages loads the new band's settings into its controls.
    for (auto* word : { "BandRatio", "BandThreshold", "BandAttack", "BandRelease", "BandGain" })
        actionListenerCallback (word);
    positionBandPointer();
}

//==============================================================================
void MBCPanel::actionListenerCallback (const juce::String& message)
{
    if (message == "Monitoring")
    {
        updateMeters();
        return;
    }
    if (message == "MonitoringOff")
    {
        hideMeters();
        return;
    }
    // Only "SelectBand" plus exactly one character is accepted. "SelectBand2" selects band 2; a
    // character outside 0..3 is ignored.
    if (message.startsWith ("SelectBand") && message.length() == 11)
    {
        const auto digit = message.getLastCharacter();
        if (digit >= '0' && digit <= '3')
            selectBand ((int) (digit - '0'));
        return;
    }
    // All remaining messages read settings from the manager.
    if (paramManager == nullptr)
        return;

    auto& pm = *paramManager;
    const int b = selectedBand;
    if (message == "InputGain")
    {
        // The asynchronous notification makes the slider's listener write the same value back to
        // the manager later.
        inputGainSlider.setValue (pm.getInputGain(), juce::sendNotificationAsync);
        inputGainEditor.refresh();
    }
    else if (message == "OutputGain")
    {
        outputGainSlider.setValue (pm.getOutputGain(), juce::sendNotificationAsync);
        outputGainEditor.refresh();
    }
    else if (message == "BandThreshold")
    {
        // No write-back: the slider stops at -80 dB, the setting goes to -100 dB.
        thresholdSlider.setValue (pm.getThreshold (b), juce::dontSendNotification);
        thresholdEditor.refresh();
    }
    else if (message == "BandRatio") ratioSpinner.setValue (pm.getRatio (b));
    else if (message == "BandGain") gainSpinner.setValue (pm.getGain (b));
    else if (message == "BandAttack") attackSpinner.setValue (pm.getAttack (b));
    else if (message == "BandRelease") releaseSpinner.setValue (pm.getRelease (b));
    else if (message == "WetMix") wetMixSpinner.setValue (pm.getWetMix());
    else if (message == "NumBands")
    {
        // If the selected band no longer exists, the last remaining band is selected.
        const int n = pm.getNumBands();
        if (selectedBand >= n)
            selectBand (juce::jmax (0, n - 1));
        positionBandPointer();
    }
    else if (message == "Crossover") positionBandPointer();
    else if (message == "BypassCenter") toggleCenter.setToggleState (! pm.getBypassCenter(), juce::dontSendNotification);
    else if (message == "BypassLFE") toggleLFE.setToggleState (! pm.getBypassLFE(), juce::dontSendNotification);
    else if (message == "BypassOther") toggleOther.setToggleState (! pm.getBypassOther(), juce::dontSendNotification);
    else if (message == "LimitOutput") limitToggle.setToggleState (pm.getLimitOutput(), juce::dontSendNotification);
    else if (message == "UseSidechain") sidechainToggle.setToggleState (pm.getUseSidechain(), juce::dontSendNotification);
}

//==============================================================================
void MBCPanel::transactionStep (ValueSpinner& spinner, const char* name)
{
    // A drag's first change begins a transaction, and the first change after dragging stops ends
    // it. Changes that come without a drag open none. gestureSource is shared with the sliders.
    if (gestureSource == &spinner && ! spinner.isDragging())
    {
        paramManager->endTransaction();
        gestureSource = nullptr;
    }
    else if (spinner.isDragging() && gestureSource != &spinner)
    {
        paramManager->beginTransaction (juce::String ("Change ") + name);
        gestureSource = &spinner;
    }
}

void MBCPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (paramManager == nullptr)
        return;
    auto& pm = *paramManager;
    const int b = selectedBand;
    if (source == &ratioSpinner)
    {
        transactionStep (ratioSpinner, "Band Ratio");
        // transactionStep runs before the setter for each change.
        pm.setRatio (b, (float) ratioSpinner.getValue());
    }
    else if (source == &attackSpinner)
    {
        transactionStep (attackSpinner, "Band Attack");
        pm.setAttack (b, (float) attackSpinner.getValue());
    }
    else if (source == &releaseSpinner)
    {
        transactionStep (releaseSpinner, "Band Release");
        pm.setRelease (b, (float) releaseSpinner.getValue());
    }
    else if (source == &gainSpinner)
    {
        transactionStep (gainSpinner, "Band Gain");
        pm.setGain (b, (float) gainSpinner.getValue());
    }
    else if (source == &wetMixSpinner)
    {
        transactionStep (wetMixSpinner, "% Wet");
        pm.setWetMix ((float) wetMixSpinner.getValue());
    }
}

void MBCPanel::sliderDragStarted (juce::Slider* slider)
{
    juce::String name;
    // Only the three panel sliders get an undo name; other sliders are ignored.
    if (slider == &inputGainSlider) name = "Change Input Gain";
    else if (slider == &outputGainSlider) name = "Change Output Gain";
    else if (slider == &thresholdSlider) name = "Change Band Threshold";
    if (name.isNotEmpty() && paramManager != nullptr)
    {
        paramManager->beginTransaction (name);
        // gestureSource records which slider opened the transaction.
        gestureSource = slider;
    }
}

void MBCPanel::sliderDragEnded (juce::Slider* slider)
{
    // Only the slider that began the transaction ends it. gestureSource still points at it
    // afterwards.
    if (slider == gestureSource && paramManager != nullptr)
        paramManager->endTransaction();
}

void MBCPanel::sliderValueChanged (juce::Slider* slider)
{
    if (paramManager == nullptr)
        return;
    const auto v = (float) slider->getValue();
    // The threshold slider edits the currently selected band.
    if (slider == &thresholdSlider) paramManager->setThreshold (selectedBand, v);
    else if (slider == &inputGainSlider) paramManager->setInputGain (v);
    else if (slider == &outputGainSlider) paramManager->setOutputGain (v);
}

void MBCPanel::buttonClicked (juce::Button* button)
{
    if (paramManager == nullptr)
        return;
    const bool s = button->getToggleState();
    // The channel toggles are inverted: on means not bypassed. Limit and sidechain map directly.
    if (button == &toggleCenter) paramManager->setBypassCenter (! s);
    else if (button == &toggleLFE) paramManager->setBypassLFE (! s);
    else if (button == &toggleOther) paramManager->setBypassOther (! s);
    else if (button == &limitToggle) paramManager->setLimitOutput (s);
    else if (button == &sidechainToggle) paramManager->setUseSidechain (s);
}

//==============================================================================
std::unique_ptr<juce::ComponentTraverser> MBCPanel::createKeyboardFocusTraverser()
{
    // While closing, the default traverser is used so the order is never built from members
    // already destroyed.
    if (closing)
        return juce::Component::createKeyboardFocusTraverser();
    auto& sp = spectrumPanel;
    // The explicit Tab order, with stripFocusOrder appended at the end. The alias pairs tie each
    // typed field to its slider, and the frequency field to the spectrum panel.
    std::vector<juce::Component*> order { &wetMixSpinner, &inputGainSlider, &outputGainSlider, &thresholdSlider, &ratioSpinner,
                                          &gainSpinner, &attackSpinner, &releaseSpinner, &sp, &sp.getCrossoverDragger (0),
                                          &sp.getCrossoverDragger (1), &sp.getCrossoverDragger (2), &logo };
    order.insert (order.end(), stripFocusOrder.begin(), stripFocusOrder.end());
    return std::make_unique<PanelFocusOrder> (
        std::move (order),
        std::vector<PanelFocusOrder::Alias> { { &inputGainEditor, &inputGainSlider }, { &outputGainEditor, &outputGainSlider },
                                              { &thresholdEditor, &thresholdSlider }, { &sp.getFrequencyField(), &sp } },
        &aboutPanel);
}

void MBCPanel::mouseDown (const juce::MouseEvent&)
{
    // A click on the panel's own background clears the keyboard focus.
    if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
        juce::Component::unfocusAllComponents();
}

//==============================================================================
void MBCPanel::updateMeters()
{
    if (paramManager == nullptr)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    // A frame rendered on the CPU costs several milliseconds: there the
    // meters and the spectrum move 15 times a second instead of 21.
    if (now - lastMeterTime < getMeterIntervalMs())
        return;
    // Elapsed time is capped at one second, which bounds the fall after a long pause. For example,
    // 66 ms gives dt 0.066, and a fall rate of 20 dB/s then lowers the bar by 1.32 dB.
    const float dt = juce::jlimit (0.0f, 1.0f, (float) (now - lastMeterTime) / 1000.0f);
    lastMeterTime = now;
    const float fall = Theme::number ("meter_fall_rate") * dt;
    // One frame for meters and spectrum together: every frame redraws the whole window.
    spectrumPanel.getDrawer().requestSpectrumFrame();

    auto& pm = *paramManager;
    for (auto [slider, level] : { std::pair (&inputGainSlider, pm.getInputLevelMeter()),
                                  std::pair (&outputGainSlider, pm.getOutputLevelMeter()) })
    {
        auto& newest = lookAndFeel->meterLayer (slider, 0);
        const juce::Range<float> range ((float) slider->getMinimum(), (float) slider->getMaximum());
        // The held value comes from last frame's value, the current level, the allowed fall and
        // the meter's range.
        const float held = PeakHold::next (newest.value, level, fall, range);
        // Trail layers shift one step from the oldest down, so each reads its neighbour's value
        // before it is overwritten. None may sit below the new bar.
        for (int k = numTrailLayers - 1; k >= 1; --k)
            lookAndFeel->meterLayer (slider, k).value = juce::jmax (lookAndFeel->meterLayer (slider, k - 1).value, held);
        newest.visible = true;
        newest.value = held;
        slider->repaint();
    }

    const int b = selectedBand;
    const float level = pm.getBandLevelMeter (b);
    auto& reduced = lookAndFeel->meterLayer (&thresholdSlider, 0);
    auto& bandLevel = lookAndFeel->meterLayer (&thresholdSlider, 1);
    reduced.visible = bandLevel.visible = true;
    // The reduced bar ends at the band level plus the gain change minus the wet-scaled make-up.
    // Level -10, change -3, make-up 4 at 50 % gives -15, the same reduction BandStatus prints.
    reduced.value = pm.getBandGainMeter (b) + level - pm.getGain (b) * pm.getWetMix() / 100.0f;
    bandLevel.value = level;
    thresholdSlider.repaint();
    bandStatus.setReduction (pm.getBandGainMeter (b), pm.getGain (b), pm.getWetMix());
}

void MBCPanel::hideMeters()
{
    // Hiding layer 0 also hides the trails, because drawing stops at the first hidden layer.
    lookAndFeel->meterLayer (&inputGainSlider, 0).visible = false;
    lookAndFeel->meterLayer (&outputGainSlider, 0).visible = false;
    lookAndFeel->meterLayer (&thresholdSlider, 0).visible = false;
    lookAndFeel->meterLayer (&thresholdSlider, 1).visible = false;
    bandStatus.clearReduction();
    inputGainSlider.repaint();
    outputGainSlider.repaint();
    thresholdSlider.repaint();
}

//==============================================================================
void MBCPanel::paint (juce::Graphics& g)
{
    // Paint order: background, dB scale, threshold ticks, left border and separator, band area
    // fill, then the area's top border.
    g.fillAll (Theme::colour ("background_color"));
    paintDecibelScale (g);
    paintThresholdTicks (g);

    g.setColour (Theme::colour ("border_color"));
    g.drawRoundedRectangle (leftPanel.getBounds().toFloat(), Theme::number ("border_rounding"), Theme::number ("border_width"));
    g.fillRect (separator.getBounds());

    const auto area = bandControlsArea.getBounds();
    g.setColour (selectionColour);
    g.fillRect (area);

    g.setColour (borderColour);
    const auto pointer = bandPointer.getBounds();
    // The band area's top border is drawn only left and right of the pointer, leaving a gap
    // beneath it.
    if (pointer.getX() > area.getX())
        g.fillRect (area.getX(), area.getY(), pointer.getX() - area.getX(), 1);
    if (area.getRight() > pointer.getRight())
        g.fillRect (pointer.getRight(), area.getY(), area.getRight() - pointer.getRight(), 1);
}

void MBCPanel::paintDecibelScale (juce::Graphics& g)
{
    const auto in = inputGainSlider.getBounds(), out = outputGainSlider.getBounds();
    if (in.isEmpty() && out.isEmpty())
        return;
    // The scale is drawn in the gap between the input and output meters.
    const int xl = in.getRight(), xr = out.getX();
    const int top = in.isEmpty() ? out.getY() : out.isEmpty() ? in.getY() : juce::jmin (in.getY(), out.getY());
    const float centre = (float) (xl + xr) / 2.0f;
    // The 40 px label box is centred on the gap.
    const int boxLeft = (int) (centre - 19.5f);
    // Each meter gets ticks half the gap long, less 18 px, pointing inwards from 6.5 px off its
    // edge. A 60 px gap gives 12 px ticks.
    const int tick = (int) ((float) (xr - xl) / 2.0f - 18.0f);
    const int step = juce::jmax (1, (int) Theme::number ("meter_db_spacing"));

    const auto font = Theme::font ("meter_font");
    g.setFont (font);
    const auto border = Theme::colour ("border_color");
    const auto text = Theme::colour ("labels", "color");
    // Rows are mapped through the input meter only.
    const auto rowOf = [&] (int v) { return (float) top + (float) inputGainSlider.getPositionOfValue (v); };
    // MeterScaleLabels decides which rows get a number.
    const auto numbered = MeterScaleLabels::labelled (-100, 20, step, font.getAscent(), rowOf);
    for (int v = -100; v <= 20; v += step)
    {
        const int y = (int) (rowOf (v) + 0.5f);
        if (tick >= 1)
        {
            // The 0 dB tick is 2 px high and 2 px longer than the others.
            const int height = v == 0 ? 2 : 1;
            const int length = v == 0 ? tick + 2 : tick;
            g.setColour (border);
            g.fillRect ((int) ((float) xl + 6.5f), y, length, height);
            g.fillRect ((int) ((float) xr - 6.5f - (float) length), y, length, height);
        }
        if (std::find (numbered.begin(), numbered.end(), v) == numbered.end())
            continue;
        g.setColour (text);
        // The bottom row, -100, is labelled minus infinity.
        const auto label = v <= -100 ? juce::String::fromUTF8 ("-\xe2\x88\x9e") : juce::String (v);
        // Each label is drawn in a 40 × 20 box centred on its row.
        g.drawText (label, boxLeft, y - 10, 40, 20, juce::Justification::centred, true);
    }
}

void MBCPanel::paintThresholdTicks (juce::Graphics& g)
{
    const auto b = thresholdSlider.getBounds();
    const int cy = b.getY() + b.getHeight() / 2;
    // Positions are rounded to the nearest whole pixel.
    const auto x = [&] (int v) { return (int) ((float) b.getX() + (float) thresholdSlider.getPositionOfValue (v) + 0.5f); };
    // Major ticks run every 10 dB from -70 to 20, with 0 dB darker. Shorter minor ticks fall
    // halfway between them, from -75 to 15.
    for (int v = -70; v <= 20; v += 10)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (v == 0 ? 0x60 : 0x30)));
        g.fillRect (x (v), cy - 15, 2, 30);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x30));
    for (int v = -75; v <= 15; v += 10)
        g.fillRect (x (v), cy - 10, 1, 20);
}
