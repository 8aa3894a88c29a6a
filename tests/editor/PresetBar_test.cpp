// The preset bar in the real plug-in window, driven by mouse and key events:
// the factory menu, user presets on disk, A/B, and undo/redo by shortcut.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"
#include "processor/FactoryPrograms.h"
#include "processor/PluginProcessor.h"
#include "processor/SettingsRecord.h"
#include "GuiTestSupport.h"

#include <cstdlib>

using mbctest::pumpMessages;

namespace
{
// Each test gets a fresh processor and an editor shown on the desktop, with XDG_DATA_HOME pointed
// at a fresh temporary path so that user presets are written to, and read from, a folder the test
// removes afterwards.
class PresetBarTest : public ::testing::Test
{
protected:
    // The environment variable is set before either object is constructed, so the preset folder
    // the processor and editor use lies under dataHome for the whole test.
    void SetUp() override
    {
        setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<Tarvex_mbcAudioProcessor>();
        // The editor comes back as a base-class pointer; the cast yields null if it is not the
        // plug-in's own editor, and the assertion then stops the test before any member is used.
        editor.reset (dynamic_cast<Tarvex_mbcAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        // The window has to be on the desktop, visible and in front so that focus, real mouse
        // positions and popup menus behave as they would for a user; the pump that follows lets
        // layout settle before the bar is looked up.
        editor->addToDesktop (mbctest::testWindowStyle);
        editor->setVisible (true);
        editor->toFront (true);
        pumpMessages (150);
        ASSERT_NE (bar(), nullptr);
    }

    void TearDown() override
    {
        // An open menu left by a failed step is closed, and its dismissal is pumped, before the
        // editor it belongs to is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (20);
        // The editor is deleted before the processor because an editor's destruction still refers
        // to its processor.
        editor.reset();
        processor.reset();
        pumpMessages (20);
        // Unsetting the variable and deleting the folder means the next test starts with no user
        // presets on disk.
        unsetenv ("XDG_DATA_HOME");
        dataHome.deleteRecursively();
    }

    PresetBar* bar() { return editor->getPresetBar(); }
    MBCPanel& panel() { return editor->getPanel(); }
    // Tests check saved files at this path, so it must match where the bar writes presets under
    // XDG_DATA_HOME.
    juce::File presetFolder() { return dataHome.getChildFile ("halvorine-mbc/presets"); }

    // Sends a single left click to the centre of c through the panel, with the pointer and button
    // state set as a windowing system would report them.
    void click (juce::Component& c)
    {
        mbctest::MouseDriver mouse (panel());
        mouse.advance (400); // never a double-click with the previous one
        // The driver sends events in panel coordinates, so c's centre is converted from c's own
        // space.
        const auto p = panel().getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
        // Menus poll the real pointer; the motion its move causes is handled before the click.
        juce::Desktop::setMousePosition (c.getScreenBounds().getCentre());
        pumpMessages (30);
        mouse.move (p);
        // Menus read the button state from the modifier keys, as the windowing system sets them.
        mouse.hold (juce::ModifierKeys::leftButtonModifier);
        mouse.down (p);
        // The button state is cleared before the release so that the up event reads as no button
        // held.
        mouse.hold ({});
        mouse.up (p);
        pumpMessages (60);
    }

    // Shortcut keys go to the window as a host delivers them.
    void key (int code, juce::ModifierKeys mods)
    {
        // Keys go to the panel rather than to the focused component, leaving the routing to focus
        // and shortcuts to the editor.
        mbctest::pressKey (panel(), juce::KeyPress (code, mods, 0));
        pumpMessages (60);
    }
    void undoKey() { key ('z', juce::ModifierKeys::ctrlModifier); }
    // Redo is reachable both as Ctrl+Shift+Z here and as Ctrl+Y, which the undo test presses
    // directly.
    void redoKey() { key ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier); }

