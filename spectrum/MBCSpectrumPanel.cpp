// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/MBCSpectrumPanel.h"

#include "MbcBinaryData.h"
#include "spectrum/CrossoverLimits.h"
#include "spectrum/OpenGLManager.h"
#include "spectrum/SpectrumAxes.h"

namespace
{
    // Multiplies the panel's size in resized, so the drawer's off-screen image is sized in scaled
    // pixels rather than in component units.
    float desktopScale()
    {
        return juce::Desktop::getInstance().getGlobalScaleFactor();
    }

    // One PNG from the image cache serves as the normal, hover and pressed image with no overlay
    // colour. The button is not resized to the image; the image is rescaled to the button's bounds
    // with its proportions kept.
    void setUpImageButton (juce::ImageButton& b, const void* png, int size)
    {
        const auto image = juce::ImageCache::getFromMemory (png, size);
        b.setButtonText ("new button");
        b.setImages (false, true, true,
                     image, 1.0f, juce::Colours::transparentBlack,
                     image, 1.0f, juce::Colours::transparentBlack,
                     image, 1.0f, juce::Colours::transparentBlack);
    }
}

// The bounds set here are only starting places. Once a param manager is present, resized and the
// broadcaster messages move the crossover handles through positionCrossovers and the band buttons
// through updateBandButtons.
MBCSpectrumPanel::MBCSpectrumPanel()
{
    // Starting x of the three handles; positionCrossovers replaces them with each crossover's
    // pixel.
    const int draggerX[] { 88, 224, 384 };
    for (int i = 0; i < 3; ++i)
    {
        auto& d = crossoverDraggers[(size_t) i];
        d = std::make_unique<CrossoverDragger>();
        d->setName ("mCrossover" + juce::String (i + 1));
        addAndMakeVisible (*d);
        d->setBounds (draggerX[i], 0, 64, 248);
    }

    const int bypassX[] { 24, 176, 312, 480 };
    const int soloX[] { 48, 200, 336, 504 };
    // With every edge marked connected, each B and S button is drawn with square corners on all
    // sides.
    const int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                       | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;
    for (int b = 0; b < 4; ++b)
    {
        auto& bypass = bypassButtons[(size_t) b];
        // The names count bands from one, so band index b is named "mBypassBand" followed by b +
        // 1.
        bypass = std::make_unique<juce::TextButton> ("B");
        bypass->setName ("mBypassBand" + juce::String (b + 1));
        bypass->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff882020));
        bypass->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffb52a2a));
        bypass->setBounds (bypassX[b], 216, buttonSize, buttonSize);

        auto& solo = soloButtons[(size_t) b];
        solo = std::make_unique<juce::TextButton> ("S");
        solo->setName ("mSoloBand" + juce::String (b + 1));
        solo->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5e6316));
        solo->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff949c1f));
        solo->setBounds (soloX[b], 216, buttonSize, buttonSize);

        for (auto* t : { bypass.get(), solo.get() })
        {
            t->setConnectedEdges (allEdges);
            // Clicks reach buttonClicked, which finds the band by comparing the pointer against
            // each array entry.
            t->addListener (this);
            addAndMakeVisible (*t);
        }
    }

    monitoringNotice.setName ("mMonitoringNotice");
    monitoringNotice.setText ("Press \"Start Capture\" to enable real-time display", juce::dontSendNotification);
    monitoringNotice.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::plain)
                                  .withTypefaceStyle ("Regular"));
    monitoringNotice.setJustificationType (juce::Justification::centred);
    monitoringNotice.setEditable (false, false, false);
    monitoringNotice.setColour (juce::Label::backgroundColourId, juce::Colour (0x80000000));
    monitoringNotice.setColour (juce::Label::textColourId, juce::Colour (0xffd86e6e));
    monitoringNotice.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    monitoringNotice.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    monitoringNotice.setBounds (120, 128, 336, 16);
    // The notice takes no clicks, so presses over it still reach the panel and the handles
    // beneath.
    monitoringNotice.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (monitoringNotice);

    removeBand.setName ("mRemoveBand");
    setUpImageButton (removeBand, MbcBinary::remove_band_png, MbcBinary::remove_band_pngSize);
    removeBand.setBounds (456, 16, 16, 16);
    removeBand.addListener (this);
    addAndMakeVisible (removeBand);

    addBand.setName ("mAddBand");
    setUpImageButton (addBand, MbcBinary::add_band_png, MbcBinary::add_band_pngSize);
    addBand.setBounds (480, 16, 16, 16);
    addBand.addListener (this);
    addAndMakeVisible (addBand);

    // Both children start hidden. The drawer renders into the window rather than painting as a
    // component, and the frequency field shows itself only through open.
    addChildComponent (drawer);
    addChildComponent (frequencyField);
    // A typed value goes through moveCrossover, so it is clamped against its neighbours and lands
    // in its own undo transaction like a drag.
    frequencyField.onCommit = [this] (int i, float hz) { moveCrossover (i, hz); };
    setSize (544, 248);

    // Presses and drags on the handles and toggles reach this panel's handlers
    // too, after the child's own.
    for (auto& d : crossoverDraggers)
    {
        // The panel listens to each handle without reaching its children. Events keep the dragger
        // as eventComponent, which grabbedDragger and mouseDoubleClick test for.
        d->addMouseListener (this, false);
        d->setWantsKeyboardFocus (true);
        d->addKeyListener (&keys);
    }
    setWantsKeyboardFocus (true);
    addKeyListener (&keys);
    for (auto* list : { &bypassButtons, &soloButtons })
    {
        for (auto& t : *list)
        {
            t->addMouseListener (this, false);
            // The toggle flips before buttonClicked runs, so buttonClicked reads the new state and
            // passes it straight to the manager.
            t->setClickingTogglesState (true);
            // The band buttons take no focus, so keyboard focus stays with the panel or a handle
            // where the key listener is attached.
            t->setWantsKeyboardFocus (false);
        }
    }

    // Opaque tells JUCE that nothing behind the panel needs painting; paint fills black itself
    // when no OpenGL context is current.
    setOpaque (true);
}

