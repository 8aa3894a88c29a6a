// A PNG of one render: input and output waveforms, each band's gain change and
// the short-term loudness of input and output over time, drawn with JUCE's
// software renderer (no display needed).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RenderResult.h"

juce::Result writePlot (const RenderResult&, const juce::String& title, const juce::File& png);
