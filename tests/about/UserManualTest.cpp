// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/UserManual.h"
#include <gtest/gtest.h>

namespace
{
    // A throwaway directory tree stands in for an install location. The temporary file only
    // supplies a unique path, which becomes a directory that is deleted with all its contents when
    // the tree goes.
    struct InstallTree
    {
        juce::TemporaryFile scratch;
        juce::File root = scratch.getFile();

        InstallTree() { root.createDirectory(); }
        ~InstallTree() { root.deleteRecursively(); }

        // This creates an empty file at a path under root and returns it. File::create also makes
        // any missing parent folders.
        juce::File binary (const juce::String& relativePath)
        {
            auto f = root.getChildFile (relativePath);
            f.create();
            return f;
        }

        // This puts a manual named UserManual::fileName in folder, creating the folder first, and
        // returns its path so that find's result can be compared with it.
        juce::File manualIn (const juce::String& folder)
        {
            auto f = root.getChildFile (folder).getChildFile (UserManual::fileName);
            f.getParentDirectory().createDirectory();
            f.replaceWithText ("<html></html>");
            return f;
        }
    };
}

TEST (UserManual, FoundBesideTheInstalledBundles)
{
    InstallTree tree;
    const auto vst3 = tree.binary (".vst3/Halvorine MBC.vst3/Contents/x86_64-linux/Halvorine MBC.so");
    const auto lv2 = tree.binary (".lv2/Halvorine MBC.lv2/Halvorine MBC.so");

    // With no manual present, find returns a default-constructed File, which stands for "not
    // found".
    EXPECT_EQ (UserManual::find (vst3), juce::File());
    EXPECT_EQ (UserManual::find (lv2), juce::File());

    const auto besideVst3 = tree.manualIn (".vst3");
    const auto besideLv2 = tree.manualIn (".lv2");
    // Each bundle finds the copy in the folder that holds the bundle itself, .vst3 or .lv2, not
    // the other one.
    EXPECT_EQ (UserManual::find (vst3), besideVst3);
    EXPECT_EQ (UserManual::find (lv2), besideLv2);

    // The build tree: one copy above the VST3/, LV2/ and Standalone/ folders.
    const auto buildVst3 = tree.binary ("Release/VST3/Halvorine MBC.vst3/Contents/x86_64-linux/Halvorine MBC.so");
    const auto buildStandalone = tree.binary ("Release/Standalone/Halvorine MBC");
    const auto buildCopy = tree.manualIn ("Release");
    EXPECT_EQ (UserManual::find (buildVst3), buildCopy);
    EXPECT_EQ (UserManual::find (buildStandalone), buildCopy);

    // The application installed as ~/.local/bin/Halvorine MBC.
    const auto app = tree.binary (".local/bin/Halvorine MBC");
    // Until the shared doc copy exists, the application installed in bin finds nothing.
    EXPECT_EQ (UserManual::find (app), juce::File());
    const auto shared = tree.manualIn (".local/share/doc/halvorine-mbc");
    EXPECT_EQ (UserManual::find (app), shared);
}
