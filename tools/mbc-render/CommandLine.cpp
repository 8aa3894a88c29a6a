// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "processor/Utf8Text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>

namespace
{
// Plain digits only, so signs, spaces and "0x" fail. Nine digits at most keeps getIntValue below
// int's limit, since 999999999 < 2^31. `result` is written even when the value is out of range and
// false is returned.
bool parseCount (const juce::String& text, int minimum, int maximum, int& result)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return false;

    result = text.getIntValue();
    return result >= minimum && result <= maximum;
}
// A finite decimal number and nothing else, within [minimum, maximum].
bool parseNumber (const juce::String& text, double minimum, double maximum, double& result)
{
    // The text is trimmed, so surrounding spaces are accepted. strtod then needs a char string.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The empty test is needed because strtod on "" leaves `end` at the start, which is also the
    // end. The end test rejects trailing text such as "-14dB". isfinite rejects "inf" and "nan",
    // which strtod accepts.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return false;
    result = value;
    return value >= minimum && value <= maximum;
}
} // namespace

// The ranges and defaults printed here must agree with parseCommandLine and RenderSettings:
// --block 1 to 65536, --jobs 1 to 1024, --target-lufs -70 to 0, --true-peak-max -30 to 6 with
// default -1.
juce::String usageText()
{
    return "usage: mbc-render IN [IN...] -o OUT [options]\n"
           "       mbc-render --list-programs | --list-parameters\n"
           "Renders audio files through the Halvorine MBC processor.\n"
           "\n"
           "  -o, --output PATH     output file (one input) or directory (created if missing)\n"
           "  --program NAME|INDEX  factory program (see --list-programs)\n"
           "  --state FILE          settings saved by a host or by --save-state\n"
           "  --set ID=VALUE        set a parameter in plain units (dB, ms, Hz, %, bands, 0/1);\n"
           "                        repeatable, applied after --program/--state, in order\n"
           "  --save-state FILE     save the resulting settings (inputs optional)\n"
           "  --sidechain KEY       each band's detector hears that band of KEY (mono or stereo,\n"
           "                        the input's sample rate; silence after its end); turns\n"
           "                        UseSidechain on before any --set\n"
           "  --block N             host block size in samples (default 512)\n"
           "  --float               write 32-bit float WAV\n"
           "  --plot PATH           waveform and gain picture: a .png for one input, else a directory\n"
           "  -j, --jobs N          files rendered at once (default: one per core)\n"
           "  --target-lufs L       set Output Gain so each output measures L LUFS integrated\n"
           "  --true-peak-max DBTP  with a target: flag outputs whose true peak is above (default -1)\n"
           "  --no-loudness         measure peak and RMS only, not loudness and true peak (faster)\n"
           "  --report FILE.jsonl   one JSON line per input, appended as each file finishes\n"
           "  --inputs LIST         input paths from a file, one a line (- for standard input)\n"
           "  --shard K/N           only inputs K, K+N, K+2N, ... (K from 0 to N-1)\n"
           "  --skip-existing       keep outputs already complete, render the rest\n"
           "  --list-programs       print the factory programs\n"
           "  --list-parameters     print the parameter IDs, ranges and defaults\n"
           "  -h, --help            this text\n"
           "Output keeps the input's sample rate, channels and bit depth; the format follows the\n"
           "output file's extension (WAV, AIFF, FLAC, Ogg Vorbis).\n"
           "Exit code: 0 every file rendered; 1 a file failed; 2 bad command line;\n"
           "3 every file rendered at its loudness target, but some above --true-peak-max;\n"
           "128+N stopped by signal N.\n";
}

juce::Result argumentsFrom (int argc, const char* const* argv, juce::StringArray& args)
{
    // Starts at 1 so the program's own name is not taken as an input.
    for (int i = 1; i < argc; ++i)
    {
        const auto size = std::strlen (argv[i]);
        // fromUTF8 takes an int length, so an argument longer than int's range is refused along
        // with bad UTF-8. The message numbers arguments from 1, as they stand after the program
        // name.
        if (size > (size_t) std::numeric_limits<int>::max() || ! Utf8Text::isWellFormed (argv[i], size))
            return juce::Result::fail ("argument " + juce::String (i) + " is not valid UTF-8 text");
        args.add (juce::String::fromUTF8 (argv[i], (int) size));
    }
    return juce::Result::ok();
}

