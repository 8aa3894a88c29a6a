// LV2 hosts create, play and destroy the plug-in on threads of their own
// while JUCE's message thread delivers the plug-in's timer and change
// callbacks: a callback must never reach an instance being destroyed.
// (The AddressSanitizer tree reports it when one does.)
#include "processor/PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST (HostThreadLifetime, TimerAndChangeCallbacksNeverReachADestroyedInstance)
{
    juce::ScopedJuceInitialiser_GUI init;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 40; ++i)
        {
            auto p = std::make_unique<Tarvex_mbcAudioProcessor>();
            p->prepareToPlay (48000.0, 256);
            for (int b = 0; b < 8; ++b) // meter frames for the timer to take
            {
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 256; ++s)
                        buffer.setSample (c, s, 0.5f * std::sin (0.05f * (float) (s + 256 * b)));
                p->processBlock (buffer, midi);
            }
            // Parameter changes for the timer to announce with a change message.
            for (auto* param : p->getParameters())
                param->setValueNotifyingHost (0.25f);
            // Destroy around the 10 ms timer tick, at different phases.
            std::this_thread::sleep_for (std::chrono::microseconds (700 * (i % 17)));
            p->releaseResources();
            p.reset();
        }
        done = true;
    });
    while (! done)
        runMessageLoop (1);
    host.join();
    runMessageLoop (30);
}
