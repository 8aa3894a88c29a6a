// The user's preset folder: files that round-trip the settings, names that
// cannot be file names, and files in the folder that are not presets.
#include "processor/FactoryPrograms.h"
#include "processor/PresetStore.h"
#include "processor/SettingsRecord.h"
#include "processor/StatePersistence.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Each test gets its own store under a fresh temporary path, so presets saved by one test are
// never seen by another.
struct PresetStoreTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    // A unique temporary path serves as the root, and the store's folder is its child "presets".
    // The destructor removes the root and everything beneath it.
    juce::File root = juce::File::createTempFile ("presets");
    PresetStore store { root.getChildFile ("presets") };
    ~PresetStoreTest() override { root.deleteRecursively(); }

    // Plants raw bytes in the store's folder without going through save(), so tests can stage
    // files the store would never write itself. It creates the folder first, because nothing may
    // have been saved yet.
    juce::File write (const juce::String& fileName, const void* data, size_t size)
    {
        store.folder().createDirectory();
        auto f = store.folder().getChildFile (fileName);
        if (size == 0)
            f.create(); // replaceWithData would delete it
        else
            f.replaceWithData (data, size);
        return f;
    }
    juce::File write (const juce::String& fileName, const juce::String& text)
    {
        // Writes the text's UTF-8 bytes without the terminating null. An empty string takes the
        // size-zero branch and leaves an empty file.
        return write (fileName, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
};
} // namespace

