// The processor class linked in: for trees that build no bundles (sanitizers).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceSource.h"

// Provided by the processor code linked into this build; each call returns a new processor, which
// create wraps in a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct InProcessSource : InstanceSource
{
    juce::String name() const override { return "in-process"; }
    // Sample rate and block size are ignored, and `error` is left untouched.
    std::unique_ptr<juce::AudioProcessor> create (double, int, juce::String&) override
    {
        return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
    }
};
} // namespace

juce::StringArray defaultSourceNames() { return { "in-process" }; }

// Each name must be "in-process", ignoring case; repeating the name gives one more source.
std::vector<std::unique_ptr<InstanceSource>> makeSources (const juce::StringArray& names, juce::String& error)
{
    std::vector<std::unique_ptr<InstanceSource>> sources;
    for (const auto& n : names)
    {
        if (! n.equalsIgnoreCase ("in-process"))
        {
            error = "unknown format " + n + " (this build runs the processor in-process only)";
            return {};
        }
        sources.push_back (std::make_unique<InProcessSource>());
    }
    return sources;
}
