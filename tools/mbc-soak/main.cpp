// mbc-soak: hours in a host, compressed. See soakUsage() and docs.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManyInstances.h"
#include "Soak.h"
#include "tools/BareXServer.h"

#include <cstdio>

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    SoakOptions options;
    if (const auto r = parseSoakOptions (args, options); r.failed())
    {
        std::fprintf (stderr, "mbc-soak: %s\n", r.getErrorMessage().toRawUTF8());
        return 2;
    }
    if (options.help)
    {
        std::printf ("%s", soakUsage().toRawUTF8());
        return 0;
    }

    // As a host does before any other X call; harmless without a display.
    mbc::initXlibThreads();
    mbc::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;

    juce::String error;
    auto sources = makeSources (options.formats.isEmpty() ? defaultSourceNames() : options.formats, error);
    if (sources.empty())
    {
        std::fprintf (stderr, "mbc-soak: %s\n", error.toRawUTF8());
        return 2;
    }

    const bool ok = options.many > 0 ? runManyInstances (options, *sources.front()) : runSoak (options, sources);
    return ok ? 0 : 1;
}
