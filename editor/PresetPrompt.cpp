// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PresetPrompt.h"

#include "editor/PanelFocusOrder.h"
#include "editor/Theme.h"

namespace
{
// The card keeps this size whatever the window's size; card() centres it in the layer.
constexpr int cardWidth = 300, cardHeight = 140;
}

PresetPrompt::PresetPrompt()
{
    setName ("mPresetPrompt");
    // The layer itself takes the focus when no name field is shown, so that its keyPressed sees
    // Return and Escape.
    setWantsKeyboardFocus (true);
    title.setName ("mPromptTitle");
    title.setFont (juce::Font (16.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centredLeft);
    message.setName ("mPromptMessage");
    message.setFont (juce::Font (13.0f));
    message.setJustificationType (juce::Justification::topLeft);
    nameField.setName ("mPromptName");
    nameField.setMultiLine (false);
    nameField.setFont (juce::Font (15.0f));
    // The field handles Return and Escape itself, so these callbacks give it the same OK and
    // Cancel as the card's keyPressed.
    nameField.onReturnKey = [this] { accept(); };
    nameField.onEscapeKey = [this] { close(); };
    okButton.setName ("mPromptOk");
    okButton.onClick = [this] { accept(); };
    cancelButton.setName ("mPromptCancel");
    cancelButton.setButtonText ("Cancel");
    cancelButton.onClick = [this] { close(); };
    for (auto* c : std::initializer_list<juce::Component*> { &title, &message, &nameField, &okButton, &cancelButton })
        addAndMakeVisible (c);
}

PresetPrompt::~PresetPrompt()
{
    // Detaches from the parent and from its listener list, so the parent keeps no pointer to a
    // deleted layer.
    close();
}

// Only a resize matters: the layer stays sized to the parent's local bounds, and a move leaves
// those unchanged.
void PresetPrompt::componentMovedOrResized (juce::Component& parent, bool, bool wasResized)
{
    if (wasResized) // the window was resized under the open card
        setBounds (parent.getLocalBounds());
}

void PresetPrompt::askName (juce::Component& parent, const juce::String& titleText, const juce::String& initialName,
                            const juce::String& okText, NameAction onOk)
{
    // Only one of the two callbacks is set at a time, which tells accept() which one to call and
    // whether to pass the field's text.
    nameAction = std::move (onOk);
    action = nullptr;
    title.setText (titleText, juce::dontSendNotification);
    // Clears any refusal left on the message line by a previous answer.
    message.setText ({}, juce::dontSendNotification);
    nameField.setVisible (true);
    nameField.setText (initialName, false);
    okButton.setButtonText (okText);
    cancelButton.setVisible (true);
    show (parent);
    // Focus and selection come after show(), once the field is on screen; with the whole text
    // selected, typing replaces the initial name.
    nameField.grabKeyboardFocus();
    nameField.selectAll();
}

void PresetPrompt::confirm (juce::Component& parent, const juce::String& titleText, const juce::String& messageText,
                            const juce::String& okText, Action onOk)
{
    nameAction = nullptr;
    action = std::move (onOk);
    title.setText (titleText, juce::dontSendNotification);
    message.setText (messageText, juce::dontSendNotification);
    // Without the field the layer itself takes the focus below, so Return and Escape reach its
    // keyPressed.
    nameField.setVisible (false);
    okButton.setButtonText (okText);
    cancelButton.setVisible (true);
    show (parent);
    grabKeyboardFocus();
}

void PresetPrompt::tell (juce::Component& parent, const juce::String& titleText, const juce::String& messageText)
{
    // A null action makes accept() find no problem and close, so OK only dismisses the card.
    confirm (parent, titleText, messageText, "OK", nullptr);
    // Hidden after confirm() has laid out the card; OK keeps its place because the buttons are
    // placed from the right edge.
    cancelButton.setVisible (false);
}

void PresetPrompt::show (juce::Component& parent)
{
    // The colours are set on every show because accept() recolours the message on a refusal, and
    // this returns it to the theme's text colour.
    const auto text = Theme::colour ("preset_bar", "text");
    title.setColour (juce::Label::textColourId, text);
    message.setColour (juce::Label::textColourId, text);
    okButton.setColour (juce::TextButton::buttonColourId, Theme::colour ("preset_bar", "accent"));
    okButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    cancelButton.setColour (juce::TextButton::textColourOffId, text);
    nameField.setColour (juce::TextEditor::outlineColourId, Theme::colour ("preset_bar", "outline"));
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, Theme::colour ("preset_bar", "accent"));
    setBounds (parent.getLocalBounds());
    // When the card moves to a different parent, the old one stops reporting resizes to it;
    // addAndMakeVisible then takes the card from the old parent.
    if (auto* previous = getParentComponent(); previous != nullptr && previous != &parent)
        previous->removeComponentListener (this);
    parent.addComponentListener (this);
    parent.addAndMakeVisible (this);
    // On top of the parent's other children without taking the focus; each caller sets the focus
    // after show().
    toFront (false);
    // Lays out for the field's current visibility, which setBounds does not trigger when the size
    // is unchanged.
    resized();
}

