// libFuzzer target: mbc-render's command line, split into arguments at zero
// bytes and taken in as main() takes argv. Whatever the parser accepts must be usable: a block size and job
// count the renderer can run with, inputs with an output; and its program and
// --set values, resolved and applied against a processor as mbc-render does,
// must leave every parameter in range.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mbc-render/ProcessorSetup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void check (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "command line fuzz: %s\n", what);
        std::abort();
    }
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI init;
    std::unique_ptr<juce::AudioProcessor> processor = createProcessor();
    juce::MemoryBlock defaults;
    Fixture() { processor->getStateInformation (defaults); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;

    // argv as main() gets it: the bytes split at zero bytes.
    std::vector<std::string> words (1, "mbc-render");
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0)
        {
            words.emplace_back (reinterpret_cast<const char*> (data + start), i - start);
            start = i + 1;
        }
    std::vector<const char*> argv;
    for (auto& w : words)
        argv.push_back (w.c_str());

    juce::StringArray args;
    if (argumentsFrom ((int) argv.size(), argv.data(), args).failed())
        return 0;

    RenderSettings settings;
    if (parseCommandLine (args, settings).failed())
        return 0;
    if (settings.showHelp || settings.listPrograms || settings.listParameters)
        return 0;

    check (settings.blockSize >= 1 && settings.blockSize <= 65536, "accepted block size");
    check (settings.jobs >= 0 && settings.jobs <= 1024, "accepted job count");
    check (settings.inputs.isEmpty() ? settings.saveStateFile.isNotEmpty() : settings.output.isNotEmpty(),
           "accepted inputs without an output, or nothing to do");
    check (settings.program.isEmpty() || settings.stateFile.isEmpty(), "accepted both a program and a state");

    // State files are the state-file fuzzer's business: no file names from here.
    settings.stateFile = {};
    auto& processor = *fixture.processor;
    processor.setStateInformation (fixture.defaults.getData(), (int) fixture.defaults.getSize());
    ProcessorSettings resolved;
    if (resolveSettings (processor, settings, resolved).failed())
        return 0;
    check (resolved.program < processor.getNumPrograms(), "resolved a program that does not exist");
    applySettings (processor, resolved);
    for (auto* parameter : processor.getParameters())
    {
        const float v = parameter->getValue();
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "a --set left a parameter out of range");
    }
    return 0;
}
