// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PresetBar.h"

#include "about/LogoComponent.h"
#include "editor/Theme.h"
#include "processor/FactoryProgramGroups.h"
#include "processor/FactoryPrograms.h"

namespace
{
// An undo arrow in roughly a unit box: a curve stroked 0.14 units thick, sweeping from lower right
// up to the left, ends in a filled triangular head.
juce::Path undoArrow (bool redo)
{
    juce::Path curve;
    curve.startNewSubPath (0.85f, 0.9f);
    curve.cubicTo (1.1f, 0.45f, 0.75f, 0.25f, 0.3f, 0.3f);
    juce::Path arrow;
    juce::PathStrokeType (0.14f).createStrokedPath (arrow, curve);
    arrow.addTriangle (0.02f, 0.3f, 0.38f, 0.02f, 0.38f, 0.58f);
    // Mirroring about x = 0 gives negative x values; the shape button rescales the path to its
    // bounds, so only the proportions matter.
    if (redo)
        arrow.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f));
    return arrow;
}

// A triangle 0.8 wide and 1 tall, pointing right or left.
juce::Path triangle (bool right)
{
    juce::Path p;
    if (right)
        p.addTriangle (0.0f, 0.0f, 0.8f, 0.5f, 0.0f, 1.0f);
    else
        p.addTriangle (0.8f, 0.0f, 0.0f, 0.5f, 0.8f, 1.0f);
    return p;
}

// Any slot other than 0 is called B.
const char* slotName (int slot) { return slot == 0 ? "A" : "B"; }
} // namespace

PresetBar::PresetBar (EditSession& s) : session (s)
{
    setName ("mPresetBar");
    slotButton.setName ("mSlotButton");
    slotButton.setTooltip ("Compare: switch between settings A and B");
    // 1 - shown flips between slots 0 and 1.
    slotButton.onClick = [this] { session.showSlot (1 - session.shownSlot()); };
    copyButton.setName ("mCopySlotButton");
    // Copies always go from the shown slot to the hidden one.
    copyButton.onClick = [this] { const int shown = session.shownSlot(); session.copySlot (shown, 1 - shown); };
    nameButton.onClick = [this] { showMenu(); };
    saveButton.setName ("mSavePreset");
    saveButton.setButtonText ("Save");
    saveButton.setTooltip ("Save the settings over the loaded user preset, or under a new name");
    saveButton.onClick = [this] { save(); };

    undoButton.setShape (undoArrow (false), false, true, false);
    redoButton.setShape (undoArrow (true), false, true, false);
    previousButton.setShape (triangle (false), false, true, false);
    nextButton.setShape (triangle (true), false, true, false);
    undoButton.onClick = [this] { session.undo(); };
    redoButton.onClick = [this] { session.redo(); };
    previousButton.setTooltip ("Previous preset");
    previousButton.onClick = [this] { session.stepPreset (-1); };
    nextButton.setTooltip ("Next preset");
    nextButton.onClick = [this] { session.stepPreset (+1); };

    for (auto* b : std::initializer_list<juce::Button*> { &slotButton, &copyButton, &nameButton, &saveButton,
                                                          &undoButton, &redoButton, &previousButton, &nextButton })
    {
        // Clicking a button leaves the keyboard focus where it was.
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    // A 5 px border around each drawn shape keeps the icons smaller than the buttons.
    for (auto* b : { &undoButton, &redoButton, &previousButton, &nextButton })
        b->setBorderSize (juce::BorderSize<int> (5));
    // Colours are set before refresh() fills in texts, tooltips and enabled states.
    applyTheme();

    session.addChangeListener (this);
    // The session's broadcaster may be null; then the bar updates only on the session's change
    // messages.
    if (auto* broadcaster = session.getActionBroadcaster())
        broadcaster->addActionListener (this);
    refresh();
}

PresetBar::~PresetBar()
{
    // Undoes every registration made in the constructor and in parentHierarchyChanged(), so no
    // callback reaches a destroyed bar.
    prompt.close();
    tooltips.reset();
    if (keySource != nullptr)
        keySource->removeKeyListener (this);
    if (auto* broadcaster = session.getActionBroadcaster())
        broadcaster->removeActionListener (this);
    session.removeChangeListener (this);
}

void PresetBar::applyTheme()
{
    const auto text = Theme::colour ("preset_bar", "text");
    const auto accent = Theme::colour ("preset_bar", "accent");
    for (auto* b : { &slotButton, &copyButton, &saveButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::white);
        // The on colour shows while slot B is shown, since refresh() makes the slot button's
        // toggle state mean "B shown".
        b->setColour (juce::TextButton::buttonOnColourId, accent);
        b->setColour (juce::TextButton::textColourOffId, text);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }
    for (auto* b : { &undoButton, &redoButton, &previousButton, &nextButton })
        b->setColours (text, accent, accent.darker (0.3f));
}

void PresetBar::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Inset by half a pixel so the 1 px outline falls on pixel centres.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (down ? Theme::colour ("preset_bar", "outline").brighter (0.1f) : juce::Colours::white);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (highlighted ? Theme::colour ("preset_bar", "accent") : Theme::colour ("preset_bar", "outline"));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);

    // The drop-down arrow is 35% of the height, at most 8 px: a 20 px button gives 7 px.
    const float arrow = juce::jmin (8.0f, area.getHeight() * 0.35f);
    auto textArea = getLocalBounds().reduced (6, 0);
    // The arrow sits at the right end of the text area, 6 px in from the edge, and the text no
    // longer uses that space.
    const auto arrowArea = textArea.removeFromRight ((int) arrow + 2).toFloat();
    juce::Path p;
    const auto c = arrowArea.getCentre();
    p.addTriangle (c.x - arrow / 2, c.y - arrow / 4, c.x + arrow / 2, c.y - arrow / 4, c.x, c.y + arrow / 3);
    g.setColour (Theme::colour ("preset_bar", "accent"));
    g.fillPath (p);

    g.setColour (Theme::colour ("preset_bar", "text"));
    auto font = Theme::font ("preset_bar", "font");
    // The theme font is shrunk to at most 70% of the button height, so it fits in the two-row
    // layout.
    g.setFont (font.withHeight (juce::jmin (font.getHeight(), (float) getHeight() * 0.7f)));
    g.drawText (getButtonText(), textArea.withTrimmedRight (4), juce::Justification::centredLeft, true);
}

