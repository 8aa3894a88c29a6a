// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/MBCSpectrumDrawer.h"

#include "editor/Theme.h"
#include "processor/CrossoverOrder.h"
#include "spectrum/GridLabels.h"
#include "spectrum/OpenGLManager.h"
#include "spectrum/SpectrumAxes.h"
#include "spectrum/SpectrumShaders.h"

#include <cmath>
#include <new>

using namespace juce::gl;

namespace
{
    // Appends the rectangle x0..x1, y0..y1 (view units) to a triangle strip,
    // joined to the one before by degenerate triangles.
    void appendRectangle (std::vector<ShaderBundle::Vertex>& strip, float x0, float y0, float x1, float y1)
    {
        if (! strip.empty())
        {
            strip.push_back (strip.back());
            strip.push_back ({ x0, y0 });
        }
        for (const ShaderBundle::Vertex v : { ShaderBundle::Vertex { x0, y0 }, { x0, y1 }, { x1, y0 }, { x1, y1 } })
            strip.push_back (v);
    }

    constexpr double twoPi = 6.283185307179586;
    constexpr float unusedCrossoverHz = 40000.0f; // above anything the curve reaches
    constexpr float fallbackSampleRate = 48000.0f;

    const char* const bandColourKeys[] { "idle", "hover", "selected", "hover_selected" };

    // The band curve: a dense strip from the curve 12 px down, a coarse
    // opaque fill from 6 px below it.
    constexpr int curveDepthPx = 12, fillTopPx = 6, coarseStep = 8;

    // Scissor boxes given in rows and columns of the view (the viewport,
    // top-left origin); the scissor as it was comes back on destruction.
    struct ViewScissor
    {
        ViewScissor()
        {
            glGetIntegerv (GL_VIEWPORT, view);
            glGetIntegerv (GL_SCISSOR_BOX, saved);
            wasEnabled = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;
            glEnable (GL_SCISSOR_TEST);
        }

        ~ViewScissor()
        {
            glScissor (saved[0], saved[1], saved[2], saved[3]);
            if (! wasEnabled)
                glDisable (GL_SCISSOR_TEST);
        }

        int width() const { return view[2]; }

        // Columns [left, right) and rows [top, bottom).
        void set (int left, int right, int top, int bottom) const
        {
            glScissor (view[0] + left, view[1] + view[3] - bottom, right - left, bottom - top);
        }

        GLint view[4] {}, saved[4] {};
        bool wasEnabled = false;
    };

    juce::int32 millisecondCounter() { return (juce::int32) juce::Time::getMillisecondCounter(); }

    // Milliseconds from `then` to `now` across the counter's wrap.
    juce::int32 elapsed (juce::int32 now, juce::int32 then)
    {
        return (juce::int32) ((juce::uint32) now - (juce::uint32) then);
    }
}

MBCSpectrumDrawer::MBCSpectrumDrawer()
{
    envelope = SpectrumShaders::makeEnvelope();

    const auto now = millisecondCounter();
    for (auto& layer : layers)
    {
        layer.resize ((size_t) SpectrumShaders::spectrumVertices);
        for (size_t k = 0; k < layer.size(); ++k)
            layer[k] = { (float) (k / 2), 0.000001f };
    }
    layerTimes.fill (now);

    crossover = mbcCrossoverCreate (nullptr);
    if (crossover == nullptr)
        throw std::bad_alloc();
    MbcCrossoverParams initial {};
    initial.numBands = 4;
    initial.maxBlock = 32;
    initial.w[0] = 0.01f;
    initial.w[1] = 0.1f;
    initial.w[2] = 1.0f;
    crossover->setParameters (crossover, &initial);

    grid = SpectrumShaders::makeGrid (juce::Image (juce::Image::ARGB, 32, 32, true, juce::SoftwareImageType()));
    history = SpectrumShaders::makeHistory();

    fftContext = mbcFftContextCreate();
    if (fftContext != nullptr)
        fft = fftContext->ops->createObject (fftContext, MBC_FFT_MODULE_INDEX);
    if (fft != nullptr)
    {
        const MbcFftConfig config { 1, fftSize };
        fft->ops->configure (fft, &config);
    }

    // Hann window over the newest 1024 samples.
    for (size_t m = 0; m < window.size(); ++m)
        window[m] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) m / 512.0));

    hoveredBand = -1;
    refreshBandColours();
    startTimer (timerIntervalMs);
}