    // Depth-first search in pre-order that returns the first showing component the predicate
    // accepts; a predicate that always returns false turns it into a visit of the whole tree.
    static juce::Component* findShowing (juce::Component& root, const std::function<bool (juce::Component&)>& match)
    {
        if (root.isShowing() && match (root))
            return &root;
        for (auto* child : root.getChildren())
            if (auto* found = findShowing (*child, match))
                return found;
        return nullptr;
    }

    // A menu item by its text, in any open menu.
    juce::Component* menuItem (const juce::String& text)
    {
        // Menu items are recognised only through their accessibility handler: the role must be
        // menuItem and the title must equal text exactly, so "Broken" would not match "Broken
        // (unreadable)".
        const auto match = [&text] (juce::Component& c) {
            auto* handler = c.getAccessibilityHandler();
            return handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text;
        };
        // The panel is searched first, then every top-level desktop component, so an item is found
        // whether its menu window sits inside the panel or on the desktop.
        if (auto* found = findShowing (panel(), match))
            return found;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* found = findShowing (*juce::Desktop::getInstance().getComponent (i), match))
                return found;
        return nullptr;
    }

    // Gathers the titles of every showing menu item under the panel, for use in failure messages;
    // the collector returns false so that no match ever ends the walk early.
    juce::StringArray menuTitles()
    {
        juce::StringArray titles;
        const auto collect = [&titles] (juce::Component& c) {
            if (auto* h = c.getAccessibilityHandler(); h != nullptr && h->getRole() == juce::AccessibilityRole::menuItem)
                titles.add (h->getTitle());
            return false;
        };
        findShowing (panel(), collect);
        return titles;
    }

    // Opens the menu and clicks through `path` (submenus first).
    void choose (std::initializer_list<juce::String> path)
    {
        // Clicking the name button opens the preset menu; an empty path therefore only opens it,
        // and the caller then works on the open menu.
        click (bar()->nameButton);
        pumpMessages (350); // menus ignore a release right after they open
        // Counts the entries still to reach: every entry but the last is hovered to open its
        // submenu, and the last is clicked; for { "Music Bus", "Bass Boomer" }, left drops to 1 on
        // the first (hover) and to 0 on the second (click).
        int left = (int) path.size();
        for (const auto& text : path)
        {
            auto* item = menuItem (text);
            // Up to 30 retries, each after a pump, give a submenu time to appear after its hover
            // delay.
            for (int wait = 0; item == nullptr && wait < 30; ++wait) // a submenu opens after a hover delay
            {
                pumpMessages (50);
                item = menuItem (text);
            }
            // A failed assertion here returns only from choose, so the calling test runs on with
            // the menu in whatever state it reached.
            ASSERT_NE (item, nullptr) << text << " among " << menuTitles().joinIntoString (" | ");
            if (--left > 0)
            {
                // A submenu opens while the pointer rests on its item (menus poll the pointer itself).
                juce::Desktop::setMousePosition (item->getScreenBounds().getCentre());
                mbctest::MouseDriver mouse (panel());
                const auto p = panel().getLocalPoint (item, item->getLocalBounds().getCentre().toFloat());
                // The pointer moves from 2 px to the left onto the item's centre, so the menu sees
                // motion that ends on that item.
                mouse.move (p.translated (-2.0f, 0.0f));
                pumpMessages (50);
                mouse.move (p);
            }
            else
                click (*item);
            pumpMessages (350);
        }
    }

    // Tests expect " *" after the preset name once the settings differ from the preset last
    // loaded.
    juce::String shownName() { return bar()->nameButton.getButtonText(); }

