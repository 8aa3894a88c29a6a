// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/PresetStore.h"

#include "processor/StateCodec.h"

#include <algorithm>

namespace
{
// A state blob is about 2 KiB; anything far larger is not one.
constexpr juce::int64 maxPresetBytes = 1 << 20;

juce::Result readBlob (const juce::File& file, MbcEngineParams& settings)
{
    const auto name = file.getFileNameWithoutExtension();
    if (! file.existsAsFile())
        return juce::Result::fail ("There is no preset named \"" + name + "\".");
    juce::MemoryBlock blob;
    // The size is checked before loading, so an oversized file is refused without reading it into
    // memory. Directories and missing files have already failed `existsAsFile`.
    if (file.getSize() > maxPresetBytes || ! file.loadFileAsData (blob))
        return juce::Result::fail ("The preset \"" + name + "\" cannot be read.");
    // `decode` runs the blob through the same state reader a host session uses. It returns nothing
    // when that reader refuses it.
    auto decoded = StateCodec::decode (blob.getData(), blob.getSize());
    if (! decoded)
        return juce::Result::fail ("The preset \"" + name + "\" is damaged or not a Halvorine MBC preset.");
    // `settings` is written only here, after every check has passed, so on any failure the
    // caller's record keeps what it held.
    settings = *decoded;
    return juce::Result::ok();
}
} // namespace

// The folder is taken as given and need not exist yet: `save` creates it, and `list` on a missing
// folder finds no files.
PresetStore::PresetStore (juce::File folder) : dir (std::move (folder)) {}

juce::File PresetStore::defaultFolder()
{
    // Relative XDG paths are invalid and must be ignored.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // Only an absolute `XDG_DATA_HOME` is used. An empty or relative value such as "data" falls
    // back to `~/.local/share`. For example, `/srv/d` gives `/srv/d/halvorine-mbc/presets`.
    const auto base = juce::File::isAbsolutePath (xdg)
                          ? juce::File (xdg)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("halvorine-mbc").getChildFile ("presets");
}

std::vector<PresetStore::Entry> PresetStore::list() const
{
    std::vector<Entry> entries;
    // The search is not recursive, covers files only and skips hidden ones. That hides the
    // dot-prefixed `.part` temporaries that `save` leaves behind, which also lack the extension.
    for (const auto& file : dir.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                juce::String ("*") + extension))
    {
        // Each file is fully read and decoded just to fill `readable`, so listing costs one decode
        // per preset. The decoded settings are thrown away.
        MbcEngineParams unused {};
        // The name is taken from the file name and is not passed through `checkName`. A file
        // placed in the folder by hand under a name `checkName` refuses is still listed, but
        // `read`, `rename` and `remove` will not accept that name.
        entries.push_back ({ file.getFileNameWithoutExtension(), file, readBlob (file, unused).wasOk() });
    }
    // `compareNatural` orders digit runs by value, so "Preset 2" sorts before "Preset 10".
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        return a.name.compareNatural (b.name) < 0;
    });
    return entries;
}

juce::String PresetStore::checkName (const juce::String& name)
{
    // The rules are checked in order and the first failure is reported. "   " fails here, while "
    // Bass" passes this rule and fails the next.
    if (name.trim().isEmpty())
        return "A preset needs a name.";
    if (name != name.trim())
        return "A preset name cannot start or end with a space.";
    // The length is counted in characters, not bytes, so a name of 64 accented letters is allowed.
    if (name.length() > maxNameLength)
        return "A preset name can be at most " + juce::String (maxNameLength) + " characters long.";
    // A leading dot would make the file hidden, and `list` skips hidden files.
    if (name.startsWithChar ('.'))
        return "A preset name cannot start with a dot.";
    // Each element is a whole code point. Everything below 0x20, plus DEL, is refused.
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return "A preset name cannot contain control characters.";
    // Slashes would make a path; the rest are refused by other systems' file names.
    const juce::String forbidden ("/\\:*?\"<>|");
    for (auto c : forbidden)
        if (name.containsChar (c))
            return "A preset name cannot contain " + juce::String::charToString (c) + " (nor any of " + forbidden + ").";
    return {};
}

juce::Result PresetStore::read (const juce::String& name, MbcEngineParams& settings) const
{
    // Validating first means `fileFor` is never handed a name with slashes, which could point
    // outside the folder.
    if (auto problem = checkName (name); problem.isNotEmpty())
        return juce::Result::fail (problem);
    return readBlob (fileFor (name), settings);
}

juce::Result PresetStore::save (const juce::String& name, const MbcEngineParams& settings, bool replaceExisting)
{
    if (auto problem = checkName (name); problem.isNotEmpty())
        return juce::Result::fail (problem);
    const auto target = fileFor (name);
    // `exists` is true for a directory too, so a folder with the target's name also blocks a
    // non-replacing save.
    if (! replaceExisting && target.exists())
        return juce::Result::fail ("A preset named \"" + name + "\" already exists.");
    // `createDirectory` succeeds when the folder already exists, so this only fails when the
    // folder cannot be made.
    if (auto made = dir.createDirectory(); made.failed())
        return juce::Result::fail ("The preset folder " + dir.getFullPathName() + " cannot be created: " + made.getErrorMessage());

    // For the name "Bass" the temporary is `.Bass.mbcpreset.part`. It sits in the same folder as
    // the target, so the final move is a rename within one file system.
    const auto temporary = dir.getChildFile ("." + target.getFileName() + ".part");
    const auto blob = StateCodec::encode (settings);
    bool written = false;
    {
        // `FileOutputStream` appends to an existing file. Without this delete, a leftover from an
        // earlier failed save would put stale bytes before the new blob.
        temporary.deleteFile();
        juce::FileOutputStream out (temporary);
        written = out.openedOk() && out.write (blob.getData(), blob.getSize());
        out.flush();
        // The status also catches a write error that only shows up on flush. The stream closes
        // when the block ends, before the move.
        written = written && out.getStatus().wasOk();
    }
    // `moveFileTo` replaces an existing target, which is how `replaceExisting` takes effect.
    // Either way the temporary is gone afterwards.
    if (! written || ! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return juce::Result::fail ("The preset \"" + name + "\" cannot be written to " + dir.getFullPathName() + ".");
    }
    return juce::Result::ok();
}

juce::Result PresetStore::rename (const juce::String& from, const juce::String& to)
{
    // The new name is checked first, so a bad new name is reported even when `from` does not
    // exist.
    if (auto problem = checkName (to); problem.isNotEmpty())
        return juce::Result::fail (problem);
    const auto source = fileFor (from);
    // An invalid old name cannot be a preset's file, so it is reported as missing rather than
    // invalid.
    if (checkName (from).isNotEmpty() || ! source.existsAsFile())
        return juce::Result::fail ("There is no preset named \"" + from + "\".");
    const auto target = fileFor (to);
    // The `target != source` test lets a rename onto the same file through rather than reporting
    // it as taken.
    if (target.exists() && target != source)
        return juce::Result::fail ("A preset named \"" + to + "\" already exists.");
    if (! source.moveFileTo (target))
        return juce::Result::fail ("The preset \"" + from + "\" cannot be renamed.");
    return juce::Result::ok();
}

juce::Result PresetStore::remove (const juce::String& name)
{
    const auto file = fileFor (name);
    // The path is built before the name is checked, but nothing touches it unless the name passes.
    // Only regular files count as presets.
    if (checkName (name).isNotEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("There is no preset named \"" + name + "\".");
    if (! file.deleteFile())
        return juce::Result::fail ("The preset \"" + name + "\" cannot be deleted.");
    return juce::Result::ok();
}