MBCSpectrumDrawer::~MBCSpectrumDrawer()
{
    stopTimer();
    if (paramManager != nullptr)
        paramManager->getActionBroadcaster()->removeActionListener (this);
    if (fft != nullptr)
        fft->ops->destroyTransform (fft);
    if (fftContext != nullptr)
        fftContext->ops->destroy (fftContext);
    crossover->destroy (crossover);
}

//==============================================================================
void MBCSpectrumDrawer::setHoveredBand (int band)
{
    hoveredBand = band;
    refreshBandColours();
}

void MBCSpectrumDrawer::setSelectedBand (int band)
{
    selectedBand = band;
    refreshBandColours();
}

void MBCSpectrumDrawer::refreshBandColours()
{
    for (int i = 0; i < 4; ++i)
    {
        const int state = (i == hoveredBand ? 1 : 0) + (i == selectedBand ? 2 : 0);
        const auto c = Theme::bandColour (i, bandColourKeys[state]);
        bandColours[(size_t) i] = c;
        envelope->setUniform ("band" + juce::String (i) + "Color",
                              c.getRed() / 255.0f, c.getGreen() / 255.0f, c.getBlue() / 255.0f);
    }
    markDirtyAndRepaint();
}

void MBCSpectrumDrawer::requestSpectrumFrame()
{
    spectrumRequested = true;
    markDirtyAndRepaint();
}