std::vector<juce::Component*> PresetBar::focusOrder()
{
    // Left to right, as in the wide layout; the panel's Tab order uses this same list.
    return { &slotButton, &copyButton, &undoButton, &redoButton, &previousButton, &nameButton, &nextButton, &saveButton };
}

void PresetBar::paintOverChildren (juce::Graphics& g)
{
    // The frame a focused control shows everywhere in the window.
    for (auto* c : focusOrder())
        if (c->isVisible() && c->hasKeyboardFocus (false))
        {
            g.setColour (Theme::colour ("preset_bar", "accent"));
            g.drawRoundedRectangle (c->getBounds().toFloat().reduced (1.0f), 3.0f, 2.5f);
        }
}

juce::Rectangle<int> PresetBar::boundsIn (juce::Rectangle<int> strip)
{
    // The bar starts 8 px right of the logo's end and stops 8 px before the strip's right end.
    const int left = MBCLogoComponent::logoX + MBCLogoComponent::logoWidth + 8;
    return strip.withTrimmedLeft (left).withTrimmedRight (8);
}

void PresetBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below wideFrom, copy, previous, next and save are hidden; their commands stay reachable from
    // the name button's menu.
    const bool wide = w >= wideFrom;
    for (auto* c : std::initializer_list<juce::Component*> { &copyButton, &previousButton, &nextButton, &saveButton })
        c->setVisible (wide);

    if (! wide)
    {
        // Two rows: A/B, undo, redo; then the name with the whole menu.
        const int row = juce::jmax (12, (h - 8) / 2);
        const int size = juce::jmin (row, (w - 8) / 3);
        int x = 0;
        for (auto* c : std::initializer_list<juce::Component*> { &slotButton, &undoButton, &redoButton })
        {
            c->setBounds (x, 3, size, row);
            x += size + 4;
        }
        // The name button takes the whole width of the second row.
        nameButton.setBounds (0, 5 + row, w, row);
        return;
    }

    // The fixed 26 px row is centred vertically: h = 40 gives y = 7.
    const int rowH = 26, y = (h - rowH) / 2;
    juce::FlexBox row;
    row.alignItems = juce::FlexBox::AlignItems::center;
    using Item = juce::FlexItem;
    const auto fixed = [rowH] (juce::Component& c, float width) { return Item (c).withWidth (width).withHeight ((float) rowH); };
    const auto gap = [] (float width) { return Item().withWidth (width); };
    row.items.addArray ({ fixed (slotButton, 26), gap (4), fixed (copyButton, 38), gap (10), fixed (undoButton, 24),
                          gap (4), fixed (redoButton, 24), gap (10), fixed (previousButton, 18), gap (2),
                          fixed (nameButton, 0).withFlex (1.0f), gap (2), fixed (nextButton, 18), gap (6),
                          fixed (saveButton, 46) });
    row.performLayout (juce::Rectangle<int> (0, y, w, rowH).toFloat());
}

