// The 36 host parameters as a host sees them, against the published table
// (the sidechain switch appended after the first 35).
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One host parameter as the table gives it: its id, its displayed name, its plain range and
// default, and the text the parameter shows at that default.
struct Expected
{
    std::string id;
    std::string name;
    float min, max, def;
    const char* defaultText;
};

// Builds the host order: seven fields for each of bands 1 to 4 (28 entries), then seven global
// parameters, then UseSidechain last, 36 entries in all.
std::vector<Expected> expectedParameters()
{
    std::vector<Expected> e;
    for (int b = 1; b <= 4; ++b)
    {
        // The lambda captures b by reference, so each entry takes the current band. For example, b
        // = 3 with "Attack" gives id "Band3Attack" and name "Band 3 Attack".
        auto add = [&] (const char* field, const char* display, float mn, float mx, float d, const char* text) {
            e.push_back ({ "Band" + std::to_string (b) + field, "Band " + std::to_string (b) + " " + display,
                           mn, mx, d, text });
        };
        add ("Threshold", "Threshold", -100, 24, -24, "-24.00");
        add ("Ratio", "Ratio", 1, 20, 2, "2.00");
        add ("Gain", "Gain", -24, 24, 0, "0.00");
        add ("Attack", "Attack", 1, 999.9f, 30, "30.00");
        add ("Release", "Release", 1, 999.9f, 80, "80.00");
        add ("Solo", "Solo", 0, 1, 0, "Off");
        add ("Bypass", "Bypass", 0, 1, 0, "Off");
    }
    e.push_back ({ "InputGain", "Input Gain", -100, 24, 0, "0.00" });
    e.push_back ({ "OutputGain", "Output Gain", -100, 24, 0, "0.00" });
    e.push_back ({ "NumBands", "# of Bands", 1, 4, 4, "4" });
    e.push_back ({ "WetMix", "Effect Amount", 0, 100, 100, "100.00" });
    e.push_back ({ "Crossover1", "Crossover 1", 10, 18000, 200, "200.00" });
    e.push_back ({ "Crossover2", "Crossover 2", 10, 18000, 2000, "2000.00" });
    e.push_back ({ "Crossover3", "Crossover 3", 10, 18000, 10000, "10000.00" });
    e.push_back ({ "UseSidechain", "Sidechain", 0, 1, 0, "Off" });
    return e;
}

struct ParameterLayoutTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;

    // plain and setPlain convert between the range's own units and the normalised 0..1 value the
    // parameter stores, so the cases below are written in dB, Hz or counts.
    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    float plain (const char* id) { auto& p = param (id); return p.convertFrom0to1 (p.getValue()); }
    void setPlain (const char* id, float v) { auto& p = param (id); p.setValueNotifyingHost (p.convertTo0to1 (v)); }
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesThirtySixParametersInOrderWithNamesRangesDefaultsAndTexts)
{
    const auto expected = expectedParameters();
    const auto& params = processor.getParameters();
    // ASSERT rather than EXPECT, so the indexed loop below never runs past either list when the
    // count is wrong.
    ASSERT_EQ (params.size(), 36);
    for (int i = 0; i < 36; ++i)
    {
        SCOPED_TRACE (expected[(size_t) i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        const auto& e = expected[(size_t) i];
        EXPECT_EQ (p->paramID, juce::String (e.id));
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), "");
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.min);
        EXPECT_FLOAT_EQ (range.end, e.max);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // The default and the current value are compared in plain units through convertFrom0to1. A
        // fresh processor must hold its defaults.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.def);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), e.def);
        EXPECT_EQ (p->getCurrentValueAsText(), e.defaultText);
        // The 0.01 interval is checked only on AudioParameterFloat parameters. Other parameter
        // classes skip this check.
        if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
        {
            EXPECT_FLOAT_EQ (range.interval, 0.01f);
        }
    }
}

TEST_F (ParameterLayoutTest, BandGroupsHoldSevenParametersEach)
{
    // getSubgroups (false) lists only the tree's direct subgroups. Four groups of seven parameters
    // each account for 28 of the 36.
    const auto groups = processor.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 4);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (groups[b]->getID(), "Band" + juce::String (b + 1));
        EXPECT_EQ (groups[b]->getName(), "Band " + juce::String (b + 1));
        EXPECT_EQ (groups[b]->getSeparator(), "");
        EXPECT_EQ (groups[b]->getParameters (false).size(), 7);
    }
}

TEST_F (ParameterLayoutTest, WritesAreClampedAndSnapped)
{
    struct Case { const char* id; float written, stored; };
    // Writes outside a range clamp to its nearer end, and writes inside it snap to the 0.01
    // interval. For example, -12.3449 reads back as -12.34 and -12.3451 as -12.35. For NumBands, 0
    // clamps to 1 and 7 clamps to 4.
    const Case cases[] = {
        { "Band2Attack", 1000.0f, 999.9f },
        { "Crossover1", 5.0f, 10.0f },
        { "Band1Ratio", 0.5f, 1.0f },
        { "Band1Threshold", -12.3449f, -12.34f },
        { "Band1Threshold", -12.3451f, -12.35f },
        { "NumBands", 0.0f, 1.0f },
        { "NumBands", 7.0f, 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + std::string (" ") + std::to_string (c.written));
        setPlain (c.id, c.written);
        EXPECT_NEAR (plain (c.id), c.stored, 1e-4f);
    }
}

TEST_F (ParameterLayoutTest, NormalisedNumBandsRoundsToNearestCount)
{
    // The count comes from rounding, not truncation: truncating 2.65 would give 2.
    param ("NumBands").setValueNotifyingHost (0.55f); // 1 + 0.55 * 3 = 2.65
    EXPECT_EQ (processor.getNumBands(), 3);
}

TEST_F (ParameterLayoutTest, LoweringTheBandCountKeepsInactiveBandValues)
{
    // The setters and getters take zero-based indexes, so 2 is the third band and the third
    // crossover. Dropping to two bands and back to four must leave both stored values as they
    // were.
    processor.setThreshold (2, -40.0f);
    processor.setCrossover (2, 7000.0f);
    processor.setNumBands (2);
    processor.setNumBands (4);
    EXPECT_FLOAT_EQ (processor.getThreshold (2), -40.0f);
    EXPECT_FLOAT_EQ (processor.getCrossover (2), 7000.0f);
}

TEST_F (ParameterLayoutTest, NonFiniteHostValuesNeverReachTheReaders)
{
    // A host writing NaN or infinities through the normalised interface.
    param ("Band1Threshold").setValue (std::numeric_limits<float>::quiet_NaN());
    param ("WetMix").setValue (std::numeric_limits<float>::infinity());
    param ("NumBands").setValue (std::numeric_limits<float>::quiet_NaN());
    param ("Crossover2").setValue (-std::numeric_limits<float>::infinity());
    // The readers give back the default -24 for a NaN threshold. They give 100 for +infinity on
    // WetMix, which is both its default and its maximum.
    EXPECT_FLOAT_EQ (processor.getThreshold (0), -24.0f); // default
    EXPECT_FLOAT_EQ (processor.getWetMix(), 100.0f);
    EXPECT_GE (processor.getNumBands(), 1); // the int parameter snaps NaN itself
    EXPECT_LE (processor.getNumBands(), 4);
    // Index 1 is Crossover2. Negative infinity reads back as the lower end of its range, 10 Hz.
    EXPECT_FLOAT_EQ (processor.getCrossover (1), 10.0f);
}