    // A second of a drum-like signal through a processor, from a reset engine.
    static juce::AudioBuffer<float> render (Tarvex_mbcAudioProcessor& p)
    {
        // Preparing at 48 kHz with 480-sample blocks resets the engine, so the earlier state of
        // either processor cannot affect the output.
        p.setPlayConfigDetails (2, 2, 48000.0, 480);
        p.prepareToPlay (48000.0, 480);
        juce::AudioBuffer<float> out (2, 48000);
        juce::Random random (3);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double t = i / 48000.0;
            const auto s = (float) (0.6 * std::exp (-std::fmod (t, 0.25) * 20.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)
                                    + 0.1 * (random.nextFloat() * 2.0f - 1.0f));
            out.setSample (0, i, s);
            out.setSample (1, i, 0.8f * s);
        }
        juce::MidiBuffer midi;
        // 48000 samples make exactly 100 blocks of 480; each block wraps out's own channel
        // pointers at start, so processing happens in place and out holds the result.
        for (int start = 0; start < out.getNumSamples(); start += 480)
        {
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, 480);
            p.processBlock (block, midi);
        }
        return out;
    }

    juce::File dataHome = juce::File::createTempFile ("data-home");
    std::unique_ptr<Tarvex_mbcAudioProcessor> processor;
    std::unique_ptr<Tarvex_mbcAudioProcessorEditor> editor;
};
} // namespace

TEST_F (PresetBarTest, AFactoryPresetFromTheMenuSoundsLikeTheProgram)
{
    // A fresh processor starts on the preset named "Default".
    EXPECT_EQ (shownName(), "Default");
    choose ({ "Music Bus", "Bass Boomer" });
    EXPECT_EQ (shownName(), "Bass Boomer");

    // mbc-render --program 17 does this: a new processor, then the host's program switch.
    Tarvex_mbcAudioProcessor reference (mbcEngineCreate(), {});
    reference.setCurrentProgram (17);
    const auto ours = render (*processor);
    const auto theirs = render (reference);
    // Samples are compared exactly, over both channels, so any difference, however small, fails
    // the test.
    int different = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ours.getNumSamples(); ++i)
            different += ours.getSample (c, i) != theirs.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (different, 0);
    // A nonzero level rules out a match between two silent outputs.
    EXPECT_GT (ours.getMagnitude (0, ours.getNumSamples()), 0.1f);
}