void PresetBar::parentHierarchyChanged()
{
    // The tooltip window shows after 600 ms and is made again only when the bar moves to another
    // parent.
    if (auto* parent = getParentComponent(); parent != nullptr && (tooltips == nullptr || tooltips->getParentComponent() != parent))
        tooltips = std::make_unique<juce::TooltipWindow> (parent, 600);

    // Shortcuts reach the top-level window whichever control has the focus.
    auto* top = getTopLevelComponent();
    // An unparented bar is its own top-level component; it registers with no key source.
    if (top == this)
        top = nullptr;
    // The same window as before: the listener is already in place.
    if (top == keySource.getComponent())
        return;
    if (keySource != nullptr)
        keySource->removeKeyListener (this);
    keySource = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

bool PresetBar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    // Only Command (Ctrl outside macOS) without Alt; any other key returns false, so other
    // listeners still get it.
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;
    // Lowercasing makes Ctrl+Shift+Z match 'z' as well.
    const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (c == 'z')
    {
        if (mods.isShiftDown())
            session.redo();
        else
            session.undo();
        return true;
    }
    // Ctrl+Y redoes only without Shift; Ctrl+Shift+Y is passed on.
    if (c == 'y' && ! mods.isShiftDown())
    {
        session.redo();
        return true;
    }
    return false;
}

void PresetBar::changeListenerCallback (juce::ChangeBroadcaster*) { refresh(); }

void PresetBar::actionListenerCallback (const juce::String& message)
{
    // Any setting that changed can make the preset edited (or not any more).
    if (! message.startsWith ("Monitoring"))
        refresh();
}

void PresetBar::refresh()
{
    const int shown = session.shownSlot();
    slotButton.setButtonText (slotName (shown));
    // Toggled while B is shown, so the button takes the accent colour.
    slotButton.setToggleState (shown == 1, juce::dontSendNotification);
    // Showing A gives "A>B" and the tooltip "Copy A to B".
    copyButton.setButtonText (juce::String (slotName (shown)) + ">" + slotName (1 - shown));
    copyButton.setTooltip (juce::String ("Copy ") + slotName (shown) + " to " + slotName (1 - shown));

    undoButton.setEnabled (session.canUndo());
    redoButton.setEnabled (session.canRedo());
    undoButton.setTooltip (session.canUndo() ? "Undo " + session.undoLabel() + " (Ctrl+Z)" : "Nothing to undo");
    redoButton.setTooltip (session.canRedo() ? "Redo " + session.redoLabel() + " (Ctrl+Shift+Z)" : "Nothing to redo");
    for (auto* b : { &undoButton, &redoButton })
        b->setAlpha (b->isEnabled() ? 1.0f : 0.3f);

    const auto preset = session.loadedPreset();
    const auto name = preset.name.isEmpty() ? juce::String ("No preset") : preset.name;
    // An edited preset gets " *" after its name; with no name, "No preset" is shown.
    nameButton.setButtonText (session.isEdited() ? name + " *" : name);
    nameButton.setTooltip (name + (session.isEdited() ? " (edited)" : ""));
}

