// The grid's labels over the range of view sizes the window can give the
// spectrum: whole, apart, and thinned only where they would not fit.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MBCLookAndFeel.h"
#include "editor/SharedLookAndFeel.h"
#include "editor/Theme.h"
#include "spectrum/GridLabels.h"

#include <gtest/gtest.h>

namespace
{
    // The fixture is built per test. It starts JUCE's GUI side, reloads the theme and installs the
    // shared look and feel as the default. TearDown releases what SetUp acquired.
    struct GridLabelsTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        void SetUp() override
        {
            Theme::reload();
            juce::LookAndFeel::setDefaultLookAndFeel (SharedLookAndFeel::acquire());
        }
        void TearDown() override { SharedLookAndFeel::release(); }

        // The kept frequencies left to right, or the kept levels top to bottom.
        static juce::String inOrder (const std::vector<GridLabels::Label>& labels, bool levels)
        {
            // Pairs of position and text are sorted by y for levels and by x for frequencies. This
            // makes the joined text read top to bottom or left to right, whatever order layout
            // returned.
            std::vector<std::pair<int, juce::String>> kept;
            for (const auto& l : labels)
                if (l.isLevel == levels)
                    kept.push_back ({ levels ? l.box.getY() : l.box.getX(), l.text });
            std::sort (kept.begin(), kept.end());
            juce::StringArray t;
            for (const auto& k : kept)
                t.add (k.second);
            return t.joinIntoString (" ");
        }
    };
}

TEST_F (GridLabelsTest, LabelsLieWholeInTheViewAndNeverTouch)
{
    const auto font = Theme::font ("grid_label_font");
    // The sweep covers widths 120..1400 in steps of 13 and heights 32..700 in steps of 29.
    for (int w = 120; w <= 1400; w += 13)
    {
        for (int h = 32; h <= 700; h += 29)
        {
            const auto labels = GridLabels::layout (w, h, font);
            for (size_t i = 0; i < labels.size(); ++i)
            {
                const auto& a = labels[i];
                ASSERT_TRUE (juce::Rectangle<int> (w, h).contains (a.box)) << w << "x" << h << " " << a.text;
                // Each box must be at least as wide as its text in the theme's grid font, so no
                // label is clipped.
                ASSERT_GE (a.box.getWidth(), (int) font.getStringWidthFloat (a.text)) << a.text;
                // Widening a box by 2 pixels on each side must not overlap any other box. This
                // requires a gap of at least 2 pixels between neighbours.
                for (size_t j = i + 1; j < labels.size(); ++j)
                    ASSERT_FALSE (a.box.expanded (2, 0).intersects (labels[j].box))
                        << w << "x" << h << ": " << a.text << " and " << labels[j].text;
            }
        }
    }
}

TEST_F (GridLabelsTest, ThinsEvenlyInSmallViewsAndKeepsAllInLargeOnes)
{
    const auto font = Theme::font ("grid_label_font");
    // Frequencies are listed left to right and levels top to bottom. A small view thins
    // frequencies to six and levels to every 20 dB, while a large view keeps all of both. A tall
    // narrow view thins only the frequencies.
    struct Case { int w, h; const char* frequencies; const char* levels; };
    // The spectrum's sizes in 440 x 300 and 1392 x 836 windows, and a tall narrow one.
    const Case cases[] = {
        { 256, 96, "20 100 1k 2k 5k 10k", "0 -20 -40" },
        { 1030, 560, "20 50 100 200 500 1k 2k 5k 10k", "20 10 0 -10 -20 -30 -40 -50" },
        { 256, 580, "20 100 1k 2k 5k 10k", "20 10 0 -10 -20 -30 -40 -50" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        const auto labels = GridLabels::layout (c.w, c.h, font);
        EXPECT_EQ (inOrder (labels, false), juce::String (c.frequencies));
        EXPECT_EQ (inOrder (labels, true), juce::String (c.levels));
    }
}
