// A small card over the dimmed window that asks for a preset name, asks to
// confirm, or tells what went wrong; it stays inside the window (no desktop
// dialog), so it works the same in every host and at 440 x 300.
// Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetPrompt : public juce::Component,
                     private juce::ComponentListener
{
public:
    // Returns the message to show when the answer cannot be taken, or empty to close.
    using NameAction = std::function<juce::String (const juce::String& name)>;
    using Action = std::function<juce::String()>;

    PresetPrompt();
    ~PresetPrompt() override;

    // Each shows the card over `parent` (sized to it, on top) with Return for
    // OK and Escape for Cancel.
    void askName (juce::Component& parent, const juce::String& title, const juce::String& initialName,
                  const juce::String& okText, NameAction onOk);
    void confirm (juce::Component& parent, const juce::String& title, const juce::String& message,
                  const juce::String& okText, Action onOk);
    void tell (juce::Component& parent, const juce::String& title, const juce::String& message);
    void close();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    // Tab stays on the card while it is open.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void mouseDown (const juce::MouseEvent&) override {} // the layer keeps clicks from the window below

    juce::Label title, message;
    juce::TextEditor nameField;
    juce::TextButton okButton, cancelButton;

private:
    void show (juce::Component& parent);
    void componentMovedOrResized (juce::Component& parent, bool wasMoved, bool wasResized) override;
    void accept();
    juce::Rectangle<int> card() const;

    NameAction nameAction;
    Action action;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPrompt)
};
