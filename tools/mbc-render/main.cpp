// mbc-render: renders audio files through the plug-in's processor, in parallel,
// one processor per file.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"
#include "FileRenderer.h"
#include "JsonReport.h"
#include "ProcessorSetup.h"
#include "ProgressBar.h"
#include "RenderPlot.h"
#include "RenderReport.h"
#include "SharedFolder.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
// Exit codes: 1 when a render, plot or state write failed; 2 for bad arguments or settings; 3 when
// every file was written but at least one is above the true-peak maximum. A cancelled run returns
// 128 plus the signal number.
constexpr int exitFailed = 1, exitUsage = 2, exitTruePeakOver = 3;

// Every worker sees this flag through RenderJob::cancelled. The handler only stores into atomics.
std::atomic<bool> cancelled { false };
std::atomic<int> caughtSignal { 0 };

// Records which signal arrived so that run can exit with 128 + signal, the shell convention for a
// process ended by a signal.
extern "C" void onSignal (int signal)
{
    caughtSignal = signal;
    cancelled = true;
}

// Every signal that ends a run from outside (Ctrl+C, kill, a closed terminal,
// a reader that went away as with "| head -1") stops the workers at their next
// block instead of killing the process, so that each temporary file is removed
// on the way out.
void stopOnSignals()
{
    for (auto signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        std::signal (signal, onSignal);
}

void printError (const juce::String& message)
{
    std::fprintf (stderr, "mbc-render: error: %s\n", message.toRawUTF8());
}

// Writes to a hidden temporary file beside the target, then moves it over the target, so a reader
// never sees a half-written file. Returns false if either step fails.
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithData (data.getData(), data.getSize())
           && temporary.overwriteTargetFileWithTemporary();
}

// The settings as a state, with the Output Gain a loudness target chose.
bool saveState (juce::AudioProcessor& processor, const ProcessorSettings& resolved, const juce::File& target,
                std::optional<float> outputGainDb)
{
    // The resolved settings are applied first so that the Output Gain override below takes
    // priority. convertTo0to1 maps the dB value into the parameter's normalised range.
    applySettings (processor, resolved);
    if (outputGainDb.has_value())
        if (auto* gain = findParameter (processor, "OutputGain"))
            gain->setValueNotifyingHost (gain->convertTo0to1 (*outputGainDb));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return writeFileAtomically (target, state);
}

// Entry i of each array belongs to the same input. The plot entry is a default juce::File when no
// plot is wanted.
struct Plan
{
    juce::Array<juce::File> inputs, outputs, plots;

    // Every N-th entry from K: decided after the whole list is checked, so two
    // inputs in different shards cannot write the same output either.
    void keepShard (int k, int n)
    {
        // For example, 10 inputs with k = 1 and n = 3 keep entries 1, 4 and 7.
        Plan kept;
        for (int i = k; i < inputs.size(); i += n)
        {
            kept.inputs.add (inputs[i]);
            kept.outputs.add (outputs[i]);
            kept.plots.add (plots[i]);
        }
        *this = kept;
    }
};

// Resolves the output and plot paths against the working directory and creates directories as
// needed. It rejects any two inputs that would share an output or a plot, so every failure happens
// before rendering starts.
juce::Result makePlan (const RenderSettings& settings, Plan& plan)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto output = cwd.getChildFile (settings.output);
    // With one input, "out.wav" is a file, while "out/" or "out" is a directory.
    const bool single = settings.inputs.size() == 1;
    // One input and a name with an extension: a file; otherwise a directory.
    const bool outputIsFile = single && ! output.isDirectory() && output.getFileExtension().isNotEmpty()
                              && ! settings.output.endsWithChar ('/');

    if (! outputIsFile)
    {
        if (output.existsAsFile())
            return juce::Result::fail (settings.output + ": exists and is not a directory (several inputs need an output directory)");
        if (! ensureSharedFolder (output))
            return juce::Result::fail (settings.output + ": cannot create the output directory");
    }

    const auto plot = settings.plot.isEmpty() ? juce::File() : cwd.getChildFile (settings.plot);
    const bool plotIsFile = plot != juce::File() && single && plot.hasFileExtension (".png") && ! plot.isDirectory();
    if (plot != juce::File() && ! plotIsFile)
    {
        if (plot.hasFileExtension (".png"))
            return juce::Result::fail (settings.plot + ": with several inputs --plot needs a directory");
        if (! ensureSharedFolder (plot))
            return juce::Result::fail (settings.plot + ": cannot create the plot directory");
    }

    std::set<juce::String> seen, seenPlots;
    for (const auto& name : settings.inputs)
    {
        const auto input = cwd.getChildFile (name);
        auto target = outputIsFile ? output : output.getChildFile (input.getFileName());
        // With --float into a directory, song.flac is written as song.wav, which can collide with
        // a song.wav input; the check below catches that.
        if (settings.writeFloat && ! outputIsFile)
            target = target.withFileExtension (".wav");
        // insert returns false in .second when the path was already seen.
        if (! seen.insert (target.getFullPathName()).second)
            return juce::Result::fail (target.getFullPathName() + ": two inputs would write this output");

        const auto plotFile = plot == juce::File() ? juce::File()
                              : plotIsFile        ? plot
                                                  : plot.getChildFile (input.getFileNameWithoutExtension() + ".png");
        // song.wav and song.flac both draw song.png.
        if (plotFile != juce::File() && ! seenPlots.insert (plotFile.getFullPathName()).second)
            return juce::Result::fail (plotFile.getFullPathName() + ": two inputs would draw this plot (plot them in separate runs)");

        plan.inputs.add (input);
        plan.outputs.add (target);
        plan.plots.add (plotFile);
    }
    return juce::Result::ok();
}