TEST_F (PresetBarTest, SaveRenameAndDeleteAUserPreset)
{
    // The gain is moved off 0 dB so that a reload of the saved preset can be told apart from the
    // defaults.
    processor->setOutputGain (-4.0f);
    pumpMessages (60);
    click (bar()->saveButton); // a factory preset: Save asks for a name
    auto& prompt = bar()->prompt;
    ASSERT_TRUE (prompt.isShowing());
    // A name containing "/" is refused: the card stays open and its message points at the
    // character.
    mbctest::typeText (prompt.nameField, "bad/name");
    mbctest::pressKey (prompt.nameField, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (60);
    EXPECT_TRUE (prompt.isShowing());
    EXPECT_TRUE (prompt.message.getText().contains ("/"));

    // Selecting all first makes the typed text replace the rejected name instead of being appended
    // to it.
    prompt.nameField.selectAll();
    mbctest::typeText (prompt.nameField, "Quiet Mix");
    mbctest::pressKey (prompt.nameField, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (60);
    EXPECT_FALSE (prompt.isShowing());
    // A preset is stored as its name plus ".mbcpreset" in the preset folder.
    EXPECT_TRUE (presetFolder().getChildFile ("Quiet Mix.mbcpreset").existsAsFile());
    EXPECT_EQ (shownName(), "Quiet Mix");

    choose ({ "Rename..." });
    ASSERT_TRUE (prompt.isShowing());
    prompt.nameField.selectAll();
    mbctest::typeText (prompt.nameField, "Soft Mix");
    mbctest::pressKey (prompt.nameField, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (60);
    EXPECT_FALSE (presetFolder().getChildFile ("Quiet Mix.mbcpreset").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("Soft Mix.mbcpreset").existsAsFile());
    EXPECT_EQ (shownName(), "Soft Mix");

    // Load it back after a factory preset.
    choose ({ "Default" });
    EXPECT_FLOAT_EQ (processor->getOutputGain(), 0.0f);
    choose ({ "Soft Mix" });
    EXPECT_FLOAT_EQ (processor->getOutputGain(), -4.0f);

    choose ({ "Delete..." });
    ASSERT_TRUE (prompt.isShowing());
    // Deleting asks for confirmation, and OK carries it out.
    click (prompt.okButton);
    EXPECT_FALSE (prompt.isShowing());
    EXPECT_FALSE (presetFolder().getChildFile ("Soft Mix.mbcpreset").exists());
    EXPECT_FLOAT_EQ (processor->getOutputGain(), -4.0f); // deleting keeps the settings
}

TEST_F (PresetBarTest, ADamagedPresetFileIsShownUnreadableAndChangesNothing)
{
    presetFolder().createDirectory();
    // Truncated XML with a preset extension; the text file beside it has another extension and
    // must stay out of the menu.
    presetFolder().getChildFile ("Broken.mbcpreset").replaceWithText ("<PARAMETERS><PARAM id=");
    presetFolder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    processor->setRatio (1, 5.0f);
    pumpMessages (60);
    // A snapshot of every setting, to show afterwards that the failed load changed nothing.
    const auto before = SettingsRecord::read (*processor);

    choose ({});
    auto* item = menuItem ("Broken (unreadable)");
    ASSERT_NE (item, nullptr) << menuTitles().joinIntoString (" | ");
    EXPECT_EQ (menuItem ("notes"), nullptr);
    click (*item);
    pumpMessages (200);
    auto& prompt = bar()->prompt;
    ASSERT_TRUE (prompt.isShowing());
    EXPECT_TRUE (prompt.message.getText().contains ("damaged")) << prompt.message.getText();
    click (prompt.okButton);
    EXPECT_FALSE (prompt.isShowing());
    EXPECT_TRUE (SettingsRecord::same (SettingsRecord::read (*processor), before));
    // The ratio edit before the failed load still marks the name as changed.
    EXPECT_EQ (shownName(), "Default *");
}

TEST_F (PresetBarTest, ABSwitchAndCopyKeepBothSlots)
{
    processor->setThreshold (0, -40.0f); // as a host would: acts on the shown slot, A
    pumpMessages (60);
    click (bar()->slotButton);
    EXPECT_EQ (bar()->slotButton.getButtonText(), "B");
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -40.0f); // B starts as a copy
    processor->setThreshold (0, -10.0f);
    pumpMessages (60);
    click (bar()->slotButton);
    EXPECT_EQ (bar()->slotButton.getButtonText(), "A");
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -40.0f);
    click (bar()->slotButton);
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -10.0f);

    // While B is shown, the copy button copies B onto A; after the copy, switching to A shows B's
    // -10 dB.
    EXPECT_EQ (bar()->copyButton.getButtonText(), "B>A");
    click (bar()->copyButton);
    click (bar()->slotButton);
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -10.0f);
}