MBCSpectrumPanel::~MBCSpectrumPanel()
{
    // The panel is removed from the broadcaster only if a manager was set.
    if (paramManager != nullptr)
        paramManager->getActionBroadcaster()->removeActionListener (this);
    removeKeyListener (&keys);
    for (auto& d : crossoverDraggers)
    {
        d->removeMouseListener (this);
        d->removeKeyListener (&keys);
    }
    for (auto* list : { &bypassButtons, &soloButtons })
        for (auto& t : *list)
            t->removeMouseListener (this);
}

// FrequencyToX gives a fraction of the width, and the cast truncates: a fraction of 0.5 on the
// 544-pixel panel gives pixel 272.
int MBCSpectrumPanel::pixelOf (float hz) const
{
    return (int) (SpectrumAxes::FrequencyToX (hz) * getWidth());
}

// Left edge of crossover i's handle, in this panel's coordinates.
int MBCSpectrumPanel::handleLeft (int i) const
{
    // Handle position within the dragger plus the dragger's own x; updateHover and
    // updateBandButtons use it for band edges.
    const auto& d = *crossoverDraggers[(size_t) i];
    return d.getX() + (int) d.getHandle().getX();
}

// Needs a non-null manager. It gives CrossoverLimits::clamp all three current values, including
// those of unused bands.
std::array<float, 3> MBCSpectrumPanel::crossovers() const
{
    return { paramManager->getCrossover (0), paramManager->getCrossover (1), paramManager->getCrossover (2) };
}

void MBCSpectrumPanel::moveCrossover (int i, float hz)
{
    if (paramManager == nullptr)
        return;
    paramManager->beginTransaction ("Change Crossover");
    // The band count is passed as well, so the allowed range depends on how many crossovers are in
    // use.
    paramManager->setCrossover (i, CrossoverLimits::clamp (i, hz, paramManager->getNumBands(), crossovers()));
    paramManager->endTransaction();
}

void MBCSpectrumPanel::openFrequencyField (int i, bool fromKeyboard)
{
    if (paramManager == nullptr)
        return;
    auto& d = *crossoverDraggers[(size_t) i];
    // The handle rectangle in panel coordinates: the dragger-local handle, rounded, moved by the
    // dragger's position.
    const auto handle = d.getHandle().toNearestInt() + d.getPosition();
    const int w = 72, h = 24;
    // A 72 by 24 field centred on the handle and 4 px above it. Near the top, the constraint
    // pushes it back into the panel: a handle at y 0 would give y -28, moved to 0.
    const auto area = juce::Rectangle<int> (handle.getCentreX() - w / 2, handle.getY() - h - 4, w, h)
                          .constrainedWithin (getLocalBounds());
    // The dragger is passed only when the field is opened from the keyboard.
    frequencyField.open (i, paramManager->getCrossover (i), area, fromKeyboard ? &d : nullptr);
}

