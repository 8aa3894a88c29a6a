// The picture of the spectrum panel, rendered with OpenGL into an off-screen
// image: dark background, the combined response curve of the bands filled in
// the band colours, a fading 40-layer history of the output spectrum, and the
// grid with its labels. The history is folded into one picture per new
// spectrum (HistoryFold) and drawn as a textured quad. The curve comes from the engine's own crossover
// sections, the spectrum from the engine's FFT.
//
// Threads: message thread for construction, messages, the 20 ms timer and the
// hover/selection colour refresh; render thread for contextCreated, render and
// contextClosing. The render runs while JUCE's context holds the message
// manager lock (component painting), so both sides see the same cached values.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MBCParamManager.h"
#include "spectrum/HistoryFold.h"
#include "spectrum/OpenGLDynamicImage.h"
#include "spectrum/ShaderBundle.h"

#include <mbc_engine.h>

#include <array>
#include <atomic>
#include <memory>

class MBCSpectrumDrawer : public juce::Component,
                          public OpenGLDynamicImage,
                          public juce::ActionListener,
                          public juce::Timer
{
public:
    static constexpr int numLayers = 40;
    static constexpr int fftSize = 4096;
    static constexpr int spectrumIntervalMs = 46; // at most ~21 spectra a second
    static constexpr int timerIntervalMs = 20;
    static constexpr int monitoringTicks = 5;     // "MonitoringOff" after ~100 ms without frames

    MBCSpectrumDrawer();
    ~MBCSpectrumDrawer() override;

    // Set once by the editor construction; the drawer never registers itself.
    void setParamManager (MBCParamManager* pm) { paramManager = pm; }

    // Message thread; each refreshes the band colours.
    void setHoveredBand (int band);
    void setSelectedBand (int band);
    int getHoveredBand() const { return hoveredBand; }
    int getSelectedBand() const { return selectedBand; }
    // Re-reads the band colours from the theme, marks dirty and repaints the panel.
    void refreshBandColours();

    bool isMonitoring() const { return monitoringCountdown.load() > 0; }

    // Message thread. A window that also moves meters with each "Monitoring"
    // paces the spectrum itself, so that both change in the same frame
    // rather than in two: the drawer then takes a new spectrum only when
    // asked by requestSpectrumFrame (at most every spectrumIntervalMs).
    void setPacedByOwner (bool paced) { pacedByOwner = paced; }
    void requestSpectrumFrame();

    // OpenGLDynamicImage, render thread.
    void contextCreated() override;
    void contextClosing() override;
    void render() override;
    juce::Rectangle<int> getPlaceInWindow (const juce::Component& attached) const override;

    void actionListenerCallback (const juce::String& message) override;
    void timerCallback() override;

    // For tests and the benchmark: the history layers (ring order), their
    // ages as drawn (seconds) and the band-curve bundle.
    const HistoryFold::Layer& getLayer (int index) const { return layers[(size_t) index]; }
    float getLayerAge (int index) const;
    const ShaderBundle& getEnvelope() const { return *envelope; }
    ShaderBundle& getEnvelope() { return *envelope; }
    int getNewestLayer() const { return newestLayer; }
    int getGridRedraws() const { return gridRedraws; }
    int getHistoryFolds() const { return historyFolds; }
    // Render thread, steps of the render (tests draw them over a plain
    // background): the history folded and uploaded when there is a new
    // spectrum or size; the band curve with the uniforms of the last render
    // (its columns below the curve brightened by the history if asked); and
    // the history multiplied over what the frame buffer holds in the rows
    // above `floor`.
    void updateHistory (int w, int h);
    // First row (from the top) that lies below the band curve in every
    // column, with the uniforms of the last render.
    int curveFloorRow (int h) const;
    void drawBandCurve (int h, bool withHistory = false);
    void drawHistory (int w, int h, int floor);
    // Render thread, monitoring: one analysis of the newest 4096 samples into
    // a new layer written at `now`, which all ages are then counted from.
    void analyseSpectrum (juce::uint32 now);

private:
    void markDirtyAndRepaint();
    void refreshSettings();
    void drawGrid (int w, int h);
    void updateBandCurve (bool monitoring, int h);

    MBCParamManager* paramManager = nullptr;

    std::unique_ptr<ShaderBundle> envelope;
    std::vector<ShaderBundle::Vertex> curveStrip, fillStrip; // the band curve's two draws
    std::array<HistoryFold::Layer, numLayers> layers;
    HistoryFold historyFold;
    std::unique_ptr<ShaderBundle> history; // quads textured with the fold
    std::vector<ShaderBundle::Vertex> fillQuad; // a band's columns below the curve
    bool historyStale = true;
    int historyTextureSize[2] { 0, 0 };
    int historyFolds = 0;
    std::array<juce::int32, numLayers> layerTimes {};
    int newestLayer = 0;
    juce::int32 lastSpectrumMs = 0;
    std::unique_ptr<ShaderBundle> grid;
    juce::Image gridImage;
    int gridSize[2] { 0, 0 };
    int gridRedraws = 0;
    std::atomic<juce::int32> lastRenderMs { 0 };
    bool pacedByOwner = false;
    std::atomic<bool> spectrumRequested { false };
    std::atomic<int> monitoringCountdown { 0 };

    juce::Array<juce::Array<float>> audioCopy;
    std::array<float, fftSize> fftOutput {};
    std::array<float, 1024> window {};
    MbcFftContext* fftContext = nullptr;
    MbcFft* fft = nullptr;
    MbcCrossover* crossover = nullptr;

    int hoveredBand = -1;
    int selectedBand = 0;
    int numBands = 4;
    std::array<float, 4> bandGainsDb {};
    std::array<float, 3> crossoversHz {};
    std::array<juce::Colour, 4> bandColours;
    float smallestBandGain = 1.0f; // linear, of the bands in use: the curve's lowest possible point
    float wetMix = 0.0f;
    float outputGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBCSpectrumDrawer)
};