TEST_F (PresetStoreTest, DefaultFolderFollowsXdgDataHome)
{
    // The variable belongs to the whole process, so its old value is kept and put back at the end,
    // leaving other tests unaffected.
    const auto old = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    setenv ("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    // An absolute XDG_DATA_HOME becomes the base, with the application folder and "presets"
    // appended beneath it.
    EXPECT_EQ (PresetStore::defaultFolder().getFullPathName(), "/tmp/xdg-data/halvorine-mbc/presets");
    setenv ("XDG_DATA_HOME", "relative/path", 1); // not absolute: ignored
    EXPECT_EQ (PresetStore::defaultFolder(), home.getChildFile (".local/share/halvorine-mbc/presets"));
    unsetenv ("XDG_DATA_HOME");
    // When the variable is unset, the folder falls back to .local/share under the home directory,
    // the same as for a relative value.
    EXPECT_EQ (PresetStore::defaultFolder(), home.getChildFile (".local/share/halvorine-mbc/presets"));
    if (old.isNotEmpty())
        setenv ("XDG_DATA_HOME", old.toRawUTF8(), 1);
}

TEST_F (PresetStoreTest, SavedPresetReadsBackAndIsTheStateAHostGets)
{
    const auto settings = factoryPrograms[17].record;
    ASSERT_TRUE (store.save ("Boom", settings, false).wasOk());
    MbcEngineParams back {};
    ASSERT_TRUE (store.read ("Boom", back).wasOk());
    EXPECT_TRUE (SettingsRecord::same (back, settings));

    // A plug-in that selects the same program hands the host the same bytes.
    Tarvex_mbcAudioProcessor processor (nullptr, {});
    // The preset file's bytes must equal getStateInformation's output when the same program is
    // selected, so a saved preset is exactly the state a host would store.
    processor.setCurrentProgram (17);
    juce::MemoryBlock hostState, file;
    processor.getStateInformation (hostState);
    ASSERT_TRUE (store.fileFor ("Boom").loadFileAsData (file));
    EXPECT_EQ (file, hostState);

    // No temporary file is left behind, and saving again needs permission to replace.
    EXPECT_EQ (store.folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    // With the overwrite flag false, an existing name fails. With it true, program 3's contents
    // replace the old ones.
    EXPECT_TRUE (store.save ("Boom", factoryPrograms[3].record, false).failed());
    ASSERT_TRUE (store.save ("Boom", factoryPrograms[3].record, true).wasOk());
    ASSERT_TRUE (store.read ("Boom", back).wasOk());
    EXPECT_TRUE (SettingsRecord::same (back, factoryPrograms[3].record));
}

TEST_F (PresetStoreTest, AFailedWriteLeavesTheOldPresetWhole)
{
    ASSERT_TRUE (store.save ("Keep", factoryPrograms[5].record, false).wasOk());
    juce::MemoryBlock before;
    store.fileFor ("Keep").loadFileAsData (before);
    // The temporary name is taken by a folder: the new contents cannot be written.
    const auto blocker = store.folder().getChildFile (".Keep.mbcpreset.part");
    ASSERT_TRUE (blocker.getChildFile ("inside").create().wasOk());
    EXPECT_TRUE (store.save ("Keep", factoryPrograms[9].record, true).failed());
    juce::MemoryBlock after;
    store.fileFor ("Keep").loadFileAsData (after);
    // Identical bytes show the old file is only replaced once the temporary file has been written.
    EXPECT_EQ (after, before);
}

TEST_F (PresetStoreTest, DamagedEmptyAndForeignFilesAreListedUnreadable)
{
    ASSERT_TRUE (store.save ("Good", factoryPrograms[1].record, false).wasOk());
    juce::MemoryBlock good;
    store.fileFor ("Good").loadFileAsData (good);

    // Each planted file fails in its own way. Truncation keeps the first half of a good preset, so
    // 600 bytes would become 300.
    write ("Empty.mbcpreset", juce::String());
    write ("Truncated.mbcpreset", good.getData(), good.getSize() / 2);
    write ("Text.mbcpreset", "these are my favourite settings");
    // Our framing around another root element, and around markup the state reader refuses.
    const auto framed = [] (const juce::String& text) {
        juce::MemoryBlock blob;
        // The frame is one version byte, a four-byte value and a four-byte length in host byte
        // order. Then comes the text with its terminating null, which is length + 1 bytes.
        const uint8_t version = 1;
        const uint32_t magic = 0x21324356, length = (uint32_t) text.getNumBytesAsUTF8();
        blob.append (&version, 1);
        blob.append (&magic, 4);
        blob.append (&length, 4);
        blob.append (text.toRawUTF8(), length + 1);
        return blob;
    };
    const auto foreign = framed ("<?xml version=\"1.0\"?> <OTHER><PARAM id=\"WetMix\" value=\"5\"/></OTHER>");
    write ("Other plug-in.mbcpreset", foreign.getData(), foreign.getSize());
    // The root element is right, but the value arrives through an entity declared in a DOCTYPE.
    const auto entities = framed ("<!DOCTYPE PARAMETERS [<!ENTITY w \"5\">]><PARAMETERS><PARAM id=\"WetMix\" value=\"&w;\"/></PARAMETERS>");
    write ("Entities.mbcpreset", entities.getData(), entities.getSize());
    const unsigned char noise[] = { 0xff, 0xfe, 0x00, 0x01, 0x80, 0x81, 0x82 };
    write ("Noise.mbcpreset", noise, sizeof (noise));
    // Files without the preset extension are left out of list() altogether. So are hidden files
    // like the next one, even though its contents are a good preset.
    write ("notes.txt", "not a preset at all");
    write (".hidden.mbcpreset", good.getData(), good.getSize());

    juce::StringArray readable, unreadable;
    for (const auto& e : store.list())
        (e.readable ? readable : unreadable).add (e.name);
    // list() gives names without the extension, in alphabetical order, each with a readable flag.
    EXPECT_EQ (readable.joinIntoString (","), "Good");
    EXPECT_EQ (unreadable.joinIntoString (","), "Empty,Entities,Noise,Other plug-in,Text,Truncated");

    MbcEngineParams settings = factoryPrograms[2].record;
    for (const auto& name : unreadable)
    {
        // A failed read leaves the destination untouched, so program 2's values survive every
        // attempt.
        EXPECT_TRUE (store.read (name, settings).failed()) << name;
        EXPECT_TRUE (SettingsRecord::same (settings, factoryPrograms[2].record)) << name;
    }
}

TEST_F (PresetStoreTest, NamesThatCannotBeFileNamesAreRefusedWithAReason)
{
    const char* refused[] = { "", "   ", " padded", "a/b", "..", ".hidden", "back\\slash", "what?", "tab\there",
                              "x:y", "star*", "<angle>", "pipe|", "quote\"" };
    for (auto* name : refused)
    {
        // checkName returns an empty string for an acceptable name and a reason otherwise. save
        // refuses the same names even with overwrite allowed.
        EXPECT_TRUE (PresetStore::checkName (name).isNotEmpty()) << name;
        EXPECT_TRUE (store.save (name, factoryPrograms[0].record, true).failed()) << name;
    }
    EXPECT_TRUE (PresetStore::checkName (juce::String::repeatedString ("x", 65)).isNotEmpty());
    // Inner spaces, parentheses, non-ASCII letters and a dot that is not the first character are
    // all accepted.
    for (auto* name : { "Vocals (soft)", "Mix bus - 2 band", "Ünïcödé", "a.b" })
        EXPECT_TRUE (PresetStore::checkName (juce::String::fromUTF8 (name)).isEmpty()) << name;
    // The refused "a/b" created no subfolder, and no refused name left a preset behind.
    EXPECT_FALSE (store.folder().getChildFile ("a").exists());
    EXPECT_TRUE (store.list().empty());
}

TEST_F (PresetStoreTest, RenameAndRemove)
{
    ASSERT_TRUE (store.save ("One", factoryPrograms[1].record, false).wasOk());
    ASSERT_TRUE (store.save ("Two", factoryPrograms[2].record, false).wasOk());
    // Renaming onto an existing preset fails rather than replacing it.
    EXPECT_TRUE (store.rename ("One", "Two").failed()); // would overwrite
    EXPECT_TRUE (store.rename ("One", "a/b").failed());
    EXPECT_TRUE (store.rename ("Missing", "Three").failed());
    // A successful rename keeps the contents under the new name, and the old name no longer
    // exists.
    ASSERT_TRUE (store.rename ("One", "Three").wasOk());
    MbcEngineParams back {};
    ASSERT_TRUE (store.read ("Three", back).wasOk());
    EXPECT_TRUE (SettingsRecord::same (back, factoryPrograms[1].record));
    EXPECT_FALSE (store.exists ("One"));

    ASSERT_TRUE (store.remove ("Two").wasOk());
    EXPECT_TRUE (store.remove ("Two").failed());
    // A name containing a path separator is refused even though it would resolve to Three in this
    // same folder, so Three survives.
    EXPECT_TRUE (store.remove ("../presets/Three").failed());
    ASSERT_EQ (store.list().size(), 1u);
    EXPECT_EQ (store.list()[0].name, "Three");
}