// With n bands the new crossover takes index n - 1 before the count grows, and nothing is added
// past the four band button pairs. The transaction is opened and closed even when nothing changes.
void MBCSpectrumPanel::addBandAt (float hz)
{
    if (paramManager == nullptr)
        return;
    paramManager->beginTransaction ("Add Band");
    const int n = paramManager->getNumBands();
    if (n < (int) soloButtons.size())
    {
        // A negative hz asks for a default. With one band there is no lower crossover, so 1000 Hz
        // is used. Otherwise the square root of the product sits midway between the last crossover
        // and the upper limit on a log scale.
        if (hz < 0.0f) // geometric middle of the highest band
            hz = n == 1 ? 1000.0f : std::sqrt (paramManager->getCrossover (n - 2) * CrossoverLimits::highestHz);
        // Clamped as if the new band already existed (n + 1 bands), so the new crossover fits
        // above the others.
        paramManager->setCrossover (n - 1, CrossoverLimits::clamp (n - 1, hz, n + 1, crossovers()));
        paramManager->setNumBands (n + 1);
    }
    paramManager->endTransaction();
}

void MBCSpectrumPanel::removeHighestBand()
{
    if (paramManager == nullptr)
        return;
    paramManager->beginTransaction ("Remove Band");
    const int n = paramManager->getNumBands();
    // At least one band always remains. Only the count drops; the dropped crossover's value stays
    // stored.
    if (n >= 2)
        paramManager->setNumBands (n - 1);
    paramManager->endTransaction();
}

//==============================================================================
void MBCSpectrumPanel::updateHover (const juce::MouseEvent& e)
{
    // Callers check the manager first, since it is used here unguarded.
    const int n = paramManager->getNumBands();
    const auto p = e.getEventRelativeTo (this).position;
    const auto w = (float) getWidth();

    if (p.y < 0.0f || p.y >= (float) getHeight() || p.x < 0.0f || p.x >= w)
    {
        hoveredBand = -1;
        nearLastCrossover = false;
        return;
    }

    // Only with two or more bands: true within 50 px either side of the last active handle's left
    // edge. It decides whether removeBand is shown.
    if (n >= 2)
    {
        const auto h = (float) handleLeft (n - 2);
        nearLastCrossover = h - 50.0f < p.x && p.x < h + 50.0f;
    }

    // The first band whose upper crossover lies right of the mouse, or the last band.
    for (int b = 0;; ++b)
    {
        // Takes the first band whose upper crossover lies right of the mouse, else the last band.
        // Example: three bands with crossovers at pixels 150 and 300. At x 200, band 0 fails (150
        // is not past 200) and band 1 is chosen. At x 400, b reaches n - 1 = 2 and band 2 is
        // chosen.
        if (b >= n - 1 || SpectrumAxes::FrequencyToX (paramManager->getCrossover (b)) * w > p.x)
        {
            hoveredBand = b;
            return;
        }
    }
}

void MBCSpectrumPanel::hoverChanged (const juce::MouseEvent& e)
{
    if (paramManager == nullptr)
        return;
    updateHover (e);
    // The drawer is told only on a change, since each call re-reads its colours and repaints.
    if (drawer.getHoveredBand() != hoveredBand)
        drawer.setHoveredBand (hoveredBand);
    updateBandButtons();
}

void MBCSpectrumPanel::mouseMove (const juce::MouseEvent& e) { hoverChanged (e); }
// Leaving the panel gives a position outside it, which clears the hover and hides the unlit band
// buttons.
void MBCSpectrumPanel::mouseExit (const juce::MouseEvent& e) { hoverChanged (e); }

int MBCSpectrumPanel::grabbedDragger (const juce::MouseEvent& e) const
{
    // Both conditions are needed: the event must come from that dragger, and its handle must be
    // grabbed.
    for (int i = 0; i < 3; ++i)
        if (e.eventComponent == crossoverDraggers[(size_t) i].get() && crossoverDraggers[(size_t) i]->isHandleGrabbed())
            return i;
    return -1;
}

// The dragger's own mouseDown runs first, so a press on a handle already shows as grabbed here.
void MBCSpectrumPanel::mouseDown (const juce::MouseEvent& e)
{
    if (paramManager == nullptr)
        return;
    for (int i = 0; i < 3; ++i)
    {
        if (crossoverDraggers[(size_t) i]->isHandleGrabbed())
        {
            // Keep where the handle was taken, so a touch never moves it.
            grabX = e.getEventRelativeTo (this).position.x;
            // Offset between the press and the crossover's pixel, kept for the drag. Crossover at
            // pixel 200 pressed at 205 gives offset 5; dragging to 250 then sets the frequency at
            // pixel 245.
            grabOffset = grabX - (float) SpectrumAxes::FrequencyToX (paramManager->getCrossover (i)) * (float) getWidth();
            // Closed in mouseUp, so a whole drag is one undo step.
            paramManager->beginTransaction ("Change Crossover");
            return;
        }
    }

    updateHover (e);
    if (hoveredBand >= 0 && hoveredBand < paramManager->getNumBands())
        sendActionMessage ("SelectBand" + juce::String (hoveredBand));
}

void MBCSpectrumPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (paramManager == nullptr)
        return;
    const int i = grabbedDragger (e);
    if (i < 0)
        return;

    const auto x = e.getEventRelativeTo (this).position.x;
    if (x == grabX)
        return;
    const auto w = (float) getWidth();
    // The fraction is limited to 0..1, so a drag beyond either edge pins the crossover to an end
    // frequency before clamping.
    const auto hz = (float) SpectrumAxes::XToFrequency (juce::jlimit (0.0f, 1.0f, (x - grabOffset) / w));
    // The draggers follow when "Crossover" comes back.
    paramManager->setCrossover (i, CrossoverLimits::clamp (i, hz, paramManager->getNumBands(), crossovers()));
}

void MBCSpectrumPanel::mouseUp (const juce::MouseEvent&)
{
    if (paramManager != nullptr)
        paramManager->endTransaction();
}

void MBCSpectrumPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (paramManager == nullptr)
        return;
    for (int k = 0; k < 3; ++k)
    {
        auto& d = *crossoverDraggers[(size_t) k];
        // A double-click on a handle's text opens the typed-value field instead of resetting.
        if (e.eventComponent == &d && d.getTextArea().contains (e.getEventRelativeTo (&d).position))
            return openFrequencyField (k, false);
    }
    const int i = grabbedDragger (e);
    if (i < 0)
        return;

    // Resets the grabbed crossover to its default, still clamped against the current neighbours.
    paramManager->setCrossover (i, CrossoverLimits::clamp (i, defaultCrossovers[i], paramManager->getNumBands(), crossovers()));
    crossoverDraggers[(size_t) i]->mouseUp (e);
}

//==============================================================================
void MBCSpectrumPanel::buttonClicked (juce::Button* button)
{
    if (paramManager == nullptr)
        return;
    // Bypass and solo are written straight to the manager, without a transaction.
    const bool on = button->getToggleState();
    for (int b = 0; b < 4; ++b)
    {
        if (button == bypassButtons[(size_t) b].get())
            return paramManager->setBypass (b, on);
        if (button == soloButtons[(size_t) b].get())
            return paramManager->setSolo (b, on);
    }

    if (button == &addBand)
        addBandAt ((float) SpectrumAxes::XToFrequency ((double) addBand.getX() / getWidth()));
    else if (button == &removeBand)
        removeHighestBand();
}

void MBCSpectrumPanel::actionListenerCallback (const juce::String& message)
{
    if (paramManager == nullptr)
        return;

    if (message == "Crossover")
    {
        positionCrossovers();
        updateBandButtons();
    }
    else if (message == "BandSolo" || message == "BandBypass")
    {
        updateBandButtons();
    }
    else if (message == "NumBands")
    {
        const int n = paramManager->getNumBands();
        for (int i = 0; i < 3; ++i)
            crossoverDraggers[(size_t) i]->setVisible (i < n - 1);
        updateBandButtons();
    }
}

void MBCSpectrumPanel::positionCrossovers()
{
    // From the highest down, each text goes right of its handle if it fits
    // before the next handle or text, else left if it fits after the previous
    // handle, else a line lower.
    const int n = paramManager->getNumBands();
    // Goes from the highest crossover down. Each active one moves rightLimit to the left edge of
    // what it occupies: its text when the text goes left, else its handle.
    float rightLimit = (float) getWidth();
    for (int i = 2; i >= 0; --i)
    {
        auto& d = *crossoverDraggers[(size_t) i];
        const auto f = paramManager->getCrossover (i);
        d.frequency = f;
        const float half = d.getHandle().getWidth() / 2.0f, gap = CrossoverDragger::labelGap;
        const float textWidth = d.font.getStringWidthFloat (CrossoverDragger::frequencyText (f));
        // Wide enough for the whole handle, the gap and the text plus 2 px, and never under 80 px.
        d.setSize (juce::jmax (80, (int) std::ceil (2.0f * half + gap + textWidth) + 2), getHeight());

        const auto p = (float) pixelOf (f);
        const float leftLimit = i > 0 ? (float) pixelOf (paramManager->getCrossover (i - 1)) + half : 0.0f;
        const bool active = i < n - 1;
        const bool right = p + half + gap + textWidth <= rightLimit;
        const bool left = ! right && p - half - gap - textWidth >= leftLimit;
        // Arguments are (text on the left, text a line lower); both false leaves it on the right.
        // Example with half 8, gap 4 and text 40: crossover 1 at pixel 400 fits right (452 is at
        // most 544), giving rightLimit 392. Crossover 0 at 370 would need 422, so its text goes
        // left (318 is at least 0).
        d.setLabelPlacement (! right && left, ! right && ! left);
        if (active)
            rightLimit = (! right && left) ? p - half - gap - textWidth : p - half;
        d.repaint();

        // The centre of the handle sits on the crossover's pixel.
        const auto handle = d.getHandle();
        // Adding 0.5 before truncating rounds to the nearest pixel. For p 400 and a handle at x
        // 10, 16 wide, the centre is 18, so the dragger goes to x 382.
        const int x = (int) (p - (handle.getX() + handle.getWidth() / 2.0f) + 0.5f);
        d.setTopLeftPosition (x, d.getY());
    }
}

