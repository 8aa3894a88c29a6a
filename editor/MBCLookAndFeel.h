// The editor's look and feel: the six embedded typefaces, button and linear
// slider drawing from the theme, and the meter layers the panel fills and the
// sliders display. One instance serves every open editor (message thread).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

class MBCLookAndFeel : public juce::LookAndFeel_V3
{
public:
    struct MeterLayer
    {
        const juce::Component* component = nullptr; // key only, not owned
        int index = 0;
        juce::Colour colour { juce::Colours::white };
        float value = 0.0f; // dB where the bar ends
        bool visible = true;
    };

    MBCLookAndFeel();
    ~MBCLookAndFeel() override;

    // The layer (component, index), created in front of the table on first use.
    // References stay valid while the look and feel lives (layers are never removed).
    MeterLayer& meterLayer (const juce::Component* component, int index);
    // Null when the layer has never been asked for.
    const MeterLayer* findMeterLayer (const juce::Component* component, int index) const;

    enum class Face { quicksandRegular, quicksandBold, aileronRegular, aileronSemiBold, aileronBold, aileronHeavy };
    juce::Typeface::Ptr typeface (Face face) const;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;

private:
    // deque: inserting at the front keeps references to other layers valid.
    std::deque<MeterLayer> meterLayers;
    juce::Typeface::Ptr faces[6];
    juce::Typeface::Ptr defaultSans, defaultSansBold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBCLookAndFeel)
};