//==============================================================================
juce::PopupMenu PresetBar::buildMenu()
{
    juce::PopupMenu menu;
    const auto loaded = session.loadedPreset();
    const bool edited = session.isEdited();

    menu.addSectionHeader ("Factory presets");
    for (const auto& group : factoryProgramGroups())
    {
        juce::PopupMenu sub;
        // A group with an empty name puts its programs straight into the top-level menu; any other
        // group gets a submenu.
        auto& target = group.name[0] == 0 ? menu : sub;
        for (int p : group.programs)
        {
            const juce::String name (factoryPrograms[p].name);
            // Ticked only when a factory preset of this name is loaded; the id is factoryBase plus
            // the program's index.
            target.addItem (factoryBase + p, name, true, ! loaded.user && loaded.name == name);
        }
        if (group.name[0] != 0)
            menu.addSubMenu (group.name, sub);
    }

    menu.addSectionHeader ("User presets");
    // Kept so menuItemChosen() can turn userBase + i back into this entry's name once the
    // asynchronous menu returns.
    listed = session.presets().list();
    if (listed.empty())
        menu.addItem (-1, "(none saved yet)", false);
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const auto& e = listed[i];
        // An unreadable one stays choosable, to say what is wrong with it.
        menu.addItem (userBase + (int) i, e.readable ? e.name : e.name + " (unreadable)", true,
                      loaded.user && loaded.name == e.name);
    }

    menu.addSeparator();
    const bool user = loaded.user && loaded.name.isNotEmpty();
    // Save, Rename and Delete are enabled only for a loaded user preset with a name.
    menu.addItem (saveId, user ? "Save \"" + loaded.name + "\"" : juce::String ("Save"), user);
    menu.addItem (saveAsId, "Save As...");
    menu.addItem (renameId, "Rename...", user);
    menu.addItem (deleteId, "Delete...", user);
    // Revert needs both a known loaded preset and edits since it was loaded.
    menu.addItem (revertId, "Revert to Loaded Preset", loaded.known && edited);
    menu.addItem (previousId, "Previous Preset");
    menu.addItem (nextId, "Next Preset");
    menu.addSeparator();
    const int shown = session.shownSlot();
    // Only the slot not shown is offered.
    menu.addItem (shown == 0 ? showBId : showAId, shown == 0 ? "Show B" : "Show A");
    menu.addItem (copyAToBId, "Copy A to B");
    menu.addItem (copyBToAId, "Copy B to A");
    menu.addItem (undoId, session.canUndo() ? "Undo " + session.undoLabel() : juce::String ("Undo"), session.canUndo());
    menu.addItem (redoId, session.canRedo() ? "Redo " + session.redoLabel() : juce::String ("Redo"), session.canRedo());
    menu.addSeparator();
    menu.addItem (openFolderId, "Show Preset Folder");
    return menu;
}

void PresetBar::showMenu()
{
    // The menu opens at the name button and is at least as wide.
    auto options = juce::PopupMenu::Options().withTargetComponent (&nameButton).withMinimumWidth (nameButton.getWidth());
    if (auto* parent = getParentComponent())
        options = options.withParentComponent (parent);
    // The menu returns asynchronously, so the weak reference drops a choice made after the bar is
    // gone; id 0 means the menu was dismissed.
    buildMenu().showMenuAsync (options, [safe = juce::WeakReference<PresetBar> (this)] (int id) {
        if (safe != nullptr && id != 0)
            safe->menuItemChosen (id);
    });
}