juce::Result parseCommandLine (const juce::StringArray& args, RenderSettings& settings)
{
    // Shorthand only. Every failure returns at once, leaving `settings` partly filled.
    auto fail = [] (const juce::String& message) { return juce::Result::fail (message); };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Advances the loop index past the value it takes, so the value is not seen again as an
        // option or an input. It is false when the option is the last argument.
        auto takeValue = [&] (juce::String& destination) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            destination = args[++i];
            return true;
        };

        juce::String value;

        // A flag may be repeated with no effect. For options with a value, a later one replaces an
        // earlier one, except --set, which accumulates.
        if (arg == "-h" || arg == "--help")
            settings.showHelp = true;
        else if (arg == "--list-programs")
            settings.listPrograms = true;
        else if (arg == "--list-parameters")
            settings.listParameters = true;
        else if (arg == "--float")
            settings.writeFloat = true;
        else if (arg == "--no-loudness")
            settings.measureLoudness = false;
        else if (arg == "--skip-existing")
            settings.skipExisting = true;
        else if (arg == "-o" || arg == "--output" || arg == "--program" || arg == "--state"
                 || arg == "--save-state" || arg == "--set" || arg == "--block" || arg == "--plot"
                 || arg == "-j" || arg == "--jobs" || arg == "--target-lufs" || arg == "--true-peak-max"
                 || arg == "--report" || arg == "--inputs" || arg == "--shard" || arg == "--sidechain")
        {
            // An empty value, as from -o "", counts as missing. A value that starts with "-" is
            // taken as it is: "-o -x" sets the output to "-x".
            if (! takeValue (value) || value.isEmpty())
                return fail (arg + " needs a value");

            // Every option with a value but -j and --jobs is matched in this chain, so the final
            // else, with its 1 to 1024 range, is reached only by those two.
            if (arg == "-o" || arg == "--output")
                settings.output = value;
            else if (arg == "--program")
                settings.program = value;
            else if (arg == "--state")
                settings.stateFile = value;
            else if (arg == "--save-state")
                settings.saveStateFile = value;
            else if (arg == "--plot")
                settings.plot = value;
            else if (arg == "--sidechain")
                settings.sidechain = value;
            else if (arg == "--report")
                settings.report = value;
            else if (arg == "--inputs")
                settings.inputList = value;
            else if (arg == "--target-lufs")
            {
                double lufs = 0.0;
                // Parsed into a local first so that targetLufs stays unset when the text is
                // rejected.
                if (! parseNumber (value, -70.0, 0.0, lufs))
                    return fail ("--target-lufs " + value + ": expected a loudness from -70 to 0 (LUFS)");
                settings.targetLufs = lufs;
            }
            else if (arg == "--true-peak-max")
            {
                // Parsed straight into the setting, which keeps the parsed number even on failure;
                // the parse returns at once.
                if (! parseNumber (value, -30.0, 6.0, settings.truePeakMax))
                    return fail ("--true-peak-max " + value + ": expected a level from -30 to 6 (dBTP)");
            }
            else if (arg == "--shard")
            {
                // For "3/4", k is "3" and n is "4". Without a "/", n is empty and k is the whole
                // text, so the containsChar test is what reports the bad form.
                const auto k = value.upToFirstOccurrenceOf ("/", false, false);
                const auto n = value.fromFirstOccurrenceOf ("/", false, false);
                // N is parsed first because K's upper bound is N-1: "4/4" fails and "3/4" passes.
                if (! value.containsChar ('/') || ! parseCount (n, 1, 1000000, settings.shards)
                    || ! parseCount (k, 0, settings.shards - 1, settings.shard))
                    return fail ("--shard " + value + ": expected K/N with N from 1 and K from 0 to N-1");
            }
            else if (arg == "--set")
            {
                const auto equals = value.indexOfChar ('=');
                // -1 (no "=") and 0 (an empty ID, as in "=5") both fail. An empty value, as in
                // "Mix=", is kept and left to be judged against the parameter later.
                if (equals <= 0)
                    return fail ("--set " + value + ": expected ID=VALUE");
                // Both sides are trimmed, so "Mix = 50" and "Mix=50" give the same setting.
                settings.sets.add ({ value.substring (0, equals).trim(), value.substring (equals + 1).trim() });
            }
            else if (arg == "--block")
            {
                // Writes blockSize directly. The 65536 cap bounds the buffers later allocated per
                // block.
                if (! parseCount (value, 1, 65536, settings.blockSize))
                    return fail ("--block " + value + ": expected a whole number from 1 to 65536");
            }
            else if (! parseCount (value, 1, 1024, settings.jobs))
                return fail (arg + " " + value + ": expected a whole number from 1 to 1024");
        }
        else if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option " + arg + " (see --help)");
        else
            settings.inputs.add (arg);
    }

    // A lone "-" is kept as an input above. --help and the list options return before any
    // consistency check, so they succeed whatever else is given.
    if (settings.showHelp || settings.listPrograms || settings.listParameters)
        return juce::Result::ok();

    // Checked after the loop, so the order of options on the line does not matter.
    if (settings.program.isNotEmpty() && settings.stateFile.isNotEmpty())
        return fail ("--program and --state both set every parameter: give one of them");
    if (! settings.measureLoudness && settings.targetLufs.has_value())
        return fail ("--no-loudness and --target-lufs: a target needs the loudness measured; give one of them");
    if (! settings.measureLoudness && settings.plot.isNotEmpty())
        return fail ("--no-loudness and --plot: the plot draws the loudness; give one of them");

    // A pending --inputs list counts as having inputs here; readInputList fails later if it lists
    // none.
    if (settings.inputs.isEmpty() && settings.inputList.isEmpty())
    {
        if (settings.targetLufs.has_value())
            return fail ("--target-lufs needs input files");
        // --save-state alone needs neither inputs nor an output.
        if (settings.saveStateFile.isNotEmpty())
            return juce::Result::ok();
        return fail ("no input files (see --help)");
    }

    if (settings.output.isEmpty())
        return fail ("no output given: use -o FILE or -o DIRECTORY");

    return juce::Result::ok();
}

