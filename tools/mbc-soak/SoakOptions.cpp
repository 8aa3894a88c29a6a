// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoakOptions.h"

namespace
{
// Accepts only non-empty strings of plain digits, at most 9 of them, so getIntValue cannot
// overflow an int; signs, spaces and "1e3" are rejected. out is written even when the range check
// then fails.
bool whole (const juce::String& text, int lo, int hi, int& out)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return false;
    out = text.getIntValue();
    return out >= lo && out <= hi;
}
} // namespace

juce::String soakUsage()
{
    return "usage: mbc-soak [--seconds S | --minutes M] [options]\n"
           "       mbc-soak --many N [--block B] [--seconds S] [--format F]\n"
           "Runs plug-in instances on several audio threads with random automation, programs,\n"
           "state loads (saved mid-run and damaged), sample-rate and block-size changes and\n"
           "editors opening and closing, checking the output and the audio threads all along.\n"
           "\n"
           "  --seconds S, --minutes M  how long to run (default 60 s)\n"
           "  --instances N             instances (default 4), shared out over the formats\n"
           "  --threads T               audio threads (default 2)\n"
           "  --format F                VST3, LV2, CLAP or in-process; repeatable (default: what the build has)\n"
           "  --no-editors              never open editors (they open only with a display)\n"
           "  --editor-format F         open editors of format F only; repeatable (default: every format)\n"
           "  --editors-per-format N    at most N editors of one format open at once (default: no limit)\n"
           "  --seed N                  random seed (default 1)\n"
           "  --many N                  instead: N instances at once, CPU and memory per instance\n"
           "  --block B                 block size of --many (default 64)\n";
}

// Reads arguments in order. Later values override earlier ones, while --format and --editor-format
// accumulate. Parsing stops at the first error.
juce::Result parseSoakOptions (const juce::StringArray& args, SoakOptions& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Past the end the value is empty, so a trailing "--seconds" fails as "--seconds :
        // expected whole seconds".
        const auto value = i + 1 < args.size() ? args[i + 1] : juce::String();
        int n = 0;
        // Always consumes the following argument, whether or not the value was accepted.
        auto needs = [&] (bool ok, const juce::String& what) {
            ++i;
            return ok ? juce::Result::ok() : juce::Result::fail (a + " " + value + ": expected " + what);
        };
        juce::Result r = juce::Result::ok();
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--no-editors")
            o.editors = false;
        else if (a == "--seconds")
            r = needs (whole (value, 1, 1000000, n) && ((o.seconds = n), true), "whole seconds");
        else if (a == "--minutes")
            r = needs (whole (value, 1, 100000, n) && ((o.seconds = 60.0 * n), true), "whole minutes");
        else if (a == "--instances")
            r = needs (whole (value, 1, 1024, o.instances), "1 to 1024");
        else if (a == "--threads")
            r = needs (whole (value, 1, 64, o.threads), "1 to 64");
        else if (a == "--many")
            r = needs (whole (value, 1, 1024, o.many), "1 to 1024");
        else if (a == "--block")
            r = needs (whole (value, 1, 8192, o.block), "1 to 8192");
        else if (a == "--seed")
            r = needs (whole (value, 0, 999999999, n) && ((o.seed = (juce::uint32) n), true), "a whole number");
        else if (a == "--editor-format")
            r = needs (value.isNotEmpty() && ((o.editorFormats.add (value)), true), "a format");
        else if (a == "--editors-per-format")
            r = needs (whole (value, 1, 1024, o.editorsPerFormat), "1 to 1024");
        else if (a == "--format")
            r = needs (value.isNotEmpty() && ((o.formats.add (value)), true), "a format");
        else
            return juce::Result::fail ("unknown option " + a + " (see --help)");
        if (r.failed())
            return r;
    }
    return juce::Result::ok();
}