void PresetBar::menuItemChosen (int id)
{
    // The preset ranges are tested first; the fixed ids below are handled only when they fall
    // outside both.
    if (id >= factoryBase && id < factoryBase + numFactoryPrograms)
        return session.loadFactory (id - factoryBase);
    if (id >= userBase && id < userBase + (int) listed.size())
    {
        const auto name = listed[(size_t) (id - userBase)].name;
        // A failed load shows the reason in a prompt; a successful one shows nothing.
        return report (session.loadUser (name), "Cannot load \"" + name + "\"");
    }
    switch (id)
    {
        case saveId: return save();
        case saveAsId: return saveAs();
        case renameId: return renameLoaded();
        case deleteId: return deleteLoaded();
        case revertId: return session.revert();
        case previousId: return session.stepPreset (-1);
        case nextId: return session.stepPreset (+1);
        case showAId: return session.showSlot (0);
        case showBId: return session.showSlot (1);
        case copyAToBId: return session.copySlot (0, 1);
        case copyBToAId: return session.copySlot (1, 0);
        case undoId: return session.undo();
        case redoId: return session.redo();
        case openFolderId:
            // The folder is created first, so it opens even before any preset has been saved.
            session.presets().folder().createDirectory();
            session.presets().folder().startAsProcess();
            return;
        default: return;
    }
}

//==============================================================================
juce::Component& PresetBar::promptParent()
{
    auto* parent = getParentComponent();
    // Prompts go over the parent (the panel), or over the bar itself when it has none.
    return parent != nullptr ? *parent : *this;
}

void PresetBar::report (const juce::Result& result, const juce::String& what)
{
    if (result.failed())
        prompt.tell (promptParent(), what, result.getErrorMessage());
}

void PresetBar::save()
{
    const auto loaded = session.loadedPreset();
    // A loaded user preset is overwritten in place; anything else asks for a name.
    if (loaded.user && loaded.name.isNotEmpty())
        report (session.save(), "Cannot save \"" + loaded.name + "\"");
    else
        saveAs();
}

void PresetBar::saveAs()
{
    const auto loaded = session.loadedPreset();
    // Suggests the loaded user preset's name, else an empty one; the callback returns an empty
    // string on success or the text of the problem.
    prompt.askName (promptParent(), "Save preset as", loaded.user ? loaded.name : juce::String(), "Save",
                    [this] (const juce::String& name) -> juce::String {
                        const auto trimmed = name.trim();
                        // The trimmed name is checked before any saving is attempted.
                        if (auto problem = PresetStore::checkName (trimmed); problem.isNotEmpty())
                            return problem;
                        // Saving under the loaded name again replaces it, as Save does.
                        const auto l = session.loadedPreset();
                        // The loaded preset is read again when the name is submitted, not when the
                        // prompt opened.
                        const bool replace = l.user && l.name == trimmed;
                        auto result = session.saveAs (trimmed, replace);
                        return result.failed() ? result.getErrorMessage() : juce::String();
                    });
}

void PresetBar::renameLoaded()
{
    const auto loaded = session.loadedPreset();
    if (! loaded.user || loaded.name.isEmpty())
        return;
    prompt.askName (promptParent(), "Rename preset", loaded.name, "Rename",
                    [this, from = loaded.name] (const juce::String& name) -> juce::String {
                        const auto to = name.trim();
                        // An unchanged name succeeds without calling rename.
                        if (to == from)
                            return {};
                        auto result = session.rename (from, to);
                        return result.failed() ? result.getErrorMessage() : juce::String();
                    });
}

void PresetBar::deleteLoaded()
{
    const auto loaded = session.loadedPreset();
    if (! loaded.user || loaded.name.isEmpty())
        return;
    // The name is captured when the prompt opens; only the preset is removed, and the current
    // settings are left as they are.
    prompt.confirm (promptParent(), "Delete preset", "Delete \"" + loaded.name + "\" from the preset folder? The current settings stay as they are.",
                    "Delete", [this, name = loaded.name]() -> juce::String {
                        auto result = session.remove (name);
                        return result.failed() ? result.getErrorMessage() : juce::String();
                    });
}
