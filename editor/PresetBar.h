// The preset bar in the logo strip: the A/B switch and copy, undo and redo,
// previous/next, the loaded preset's name (marked "*" when edited since it
// was loaded) that opens the preset menu, and Save. At the narrowest window
// the bar keeps A/B, undo, redo and the menu, which holds everything else.
// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo anywhere in the window (a text
// field being edited keeps its own). Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/PresetPrompt.h"
#include "processor/EditSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PresetBar : public juce::Component,
                  private juce::ChangeListener,
                  private juce::ActionListener,
                  private juce::KeyListener
{
public:
    explicit PresetBar (EditSession& session);
    ~PresetBar() override;

    // The bar's place in the logo strip: right of the wordmark.
    static juce::Rectangle<int> boundsIn (juce::Rectangle<int> strip);
    static constexpr int wideFrom = 300; // narrower: two rows, the rest in the menu

    void resized() override;
    void parentHierarchyChanged() override;
    void paintOverChildren (juce::Graphics&) override;
    void focusOfChildComponentChanged (FocusChangeType) override { repaint(); }

    // The buttons in the order Tab reaches them (hidden ones are skipped); a
    // click does not take the focus, Return presses the focused one.
    std::vector<juce::Component*> focusOrder();

    // The preset menu under the name (ids below); asynchronous.
    void showMenu();
    void menuItemChosen (int id);
    juce::PopupMenu buildMenu();

    enum MenuId
    {
        factoryBase = 1,  // + program index
        userBase = 100,   // + position among the listed user presets
        saveId = 1000, saveAsId, renameId, deleteId, revertId, copyAToBId, copyBToAId,
        undoId, redoId, previousId, nextId, showAId, showBId, openFolderId
    };

    // The preset's name on one line (cut with "..."), and the menu's arrow.
    struct NameButton : juce::Button
    {
        NameButton() : juce::Button ("mPresetName") {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    juce::TextButton slotButton, copyButton, saveButton;
    NameButton nameButton;
    juce::ShapeButton undoButton { "mUndo", {}, {}, {} }, redoButton { "mRedo", {}, {}, {} };
    juce::ShapeButton previousButton { "mPreviousPreset", {}, {}, {} }, nextButton { "mNextPreset", {}, {}, {} };
    PresetPrompt prompt;

private:
    void refresh();
    void applyTheme();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void actionListenerCallback (const juce::String& message) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    juce::Component& promptParent();
    void save();
    void saveAs();
    void renameLoaded();
    void deleteLoaded();
    void report (const juce::Result& result, const juce::String& what);

    EditSession& session;
    std::vector<PresetStore::Entry> listed; // the user presets of the open menu
    juce::Component::SafePointer<juce::Component> keySource;
    std::unique_ptr<juce::TooltipWindow> tooltips; // in the parent: the full name when it is cut short

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