void MBCSpectrumDrawer::markDirtyAndRepaint()
{
    dirty = true;
    // The picture is rendered into the window beneath the components: a new
    // frame is enough, the panel's components need no painting again.
    if (manager != nullptr)
        manager->getContext().triggerRepaint();
    else if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
void MBCSpectrumDrawer::actionListenerCallback (const juce::String& message)
{
    if (paramManager == nullptr)
        return;

    if (message == "Monitoring")
    {
        if (! pacedByOwner && elapsed (millisecondCounter(), lastRenderMs.load()) >= spectrumIntervalMs)
            markDirtyAndRepaint();
        monitoringCountdown = monitoringTicks;
    }
    else if (message == "BandGain" || message == "Crossover" || message == "NumBands"
             || message == "BandBypass" || message == "BandSolo")
    {
        refreshSettings();
        markDirtyAndRepaint();
    }
    else if (message == "OutputGain")
    {
        outputGain = paramManager->getOutputGain();
    }
    else if (message == "WetMix")
    {
        wetMix = paramManager->getWetMix();
    }
    else if (message == "MonitoringOff")
    {
        markDirtyAndRepaint();
    }
}

void MBCSpectrumDrawer::refreshSettings()
{
    const int n = juce::jlimit (1, 4, paramManager->getNumBands());
    numBands = n;

    bool anySolo = false;
    for (int b = 0; b < n; ++b)
        anySolo = anySolo || paramManager->getSolo (b);

    for (int b = 0; b < n; ++b)
    {
        if (anySolo && ! paramManager->getSolo (b))
            bandGainsDb[(size_t) b] = -100.0f;
        else if (paramManager->getBypass (b))
            bandGainsDb[(size_t) b] = 0.0f;
        else
            bandGainsDb[(size_t) b] = paramManager->getGain (b);
    }

    const auto ordered = orderedCrossovers (*paramManager, n);
    for (int b = 0; b < n - 1; ++b)
        crossoversHz[(size_t) b] = ordered[(size_t) b];
}

void MBCSpectrumDrawer::timerCallback()
{
    if (monitoringCountdown.load() > 0 && --monitoringCountdown == 0 && paramManager != nullptr)
        paramManager->getActionBroadcaster()->sendActionMessage ("MonitoringOff");
}

//==============================================================================
void MBCSpectrumDrawer::contextCreated()
{
    if (auto* current = juce::OpenGLContext::getCurrentContext())
        current->setSwapInterval (1);

    if (auto* current = juce::OpenGLContext::getCurrentContext())
    {
        envelope->build (*current);
        history->build (*current);
        historyStale = true; // a fresh texture: fold and upload again
        historyTextureSize[0] = historyTextureSize[1] = 0;
        grid->build (*current);
    }
}

void MBCSpectrumDrawer::contextClosing()
{
    envelope->release();
    history->release();
    grid->release();
}

juce::Rectangle<int> MBCSpectrumDrawer::getPlaceInWindow (const juce::Component& attached) const
{
    // The picture's place is its panel's.
    auto* panel = getParentComponent();
    if (panel == nullptr || ! panel->isShowing())
        return {};
    return attached.getLocalArea (panel, panel->getLocalBounds());
}

void MBCSpectrumDrawer::render()
{
    const auto now = millisecondCounter();
    lastRenderMs = now;

    const int w = OpenGLDynamicImage::getWidth();
    const int h = OpenGLDynamicImage::getHeight();
    if (w != gridSize[0] || h != gridSize[1])
        drawGrid (w, h);

    const bool monitoring = isMonitoring() && paramManager != nullptr;
    updateBandCurve (monitoring, h);
    if (monitoring)
    {
        if (pacedByOwner ? spectrumRequested.exchange (false) : elapsed (now, lastSpectrumMs) >= spectrumIntervalMs)
            analyseSpectrum ((juce::uint32) now);
        updateHistory (w, h);
    }

    const int floor = curveFloorRow (h);
    {
        // Rows from the curve's floor down are band colour, painted by drawBandCurve.
        const ViewScissor scissor;
        scissor.set (0, w, 0, floor);
        glClearColor (0.1f, 0.1f, 0.1f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
    }
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    drawBandCurve (h, monitoring);
    if (monitoring)
        drawHistory (w, h, floor);

    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_COLOR); // screen
    grid->draw();
    glDisable (GL_BLEND);
}

int MBCSpectrumDrawer::curveFloorRow (int h) const
{
    // The bands are in phase and their magnitudes sum to one, so the curve
    // never falls below the smallest band gain: every row from that gain's
    // row down past the curve's strip (and a margin for rounding) lies below
    // the curve in every column.
    constexpr int marginPx = 2;
    if (! (smallestBandGain > 0.0f))
        return h;
    const double row = std::ceil (SpectrumAxes::AmplitudeToV (smallestBandGain) * h);
    return (int) juce::jlimit (0.0, (double) h, row + curveDepthPx + marginPx);
}

void MBCSpectrumDrawer::drawBandCurve (int h, bool withHistory)
{
    // The curve's strip once ran from just above the curve to far below the
    // view: thousands of slivers as tall as the view. The same picture in two
    // parts: the curve at full density down to where the strip is opaque band
    // colour, then the fill below from a coarser strip that keeps every
    // change of band colour at its place.
    const ViewScissor scissor;
    const int w = scissor.width();
    const float toView = 2.0f / (float) juce::jmax (1, h);
    const auto& dense = envelope->vertices;
    const size_t pairs = dense.size() / 2;

    float edges[3];
    for (int k = 0; k < 3; ++k)
        edges[k] = k < numBands - 1 ? crossoversHz[(size_t) k] : unusedCrossoverHz;
    auto bandOf = [&] (float hz) { return (hz >= edges[0] ? 1 : 0) + (hz >= edges[1] ? 1 : 0) + (hz >= edges[2] ? 1 : 0); };

    // The envelope's frequencies crowd several to a pixel column towards the
    // top of the range: the curve keeps about one per column (a slim
    // triangle costs a software rasteriser as much as a wide one), the fill
    // one in eight. Both keep every change of band colour at its place.
    curveStrip.clear();
    fillStrip.clear();
    double lastCurveX = -1.0;
    for (size_t p = 0; p < pairs; ++p)
    {
        const float hz = dense[2 * p].first;
        const bool changesBand = (p + 1 < pairs && bandOf (hz) != bandOf (dense[2 * p + 2].first))
                                 || (p > 0 && bandOf (hz) != bandOf (dense[2 * p - 2].first));
        const bool end = p == 0 || p + 1 == pairs;
        const double x = SpectrumAxes::FrequencyToX (hz) * w;
        if (end || changesBand || x - lastCurveX >= 1.0)
        {
            curveStrip.push_back ({ hz, (float) curveDepthPx * toView - 0.98f }); // lower edge, 12 px below the curve
            curveStrip.push_back (dense[2 * p + 1]);
            lastCurveX = x;
        }
        if (end || changesBand || p % coarseStep == 0)
        {
            fillStrip.push_back ({ hz, 1.0f });                               // far below the view
            fillStrip.push_back ({ hz, (float) fillTopPx * toView - 0.98f }); // 6 px below the curve
        }
    }

    // Below the curve's floor row every column is its band's colour: cleared
    // band by band (cheap), with the strips drawn above that row only. A
    // band's columns end at its crossover's column.
    const int floor = curveFloorRow (h);
    const bool blending = glIsEnabled (GL_BLEND) == GL_TRUE;
    glDisable (GL_BLEND);
    // With the history, the bands' columns are filled in one pass, brightened
    // as the history's two multiplying passes would (which then leave these
    // rows alone).
    int left = 0;
    for (int b = 0; b < numBands && floor < h; ++b)
    {
        const int right = b + 1 < numBands
                              ? juce::jlimit (left, w, (int) std::lround (SpectrumAxes::FrequencyToX (edges[b]) * w))
                              : w;
        const auto c = bandColours[(size_t) b];
        scissor.set (left, right, floor, h);
        if (withHistory)
        {
            if (right > left)
            {
                const float x0 = 2.0f * (float) left / (float) w - 1.0f, x1 = 2.0f * (float) right / (float) w - 1.0f;
                const float y0 = 2.0f * (float) floor / (float) h - 1.0f;
                fillQuad = { { x0, y0 }, { x0, 1.0f }, { x1, y0 }, { x1, 1.0f } };
                history->setUniform ("fill", c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), 1.0f);
                history->vertices.swap (fillQuad);
                history->draw();
                history->vertices.swap (fillQuad);
            }
        }
        else
        {
            glClearColor (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), 1.0f);
            glClear (GL_COLOR_BUFFER_BIT);
        }
        left = right;
    }
    history->setUniform ("fill", 0.0f, 0.0f, 0.0f, 0.0f);
    scissor.set (0, w, 0, floor);

    // The fill is opaque band colour throughout: no blending needed.
    envelope->vertices.swap (fillStrip);
    envelope->draw();
    envelope->vertices.swap (fillStrip);
    if (blending)
        glEnable (GL_BLEND);
    envelope->vertices.swap (curveStrip);
    envelope->draw();
    envelope->vertices.swap (curveStrip);
}