void MBCSpectrumPanel::updateBandButtons()
{
    // Without a manager one band is assumed, and every manager read below is skipped.
    const int n = paramManager != nullptr ? juce::jlimit (1, 4, paramManager->getNumBands()) : 1;
    const int v = hoveredBand;

    for (int b = 0; b < n; ++b)
    {
        const bool s = paramManager != nullptr && paramManager->getSolo (b);
        const bool p = paramManager != nullptr && paramManager->getBypass (b);
        soloButtons[(size_t) b]->setToggleState (s, juce::dontSendNotification);
        bypassButtons[(size_t) b]->setToggleState (p, juce::dontSendNotification);
        // A band's buttons show while lit or while the band is hovered.
        soloButtons[(size_t) b]->setVisible (s || b == v);
        bypassButtons[(size_t) b]->setVisible (p || b == v);
    }
    for (int b = n; b < 4; ++b)
    {
        soloButtons[(size_t) b]->setVisible (false);
        bypassButtons[(size_t) b]->setVisible (false);
    }

    const int w = getWidth();
    int c = w / 2;
    for (int b = 0; b < n; ++b)
    {
        const int from = b == 0 ? 0 : handleLeft (b - 1);
        const int to = b == n - 1 ? w : handleLeft (b);
        // Centre between the band's handle edges; after the loop c holds the highest band's
        // centre, where the add button goes.
        c = (from + to) / 2;
        const int y = getHeight() - 40;
        // Inside the view even for a narrow band at its edge.
        const int size = soloButtons[0]->getWidth();
        // Keeps both buttons and the 4 px between them inside the panel. With 24 px buttons, a
        // band centred at x 10 would give -16, moved to 0.
        const int soloX = juce::jlimit (0, juce::jmax (0, w - 2 * size - 4), c - size - 2);
        soloButtons[(size_t) b]->setTopLeftPosition (soloX, y);
        bypassButtons[(size_t) b]->setTopLeftPosition (soloX + size + 4, y);
    }

    // Shown for a hovered single band, or for a hovered highest band among two or three whose last
    // crossover is below 8000 Hz.
    const bool showAdd = (n == 1 && v == 0)
                      || (n >= 2 && n <= 3 && paramManager->getCrossover (n - 2) < 8000.0f && v == n - 1);
    addBand.setVisible (showAdd);
    if (showAdd)
        addBand.setTopLeftPosition (c - addBand.getWidth() / 2, addBand.getY());

    const bool showRemove = n >= 2 && nearLastCrossover;
    removeBand.setVisible (showRemove);
    if (showRemove)
        removeBand.setTopLeftPosition (pixelOf (paramManager->getCrossover (n - 2)) + 8, removeBand.getY());
}

//==============================================================================
void MBCSpectrumPanel::resized()
{
    const auto s = desktopScale();
    // In scaled pixels: 544 by 248 at scale 1.5 gives an image of 816 by 372.
    drawer.OpenGLDynamicImage::setSize ((int) ((float) getWidth() * s), (int) ((float) getHeight() * s));

    // The buttons follow the handles, so the handles move first; the lit
    // buttons must not stay drawn where they were.
    if (paramManager != nullptr)
    {
        positionCrossovers();
        updateBandButtons();
    }
    repaint();
}

void MBCSpectrumPanel::paint (juce::Graphics& g)
{
    // The notice is hidden on every paint.
    monitoringNotice.setVisible (false);

    // With no OpenGL context current on this thread the area is filled black; otherwise nothing is
    // painted over the drawer's picture.
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    // The drawer renders the picture into the window beneath the components:
    // the place is left clear.
}