TEST_F (PresetBarTest, UndoAndRedoADragATypedValueAndAPresetLoad)
{
    // A drag on the output gain slider: many values, one step.
    auto& slider = panel().outputGainSlider;
    mbctest::MouseDriver mouse (panel());
    const auto centre = panel().getLocalPoint (&slider, slider.getLocalBounds().getCentre().toFloat());
    // The real pointer waits outside the window, so none of its own motion (with no
    // button down) ends the drag early; the button stays down as the windowing
    // system would report it.
    juce::Desktop::setMousePosition ({ 1800, 1100 });
    pumpMessages (100);
    mouse.move (centre);
    mouse.hold (juce::ModifierKeys::leftButtonModifier);
    mouse.down (centre);
    // Twenty moves of 2 px each take the pointer 40 px upward while the button stays down, giving
    // many values from one gesture.
    for (int dy = 2; dy <= 40; dy += 2)
    {
        mouse.drag (centre.translated (0.0f, (float) -dy));
        pumpMessages (5);
    }
    mouse.hold ({});
    mouse.up (centre.translated (0.0f, -40.0f));
    pumpMessages (60);
    const float dragged = processor->getOutputGain();
    // The drag must have moved the gain by more than 1 dB, otherwise its undo step could not be
    // told apart from the defaults.
    EXPECT_GT (std::abs (dragged), 1.0f);

    // A typed value.
    auto& field = panel().thresholdEditor;
    // The click gives the field focus, which typing needs; the assertion below checks it.
    click (field);
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    mbctest::typeText (field, "-33");
    mbctest::pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (60);
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -33.0f);

    choose ({ "Master Bus Limiter", juce::String (factoryPrograms[11].name) });
    // This factory program sets the output gain to 8 dB, so its load and undo are easy to tell
    // apart from the drag.
    EXPECT_FLOAT_EQ (processor->getOutputGain(), 8.0f);

    // Three undo steps, newest first: the preset load (gain back to the dragged value, threshold
    // -33 dB, name marked changed), the typed value (threshold back to -24 dB), then the whole
    // drag as one step (gain 0 dB, name unmarked, nothing left to undo).
    undoKey();
    EXPECT_FLOAT_EQ (processor->getOutputGain(), dragged);
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -33.0f);
    EXPECT_EQ (shownName(), "Default *");
    undoKey();
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -24.0f);
    EXPECT_FLOAT_EQ (processor->getOutputGain(), dragged);
    undoKey();
    EXPECT_FLOAT_EQ (processor->getOutputGain(), 0.0f) << "left to undo: " << processor->getEditSession().undoLabel();
    EXPECT_EQ (shownName(), "Default");
    EXPECT_FALSE (bar()->undoButton.isEnabled());

    // Redo replays the same steps in order through Ctrl+Shift+Z, Ctrl+Y and the redo button, and
    // one undo by button reverses the redone load.
    redoKey();
    EXPECT_FLOAT_EQ (processor->getOutputGain(), dragged);
    key ('y', juce::ModifierKeys::ctrlModifier);
    EXPECT_FLOAT_EQ (processor->getThreshold (0), -33.0f);
    click (bar()->redoButton);
    EXPECT_FLOAT_EQ (processor->getOutputGain(), 8.0f);
    EXPECT_EQ (shownName(), juce::String (factoryPrograms[11].name));
    click (bar()->undoButton);
    EXPECT_FLOAT_EQ (processor->getOutputGain(), dragged);
}