void PresetPrompt::close()
{
    // Clearing both callbacks releases what they captured, and a later Return cannot run a
    // finished action.
    nameAction = nullptr;
    action = nullptr;
    if (auto* parent = getParentComponent())
    {
        parent->removeComponentListener (this);
        parent->removeChildComponent (this);
    }
}

void PresetPrompt::accept()
{
    juce::String problem;
    // An empty returned string means the answer was taken; a card with neither callback, as tell()
    // leaves it, always closes.
    if (nameAction)
        problem = nameAction (nameField.getText());
    else if (action)
        problem = action();
    if (problem.isEmpty())
    {
        close();
        return;
    }
    // The refusal replaces the message text and stays until the next show; the card stays open for
    // another try.
    message.setText (problem, juce::dontSendNotification);
    message.setColour (juce::Label::textColourId, juce::Colour (0xffc0392b));
    // Back to the field so the name can be corrected at once.
    if (nameField.isVisible())
        nameField.grabKeyboardFocus();
}

bool PresetPrompt::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        return accept(), true;
    if (key == juce::KeyPress::escapeKey)
        return close(), true;
    // isKeyCode matches Tab with any modifiers, so Shift+Tab also goes to the traverser.
    if (key.isKeyCode (juce::KeyPress::tabKey))
        return false; // moves the focus, among the card's own controls
    return true; // nothing reaches the window below while the card is open
}

std::unique_ptr<juce::ComponentTraverser> PresetPrompt::createKeyboardFocusTraverser()
{
    // Tab order on the card is the field, OK, then Cancel.
    return std::make_unique<PanelFocusOrder> (std::vector<juce::Component*> { &nameField, &okButton, &cancelButton },
                                              std::vector<PanelFocusOrder::Alias> {}, nullptr);
}

juce::Rectangle<int> PresetPrompt::card() const
{
    // Centred in the layer, so it stays in the middle of the window as the window resizes.
    return juce::Rectangle<int> (cardWidth, cardHeight).withCentre (getLocalBounds().getCentre());
}

void PresetPrompt::paint (juce::Graphics& g)
{
    // Fills the whole layer to dim the window under it, then draws the card on top.
    g.fillAll (juce::Colour (0x60000000));
    const auto c = card().toFloat();
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (c, 6.0f);
    g.setColour (Theme::colour ("preset_bar", "outline"));
    // Inset by half a pixel so the outline stays inside the card's filled edge.
    g.drawRoundedRectangle (c.reduced (0.5f), 6.0f, 1.5f);
}

void PresetPrompt::resized()
{
    // With the fixed card: 140 high less 20 of padding leaves 120; title 22, gap 4, buttons 26 and
    // gap 6 leave 62, and the field with its gap takes 28, leaving 34 for the message.
    auto area = card().reduced (12, 10);
    title.setBounds (area.removeFromTop (22));
    area.removeFromTop (4);
    auto buttons = area.removeFromBottom (26);
    // Buttons fill from the right: OK at the far right, 8 pixels, then Cancel to its left.
    okButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (80));
    area.removeFromBottom (6);
    if (nameField.isVisible())
    {
        nameField.setBounds (area.removeFromTop (26));
        area.removeFromTop (2);
    }
    message.setBounds (area);
}
