// The built bundles, loaded as a host loads them.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapSource.h"
#include "InstanceSource.h"

#include <cstdlib>

namespace
{
// Owns one JUCE plug-in format and, once constructed, the descriptions it found for one bundle
// path or URI.
class HostedSource : public InstanceSource
{
public:
    HostedSource (juce::String formatName, juce::AudioPluginFormat* f, const juce::String& identifier,
                  const juce::String& searchPath)
        : label (std::move (formatName)), format (f)
    {
        // Only the LV2 source passes a folder; VST3 finds its bundle by path alone.
        if (searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (searchPath), false, false);
        format->findAllTypesForFile (types, identifier);
    }

    // Exactly one description counts as found; zero or several do not. create reads types[0], so
    // it depends on this check having passed.
    bool found() const { return types.size() == 1; }
    juce::String name() const override { return label; }

    std::unique_ptr<juce::AudioProcessor> create (double sampleRate, int blockSize, juce::String& error) override
    {
        return format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    }

private:
    juce::String label;
    // Takes ownership of the raw format pointer handed to the constructor.
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};
// JUCE's LV2 hosting scans ~/.lv2 before any folder it is given, and lilv
// keeps the first bundle of a URI: an installed copy from an earlier build
// would be soaked instead of the built one. The format is made with a home
// that has no plug-ins in it.
juce::AudioPluginFormat* lv2FormatBlindToTheUsersPlugins()
{
    // Saved so the real HOME can be put back straight after the format is made.
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    // This is a process-wide change, in force only between the two setenv calls.
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    auto* format = new juce::LV2PluginFormat();
    setenv ("HOME", home.toRawUTF8(), 1);
    // The empty home is removed once the format has been constructed.
    emptyHome.getFile().deleteRecursively();
    return format;
}
} // namespace

// CLAP is offered only when the build supplies a bundle path for it.
juce::StringArray defaultSourceNames()
{
#ifdef MBC_CLAP_BUNDLE
    return { "VST3", "LV2", "CLAP" };
#else
    return { "VST3", "LV2" };
#endif
}

// Builds one source per name, in the given order. The first bad name ends the call with an empty
// list and `error` set, and any sources built before it are dropped.
std::vector<std::unique_ptr<InstanceSource>> makeSources (const juce::StringArray& names, juce::String& error)
{
    std::vector<std::unique_ptr<InstanceSource>> sources;
    for (const auto& n : names)
    {
#ifdef MBC_CLAP_BUNDLE
        // CLAP comes from its own factory, so it is handled before the HostedSource path.
        if (n.equalsIgnoreCase ("CLAP"))
        {
            juce::String why;
            auto clap = makeClapSource (MBC_CLAP_BUNDLE, why);
            if (clap == nullptr)
            {
                error = "the built CLAP could not be loaded: " + why;
                return {};
            }
            sources.push_back (std::move (clap));
            continue;
        }
#endif
        std::unique_ptr<HostedSource> source;
        if (n.equalsIgnoreCase ("VST3"))
            source = std::make_unique<HostedSource> ("VST3", new juce::VST3PluginFormat(), MBC_VST3_BUNDLE, juce::String());
        else if (n.equalsIgnoreCase ("LV2"))
            source = std::make_unique<HostedSource> ("LV2", lv2FormatBlindToTheUsersPlugins(), MBC_LV2_URI,
                                                     juce::File (MBC_LV2_BUNDLE).getParentDirectory().getFullPathName());
        else
        {
            // The message lists the names this build accepts.
            error = "unknown format " + n + " (this build hosts " + defaultSourceNames().joinIntoString (", ") + ")";
            return {};
        }
        if (! source->found())
        {
            error = "the built " + n + " bundle was not found";
            return {};
        }
        sources.push_back (std::move (source));
    }
    return sources;
}
