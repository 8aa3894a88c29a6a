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
    constexpr double twoPi = 6.283185307179586;
    constexpr float unusedCrossoverHz = 40000.0f; // above anything the curve reaches
    constexpr float fallbackSampleRate = 48000.0f;

    const char* const bandColourKeys[] { "idle", "hover", "selected", "hover_selected" };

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
        layer = SpectrumShaders::makeSpectrumLayer();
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
        envelope->setUniform ("band" + juce::String (i) + "Color",
                              c.getRed() / 255.0f, c.getGreen() / 255.0f, c.getBlue() / 255.0f);
    }
    markDirtyAndRepaint();
}

void MBCSpectrumDrawer::markDirtyAndRepaint()
{
    dirty = true;
    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
void MBCSpectrumDrawer::actionListenerCallback (const juce::String& message)
{
    if (paramManager == nullptr)
        return;

    if (message == "Monitoring")
    {
        if (elapsed (millisecondCounter(), lastRenderMs.load()) >= spectrumIntervalMs)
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
        for (auto& layer : layers)
            layer->build (*current);
        grid->build (*current);
    }
}

void MBCSpectrumDrawer::contextClosing()
{
    envelope->release();
    for (auto& layer : layers)
        layer->release();
    grid->release();
}

void MBCSpectrumDrawer::render()
{
    const auto now = millisecondCounter();
    lastRenderMs = now;

    const int w = OpenGLDynamicImage::getWidth();
    const int h = OpenGLDynamicImage::getHeight();
    if (w != gridSize[0] || h != gridSize[1])
        drawGrid (w, h);

    glClearColor (0.1f, 0.1f, 0.1f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const bool monitoring = isMonitoring() && paramManager != nullptr;
    updateBandCurve (monitoring, h);
    envelope->draw();

    if (monitoring)
    {
        if (elapsed (now, lastSpectrumMs) >= spectrumIntervalMs)
        {
            analyseSpectrum ((juce::uint32) now);
            lastSpectrumMs = now;
        }

        // Each layer multiplies what lies below by one plus its value.
        glBlendFunc (GL_DST_COLOR, GL_ONE);
        for (int i = 0; i < numLayers; ++i)
        {
            const auto l = (size_t) ((newestLayer + i) % numLayers);
            auto& layer = *layers[l];
            const float age = (float) elapsed (lastSpectrumMs, layerTimes[l]) / 1000.0f;
            if (age < 0.0f || age >= 2.0f)
                continue;
            layer.setUniform ("age", age);
            layer.draw();
            layer.draw();
        }
    }

    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_COLOR); // screen
    grid->draw();
    glDisable (GL_BLEND);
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

        g.setColour (juce::Colours::white.withAlpha (0.1f));
        for (auto f : GridLabels::frequencies)
            g.fillRect (GridLabels::frequencyX (f, viewW), 0, 1, viewH);
        for (auto dB : GridLabels::levels)
            g.fillRect (0, GridLabels::levelY (dB, viewH), viewW, 1);

        // Fonts and the typeface cache belong to the message thread: labels
        // only while its lock is held (as it is during JUCE's component paint).
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        {
            const auto font = Theme::font ("grid_label_font");
            g.setFont (font);
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            for (const auto& label : GridLabels::layout (viewW, viewH, font))
                g.drawText (label.text, label.box, label.isLevel ? juce::Justification::bottomRight
                                                                 : juce::Justification::topLeft, false);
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
    auto& newest = layers[(size_t) newestLayer]->vertices;

    paramManager->copyAudioHistory (audioCopy);
    for (auto& v : newest)
        v.second = 0.0001f;

    const int sampleRate = paramManager->getMeterSampleRate();
    const float binWidth = (float) sampleRate / (float) fftSize;
    // Every layer gets the bin frequencies at once: a layer still holding
    // another rate's (or its initial) frequencies would be drawn squeezed.
    if (newest[100].first != 50.0f * binWidth)
        for (auto& layer : layers)
            for (size_t k = 0; k < layer->vertices.size(); ++k)
                layer->vertices[k].first = std::max (10.0f, (float) (k / 2) * binWidth);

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
    for (size_t b = 0; b < fftSize / 2; ++b)
    {
        float q = newest[2 * b].second;
        for (int i = 1; i < numLayers; ++i)
        {
            auto& v = layers[(size_t) ((newestLayer + i) % numLayers)]->vertices;
            v[2 * b + 1].second = q;
            v[2 * b].second = std::max (v[2 * b].second, q);
            q = v[2 * b].second;
        }
    }

    layerTimes[(size_t) newestLayer] = (juce::int32) nowMs;
}
