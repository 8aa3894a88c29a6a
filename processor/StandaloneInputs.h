// How the Standalone app's inputs divide into audio and key. Its audio player
// gives a processor one input bus, sized to the device's active inputs, so
// there the key arrives on that bus behind the audio: with a stereo output,
// device inputs 3 and 4 are the key (input 3 alone: a mono key).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace StandaloneInputs
{
// Inputs the app's audio settings offer: a stereo audio pair and a stereo key.
constexpr int offered = 4;
constexpr int maxKeyChannels = 2;

// A mono or stereo output, the same number of audio inputs, then up to two
// key inputs; fewer inputs than outputs is for the player to fill.
bool supports (int numInputs, int numOutputs);
int audioChannels (int numInputs, int numOutputs);
int keyChannels (int numInputs, int numOutputs);
} // namespace StandaloneInputs