float MBCSpectrumDrawer::getLayerAge (int index) const
{
    return (float) elapsed (lastSpectrumMs, layerTimes[(size_t) index]) / 1000.0f;
}

void MBCSpectrumDrawer::updateHistory (int w, int h)
{
    // The picture changes only with a new spectrum (which ages every layer) or a new size.
    if (historyStale || w != historyFold.getWidth() || h != historyFold.getHeight())
    {
        std::array<const HistoryFold::Layer*, numLayers> newestFirst {};
        std::array<float, numLayers> alphas {};
        for (int i = 0; i < numLayers; ++i)
        {
            const auto l = (newestLayer + i) % numLayers;
            newestFirst[(size_t) i] = &layers[(size_t) l];
            const float age = getLayerAge (l);
            alphas[(size_t) i] = age >= 0.0f && age < 2.0f ? 1.0f - std::pow (age / 2.0f, 0.6f) : 0.0f;
        }
        historyFold.fold (w, h, newestFirst.data(), alphas.data(), numLayers);

        // The texture holds the view's top row at its top (v = 1), as the grid's does.
        const int tw = OpenGLManager::textureSide (w, 0), th = OpenGLManager::textureSide (0, h);
        if (tw != historyTextureSize[0] || th != historyTextureSize[1])
        {
            history->setTextureImage ("spectrum_grid", juce::Image (juce::Image::SingleChannel, tw, th, true, juce::SoftwareImageType()));
            historyTextureSize[0] = tw;
            historyTextureSize[1] = th;
        }
        history->setUniform ("uvScale", (float) w / (float) tw, (float) h / (float) th);
        history->updateTextureRegion ("spectrum_grid", 0, th - h, w, h, historyFold.getPixels().data());

        historyStale = false;
        ++historyFolds;
    }
}

void MBCSpectrumDrawer::drawHistory (int w, int h, int floor)
{
    // Each layer multiplied what lay below by one plus its value, twice over.
    // Above the highest layer of a column the picture stays as it is: the
    // quad covers, per group of columns, only the rows their layers reach,
    // and only above `floor` (the rows below are filled brightened already).
    constexpr int groupColumns = 16;
    const auto& columnRows = historyFold.getColumnRows();
    const int rowsBelowFloor = h - juce::jlimit (0, h, floor); // columnRows count from the bottom
    const float bottom = 2.0f * (float) juce::jlimit (0, h, floor) / (float) h - 1.0f;
    history->vertices.clear();
    for (int x0 = 0; x0 < w && x0 < (int) columnRows.size();)
    {
        int rows = 0, x1 = x0;
        for (; x1 < w && x1 < x0 + groupColumns; ++x1)
            rows = std::max (rows, columnRows[(size_t) x1]);
        // Neighbouring groups that reach the same row make one rectangle.
        for (int next = x1; next < w;)
        {
            int nextRows = 0, end = next;
            for (; end < w && end < next + groupColumns; ++end)
                nextRows = std::max (nextRows, columnRows[(size_t) end]);
            if (nextRows != rows)
                break;
            next = x1 = end;
        }
        if (rows > rowsBelowFloor)
            appendRectangle (history->vertices, 2.0f * (float) x0 / (float) w - 1.0f, 1.0f - 2.0f * (float) rows / (float) h,
                             2.0f * (float) x1 / (float) w - 1.0f, bottom);
        x0 = x1;
    }
    if (history->vertices.empty())
        return;
    glBlendFunc (GL_DST_COLOR, GL_ONE);
    history->draw();
    history->draw();
}