// The title names where the settings came from: a program if it resolves, otherwise the state
// file's name, otherwise the defaults, plus the number of --set overrides.
juce::String plotTitle (const RenderSettings& settings, juce::AudioProcessor& probe, const RenderResult& r)
{
    juce::String what = "default settings";
    int program = -1;
    if (settings.program.isNotEmpty() && findProgram (probe, settings.program, program).wasOk())
        what = "program " + juce::String (program) + " \"" + probe.getProgramName (program) + "\"";
    else if (settings.stateFile.isNotEmpty())
        what = "state " + juce::File::getCurrentWorkingDirectory().getChildFile (settings.stateFile).getFileName();
    if (! settings.sets.isEmpty())
        what << " + " << settings.sets.size() << " --set";
    return r.input.getFileName() + "  ->  Halvorine MBC, " + what;
}

// Order of steps: parse the arguments and read the input list, check option combinations and the
// report path, list or resolve settings, save the state when no target is set, plan and shard,
// render in worker threads, print the summary, then choose the exit code.
int run (const juce::StringArray& args)
{
    stopOnSignals();

    RenderSettings settings;
    if (auto parsed = parseCommandLine (args, settings); parsed.failed())
    {
        printError (parsed.getErrorMessage());
        return exitUsage;
    }
    if (settings.showHelp)
    {
        std::cout << usageText();
        return 0;
    }

    if (auto listed = readInputList (settings, std::cin); listed.failed())
    {
        printError (listed.getErrorMessage());
        return exitUsage;
    }
    // With a loudness target each file gets its own Output Gain, so one state file can hold the
    // gain of only one input.
    if (settings.targetLufs.has_value() && settings.saveStateFile.isNotEmpty() && settings.inputs.size() != 1)
    {
        printError ("--save-state with --target-lufs needs exactly one input (each file gets its own Output Gain)");
        return exitUsage;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto reportFile = settings.report.isEmpty() ? juce::File() : cwd.getChildFile (settings.report);
    // Checked before anything is created; opened once the plan stands.
    if (reportFile != juce::File() && (! reportFile.getParentDirectory().isDirectory() || reportFile.isDirectory()))
    {
        printError ("--report " + settings.report + (reportFile.isDirectory() ? ": is a directory" : ": no such directory"));
        return exitUsage;
    }

    // The probe processor serves listing, resolving settings, and the plot titles that workers
    // build.
    auto probe = createProcessor();
    if (settings.listPrograms || settings.listParameters)
    {
        std::cout << (settings.listPrograms ? describePrograms (*probe) : describeParameters (*probe));
        return 0;
    }

    ProcessorSettings resolved;
    if (auto result = resolveSettings (*probe, settings, resolved); result.failed())
    {
        printError (result.getErrorMessage());
        return exitUsage;
    }

    // With a loudness target the state is saved once the file's gain is known.
    const auto stateTarget = cwd.getChildFile (settings.saveStateFile);
    // Without a target the state does not depend on any render, so it is written first; with no
    // inputs the run ends there.
    if (settings.saveStateFile.isNotEmpty() && ! settings.targetLufs.has_value())
    {
        auto processor = createProcessor();
        if (! saveState (*processor, resolved, stateTarget, {}))
        {
            printError (settings.saveStateFile + ": cannot write the state file");
            return exitFailed;
        }
        if (settings.inputs.isEmpty())
            return 0;
    }

    Plan plan;
    if (auto result = makePlan (settings, plan); result.failed())
    {
        printError (result.getErrorMessage());
        return exitUsage;
    }
    // Sharding happens after makePlan so that output and plot collisions were checked on the full
    // list.
    plan.keepShard (settings.shard, settings.shards);

    JsonReport report;
    if (reportFile != juce::File())
        if (auto opened = report.open (reportFile); opened.failed())
        {
            printError (opened.getErrorMessage());
            return exitUsage;
        }

    const auto files = plan.inputs.size();
    if (files == 0)
    {
        std::cout << "shard " << settings.shard << "/" << settings.shards << ": no inputs\n";
        return 0;
    }
    // hardware_concurrency can return 0, hence the minimum of 1. Jobs never exceed files: 3 files
    // on 8 cores start 3 threads.
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto jobs = std::min (files, settings.jobs > 0 ? settings.jobs : cores);

    // The total sample count sizes the progress bar. It is measured before rendering so the bar
    // has a fixed end.
    juce::int64 totalSamples = 0;
    for (const auto& input : plan.inputs)
        totalSamples += probeLength (input);
    if (settings.targetLufs.has_value())
        totalSamples *= 2; // measured, then rendered at the target

    std::atomic<juce::int64> samplesDone { 0 };
    std::atomic<int> next { 0 }, finished { 0 };
    std::vector<RenderResult> results ((size_t) files);
    std::mutex console;
    ProgressBar progress;

    auto worker = [&]
    {
        // Each worker claims the next index with an atomic post-increment, so each file goes to
        // exactly one thread. A worker stops once the index it claims reaches files.
        for (int i = next++; i < files; i = next++)
        {
            RenderJob job;
            job.input = plan.inputs[i];
            job.output = plan.outputs[i];
            job.settings = &resolved;
            job.blockSize = settings.blockSize;
            job.writeFloat = settings.writeFloat;
            job.targetLufs = settings.targetLufs;
            job.truePeakMax = settings.truePeakMax;
            job.skipExisting = settings.skipExisting;
            job.measureLoudness = settings.measureLoudness;
            job.keepShapes = plan.plots[i] != juce::File();
            job.samplesDone = &samplesDone;
            job.cancelled = &cancelled;

            auto result = renderFile (job);
            juce::String plotError;
            // The plot is drawn outside the console lock so that drawing does not hold up other
            // workers' output.
            if (result.succeeded && ! result.skipped && plan.plots[i] != juce::File())
                if (auto written = writePlot (result, plotTitle (settings, *probe, result), plan.plots[i]); written.failed())
                    plotError = written.getErrorMessage();

            {
                // The lock keeps the progress bar and the report lines from interleaving. The bar
                // is cleared first so text is not printed over it.
                const std::scoped_lock lock (console);
                progress.clear();
                if (result.skipped)
                    std::cout << formatSkipped (result) << std::flush;
                else if (result.succeeded)
                {
                    std::cout << formatReport (result);
                    if (plan.plots[i] != juce::File() && plotError.isEmpty())
                        std::cout << "  plot " << plan.plots[i].getFullPathName() << "\n";
                    std::cout << std::flush;
                }
                else
                    printError (result.error);

                // A plot that fails to write turns the file into a failure for the JSON report and
                // the exit code.
                if (plotError.isNotEmpty())
                {
                    printError (plotError);
                    result.succeeded = false;
                    result.error = plotError;
                }
                if (report.isOpen())
                    if (auto added = report.add (result, settings); added.failed())
                        printError (added.getErrorMessage());
            }
            // Each worker writes only its own slot, so results needs no lock. finished is raised
            // only after the slot is filled.
            results[(size_t) i] = std::move (result);
            ++finished;
        }
    };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back (worker);

    // The main thread redraws the progress bar every 100 ms until every file counts as finished,
    // then joins the workers.
    while (finished.load() < files)
    {
        {
            const std::scoped_lock lock (console);
            progress.draw (samplesDone.load(), totalSamples, finished.load(), files);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    for (auto& thread : threads)
        thread.join();
    progress.clear();

    const auto wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    // The summary is printed only for a batch of more than one file.
    if (files > 1)
        std::cout << formatBatchSummary (results, wall, jobs) << std::flush;

    // This check comes before the state is saved, so a cancelled run writes no state file.
    if (cancelled)
        return 128 + caughtSignal.load();

    // Here results.front() is the only input, because run rejected other counts earlier.
    if (settings.saveStateFile.isNotEmpty() && settings.targetLufs.has_value() && results.front().succeeded)
    {
        auto processor = createProcessor();
        if (! saveState (*processor, resolved, stateTarget, results.front().outputGainDb))
        {
            printError (settings.saveStateFile + ": cannot write the state file");
            return exitFailed;
        }
    }

    // Any failure returns 1 before the true-peak check, so exit code 3 means every file succeeded.
    bool truePeakOver = false;
    for (const auto& r : results)
    {
        if (! r.succeeded)
            return exitFailed;
        truePeakOver = truePeakOver || r.truePeakOver;
    }
    return truePeakOver ? exitTruePeakOver : 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // JUCE is initialised for the whole run, because the plots are drawn with its graphics
    // classes.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    if (const auto r = argumentsFrom (argc, argv, args); r.failed())
    {
        printError (r.getErrorMessage());
        return exitUsage;
    }
    return run (args);
}