TEST_F (PresetBarTest, EverythingIsReachableAtTheSmallestSize)
{
    // 440 x 300 is the smallest size tested, at which the bar must still show these buttons inside
    // the panel and at least 16 px wide.
    editor->setSize (440, 300);
    pumpMessages (60);
    for (auto* c : std::initializer_list<juce::Component*> { &bar()->slotButton, &bar()->undoButton, &bar()->redoButton, &bar()->nameButton })
    {
        EXPECT_TRUE (c->isShowing()) << c->getName();
        const auto inPanel = panel().getLocalArea (c, c->getLocalBounds());
        EXPECT_TRUE (panel().getLocalBounds().contains (inPanel)) << c->getName();
        EXPECT_GE (c->getWidth(), 16) << c->getName();
    }
    // The wordmark stays clear.
    EXPECT_GE (bar()->getX(), MBCLogoComponent::logoX + MBCLogoComponent::logoWidth);

    // The name card fits, and follows the window when it grows.
    bar()->menuItemChosen (PresetBar::saveAsId);
    auto& prompt = bar()->prompt;
    ASSERT_TRUE (prompt.isShowing());
    for (auto* c : std::initializer_list<juce::Component*> { &prompt.nameField, &prompt.okButton, &prompt.cancelButton })
        EXPECT_TRUE (panel().getLocalBounds().contains (panel().getLocalArea (c, c->getLocalBounds()))) << c->getName();
    editor->setSize (600, 420);
    pumpMessages (60);
    // After the window grows to 600 x 420, the card covers the whole panel.
    EXPECT_EQ (prompt.getBounds(), panel().getLocalBounds());
    mbctest::pressKey (prompt.nameField, juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (60);
    EXPECT_FALSE (prompt.isShowing());
    editor->setSize (440, 300);
    pumpMessages (60);

    // What has no button of its own is in the menu.
    choose ({});
    // At this size the bar drops several buttons, so each of these actions must be offered as a
    // menu entry.
    for (auto* text : { "Save As...", "Previous Preset", "Next Preset", "Copy A to B", "Copy B to A", "Show B" })
        EXPECT_NE (menuItem (text), nullptr) << text;
    click (*menuItem ("Show B"));
    EXPECT_EQ (bar()->slotButton.getButtonText(), "B");
}

// Tab goes on from the logo through the bar's buttons (only those shown) and
// back round to the first control; Return presses a focused button; while the
// name card is open, Tab stays on the card.
TEST_F (PresetBarTest, TabReachesTheBarAndStaysOnTheNameCard)
{
    const auto focusedName = [] {
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        return c != nullptr ? c->getName() : juce::String ("(none)");
    };
    // Focuses the logo, then presses Tab nine times and records the name of each component that
    // takes focus, joined by spaces.
    const auto tabFromLogo = [&] (juce::KeyPress tab) {
        panel().logo.grabKeyboardFocus();
        pumpMessages (20);
        juce::StringArray names;
        for (int i = 0; i < 9; ++i)
        {
            mbctest::pressKey (panel(), tab);
            names.add (focusedName());
        }
        return names.joinIntoString (" ");
    };
    click (bar()->slotButton); // one step to undo; nothing to redo (a disabled button is skipped)
    ASSERT_EQ (bar()->slotButton.getButtonText(), "B");
    const juce::KeyPress tab (juce::KeyPress::tabKey), shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    struct Case { int width, height; const char* expected; };
    // At 720 x 480 the whole bar takes focus before the first control; at 440 x 300 only the
    // buttons still shown do, and the undo button is reached while redo is skipped as disabled.
    const Case cases[] = {
        { 720, 480, "mSlotButton mCopySlotButton mUndo mPreviousPreset mPresetName mNextPreset mSavePreset mWetMixSpinner mInputGainSlider" },
        { 440, 300, "mSlotButton mUndo mPresetName mWetMixSpinner mInputGainSlider mOutputGainSlider mThresholdSlider mRatioSpinner mGainSpinner" },
    };
    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        pumpMessages (60);
        EXPECT_EQ (tabFromLogo (tab), c.expected) << c.width << "x" << c.height;
    }
    editor->setSize (720, 480);
    pumpMessages (60);
    // The cast calls Component's grabKeyboardFocus rather than any member of that name the
    // spinner's own type declares.
    static_cast<juce::Component&> (panel().wetMixSpinner).grabKeyboardFocus();
    pumpMessages (20);
    // Shift+Tab from the first control goes back to the last button of the bar.
    mbctest::pressKey (panel(), shiftTab);
    EXPECT_EQ (focusedName(), "mSavePreset");

    panel().logo.grabKeyboardFocus();
    pumpMessages (20);
    mbctest::pressKey (panel(), tab);
    ASSERT_EQ (focusedName(), "mSlotButton");
    // Return on the focused slot button switches B back to A, and focus stays on that button.
    mbctest::pressKey (panel(), juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (60);
    EXPECT_EQ (bar()->slotButton.getButtonText(), "A");
    EXPECT_EQ (focusedName(), "mSlotButton");

    bar()->menuItemChosen (PresetBar::saveAsId);
    pumpMessages (30);
    auto& prompt = bar()->prompt;
    ASSERT_TRUE (prompt.nameField.hasKeyboardFocus (false));
    juce::StringArray visited;
    // Four presses of Tab cycle OK, Cancel, the name field and OK again, never leaving the card.
    for (int i = 0; i < 4; ++i)
    {
        mbctest::pressKey (panel(), tab);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        EXPECT_TRUE (prompt.isParentOf (focused)) << focused->getName();
        visited.add (focused->getName());
    }
    EXPECT_EQ (visited.joinIntoString (" "), "mPromptOk mPromptCancel mPromptName mPromptOk");
    mbctest::pressKey (panel(), juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (30);
    EXPECT_FALSE (prompt.isShowing());
}