void MBCSpectrumDrawer::drawGrid (int w, int h)
{
    gridSize[0] = w;
    gridSize[1] = h;
    ++gridRedraws;

    const int side = OpenGLManager::textureSide (w, h);
    if (! gridImage.isValid() || gridImage.getWidth() != side)
        gridImage = juce::Image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    grid->setUniform ("uvScale", (float) w / (float) side, (float) h / (float) side);

    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    {
        juce::Graphics g (gridImage);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colours::black);
        const int viewW = (int) ((float) w / scale);
        const int viewH = (int) ((float) h / scale);

        // Everything else of the grid is black, which the screen blend leaves
        // as it is: the quad is drawn only over the lines and the labels, in
        // rectangles of image pixels that do not overlap (each pixel blended once).
        juce::RectangleList<int> marked;
        const juce::Rectangle<int> picture (w, h);
        auto mark = [&] (juce::Rectangle<int> r) {
            marked.add ((r.toFloat() * scale).getSmallestIntegerContainer().expanded (1).getIntersection (picture));
        };
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        for (auto f : GridLabels::frequencies)
        {
            const juce::Rectangle<int> line (GridLabels::frequencyX (f, viewW), 0, 1, viewH);
            g.fillRect (line);
            mark (line);
        }
        for (auto dB : GridLabels::levels)
        {
            const juce::Rectangle<int> line (0, GridLabels::levelY (dB, viewH), viewW, 1);
            g.fillRect (line);
            mark (line);
        }

        // Fonts and the typeface cache belong to the message thread: labels
        // only while its lock is held (as it is during JUCE's component paint).
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        {
            const auto font = Theme::font ("grid_label_font");
            g.setFont (font);
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            for (const auto& label : GridLabels::layout (viewW, viewH, font))
            {
                g.drawText (label.text, label.box, label.isLevel ? juce::Justification::bottomRight
                                                                 : juce::Justification::topLeft, false);
                mark (label.box.expanded (2));
            }
        }

        grid->vertices.clear();
        for (const auto& px : marked)
        {
            if (px.isEmpty())
                continue;
            const float x0 = 2.0f * (float) px.getX() / (float) w - 1.0f, x1 = 2.0f * (float) px.getRight() / (float) w - 1.0f;
            const float y0 = 2.0f * (float) px.getY() / (float) h - 1.0f, y1 = 2.0f * (float) px.getBottom() / (float) h - 1.0f;
            appendRectangle (grid->vertices, x0, y0, x1, y1);
        }
    }

    grid->setTextureImage ("spectrum_grid", gridImage);
}