juce::Result readInputList (RenderSettings& settings, std::istream& standardInput)
{
    // Without --inputs nothing is read, not even standard input.
    if (settings.inputList.isEmpty())
        return juce::Result::ok();

    juce::StringArray lines;
    // Standard input is read to its end. getline strips "\n" but not "\r", which the loop below
    // removes.
    if (settings.inputList == "-")
    {
        for (std::string line; std::getline (standardInput, line);)
            lines.add (juce::String::fromUTF8 (line.c_str()));
    }
    else
    {
        // A relative path is taken from the working directory; getChildFile returns an absolute
        // path unchanged.
        const auto list = juce::File::getCurrentWorkingDirectory().getChildFile (settings.inputList);
        // Both tests are needed: a directory would otherwise reach the stream and fail with a less
        // direct message.
        if (list.isDirectory() || ! list.existsAsFile())
            return juce::Result::fail ("--inputs " + settings.inputList + ": no such file");
        juce::FileInputStream stream (list);
        if (stream.failedToOpen())
            return juce::Result::fail ("--inputs " + settings.inputList + ": cannot read ("
                                       + stream.getStatus().getErrorMessage() + ")");
        lines.addLines (stream.readEntireStreamAsString());
    }

    // Paths as they are, only a Windows line end removed; blank lines skipped.
    for (auto line : lines)
    {
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        if (line.isNotEmpty())
            settings.inputs.add (line);
    }
    // This counts the command-line inputs too, so a list of only blank lines fails only when no
    // inputs were given as arguments.
    if (settings.inputs.isEmpty())
        return juce::Result::fail ("--inputs " + settings.inputList + ": no input files listed");
    return juce::Result::ok();
}