void MBCSpectrumDrawer::updateBandCurve (bool monitoring, int h)
{
    float gains[4];
    for (int b = 0; b < 4; ++b)
    {
        const float dB = monitoring ? paramManager->getBandGainMeter (b) : bandGainsDb[(size_t) b];
        gains[b] = std::pow (10.0f, dB / 20.0f);
    }
    envelope->setUniform ("bandGains", gains[0], gains[1], gains[2], gains[3]);

    const int n = numBands;
    smallestBandGain = gains[0];
    for (int b = 1; b < n; ++b)
        smallestBandGain = std::min (smallestBandGain, gains[b]);
    float edges[3];
    for (int k = 0; k < 3; ++k)
        edges[k] = k < n - 1 ? crossoversHz[(size_t) k] : unusedCrossoverHz;
    envelope->setUniform ("bandCrossovers", edges[0], edges[1], edges[2]);

    float fs = monitoring ? (float) paramManager->getMeterSampleRate() : fallbackSampleRate;
    if (! (fs > 0.0f))
        fs = fallbackSampleRate;

    // A refused record keeps the previous configuration.
    MbcCrossoverParams record {};
    record.numBands = n;
    record.maxBlock = 32;
    for (int k = 0; k < n - 1; ++k)
        record.w[k] = (float) (twoPi * crossoversHz[(size_t) k] / fs);
    crossover->setParameters (crossover, &record);

    double num[4][9] {}, den[4][9] {};
    for (int b = 0; b < 4; ++b)
    {
        int filled = 0;
        if (b < n)
        {
            juce::int32 count = 9;
            if (crossover->getSections (crossover, b, num[b], den[b], &count) == MBC_OK)
                filled = juce::jlimit (0, 3, (int) count / 3);
            for (int s = filled; s < 3; ++s)
            {
                num[b][3 * s] = 1.0; num[b][3 * s + 1] = 0.0; num[b][3 * s + 2] = 0.0;
            }
        }
        else
        {
            for (int m = 0; m < 9; ++m)
                num[b][m] = 0.0; // a band not in use contributes nothing
        }
        for (int s = filled; s < 3; ++s)
        {
            den[b][3 * s] = 1.0; den[b][3 * s + 1] = 0.0; den[b][3 * s + 2] = 0.0;
        }
    }

    for (int m = 0; m < 9; ++m)
    {
        const auto suffix = juce::String (m / 3) + "_";
        const auto k = juce::String (m % 3);
        envelope->setUniform ("biquad" + suffix + "b" + k,
                              (float) num[0][m], (float) num[1][m], (float) num[2][m], (float) num[3][m]);
        envelope->setUniform ("biquad" + suffix + "a" + k,
                              (float) den[0][m], (float) den[1][m], (float) den[2][m], (float) den[3][m]);
    }

    envelope->setUniform ("sampleRate", fs);
    envelope->setUniform ("height", (float) h);
}

void MBCSpectrumDrawer::analyseSpectrum (juce::uint32 nowMs)
{
    newestLayer = (newestLayer + numLayers - 1) % numLayers;
    historyStale = true;
    auto& newest = layers[(size_t) newestLayer];

    paramManager->copyAudioHistory (audioCopy);
    for (auto& v : newest)
        v.second = 0.0001f;

    const int sampleRate = paramManager->getMeterSampleRate();
    const float binWidth = (float) sampleRate / (float) fftSize;
    // Every layer gets the bin frequencies at once: a layer still holding
    // another rate's (or its initial) frequencies would be drawn squeezed.
    if (newest[100].first != 50.0f * binWidth)
        for (auto& layer : layers)
            for (size_t k = 0; k < layer.size(); ++k)
                layer[k].first = std::max (10.0f, (float) (k / 2) * binWidth);

    const float r = std::pow (10.0f, (wetMix * outputGain / 100.0f) / 20.0f);

    for (auto& channel : audioCopy)
    {
        if (channel.size() != fftSize || fft == nullptr || sampleRate <= 0)
            continue;

        auto* x = channel.getRawDataPointer();
        std::fill (x, x + 3072, 0.0f);
        for (int n = 3072; n < fftSize; ++n)
            x[n] = x[n] * window[(size_t) (n - 3072)] / r;

        fft->ops->forward (fft, x, fftOutput.data());
        fftOutput[1] = 0.0f; // the Nyquist term

        for (size_t b = 0; b < fftSize / 2; ++b)
        {
            const float p = fftOutput[2 * b] * fftOutput[2 * b] + fftOutput[2 * b + 1] * fftOutput[2 * b + 1];
            newest[2 * b].second = std::max (newest[2 * b].second, p);
        }
    }

    // +3 dB per octave tilt, neutral at 8 kHz.
    for (size_t k = 0; k < newest.size(); k += 2)
        newest[k].second = std::sqrt (newest[k].first / 8000.0f) * std::sqrt (newest[k].second / (float) fftSize);

    // Each older layer spans from the highest of all newer layers up to its own running maximum.
    std::array<ShaderBundle::Vertex*, numLayers> newestFirst {};
    for (int i = 0; i < numLayers; ++i)
        newestFirst[(size_t) i] = layers[(size_t) ((newestLayer + i) % numLayers)].data();
    for (size_t b = 0; b < fftSize / 2; ++b)
    {
        float q = newestFirst[0][2 * b].second;
        for (size_t i = 1; i < (size_t) numLayers; ++i)
        {
            auto* v = newestFirst[i] + 2 * b;
            v[1].second = q;
            q = v[0].second = std::max (v[0].second, q);
        }
    }

    layerTimes[(size_t) newestLayer] = (juce::int32) nowMs;
    lastSpectrumMs = (juce::int32) nowMs;
}
