// The saved state's bytes and the blobs a restore must ignore or repair.
#include "processor/PluginProcessor.h"
#include "processor/StatePersistence.h"
#include "tests/processor/HostileStates.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Google Test builds a new fixture for each test, so every test starts from a processor at its
// default settings.
struct StateTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;

    // Looks the id up and dereferences the result, so callers pass only ids the processor
    // declares.
    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    float plain (const char* id) { auto& p = param (id); return p.convertFrom0to1 (p.getValue()); }

    // Frames the text as HostileStates does, then sets byte 0 to the version; 1 is what
    // getStateInformation writes, as DefaultBlobBytes checks.
    static juce::MemoryBlock blobFor (const juce::String& xmlText, uint8_t version = 1)
    {
        auto b = HostileStates::blobFor (xmlText);
        static_cast<uint8_t*> (b.getData())[0] = version;
        return b;
    }

    // The default state's XML with one PARAM element replaced (or removed when `replacement` is empty).
    juce::String defaultXmlWith (const char* id, const juce::String& replacement)
    {
        // Starts from the processor's current state, which is the default only while the test has
        // changed nothing yet.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // Skips the nine header bytes (version, four fixed bytes, length) and reads up to the zero
        // byte that ends the blob.
        juce::String text (static_cast<const char*> (saved.getData()) + 9);
        const auto element = "<PARAM id=\"" + juce::String (id) + "\" value=\"";
        const int start = text.indexOf (element);
        // The element ends at the first "/>" after its start; adding 2 takes the "/>" itself into
        // the replaced section.
        const int end = text.indexOf (start, "/>") + 2;
        return text.replaceSection (start, end - start, replacement);
    }

    void restore (const juce::MemoryBlock& b) { processor.setStateInformation (b.getData(), (int) b.getSize()); }
};
} // namespace

// Fixes the blob layout: a version byte, four fixed bytes, a little-endian length, the XML text
// and a closing zero byte.
TEST_F (StateTest, DefaultBlobBytes)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto* b = static_cast<const uint8_t*> (blob.getData());
    // Checked first so the header reads below stay inside the blob.
    ASSERT_GT (blob.getSize(), 10u);
    EXPECT_EQ (b[0], 1);
    EXPECT_EQ (b[1], 0x56);
    EXPECT_EQ (b[2], 0x43);
    EXPECT_EQ (b[3], 0x32);
    EXPECT_EQ (b[4], 0x21);
    // The length counts only the text: a 1000-byte blob stores 990, its size less the nine header
    // bytes and the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 5), (uint32_t) blob.getSize() - 10);
    EXPECT_EQ (b[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (b + 9)));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>"));
    EXPECT_FALSE (text.containsChar ('\n'));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // 36 PARAM children whose ids must already be in ascending order, so the last two ids sort
    // after every band id.
    ASSERT_EQ (xml->getNumChildElements(), 36);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }
    auto sorted = ids;
    // sort (false) is case-sensitive, so the saved order must match a plain case-sensitive
    // ordering.
    sorted.sort (false);
    EXPECT_EQ (ids, sorted);
    EXPECT_EQ (ids[0], "Band1Attack");
    EXPECT_EQ (ids[34], "UseSidechain");
    EXPECT_EQ (ids[35], "WetMix");
    // Values are written with one decimal place, even when they are whole numbers.
    EXPECT_EQ (xml->getChildByAttribute ("id", "Band1Attack")->getStringAttribute ("value"), "30.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "WetMix")->getStringAttribute ("value"), "100.0");
}

// First a restore must undo later changes; then a second processor loaded from a changed state
// must save the very same bytes, so a save of a restored state adds or drops nothing.
TEST_F (StateTest, RoundTripBringsChangedParametersBack)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setGain (2, 7.25f);
    processor.setNumBands (2);
    restore (saved);
    EXPECT_FLOAT_EQ (processor.getGain (2), 0.0f);
    EXPECT_EQ (processor.getNumBands(), 4);

    processor.setGain (2, 7.25f);
    processor.setNumBands (2);
    processor.setUseSidechain (true);
    processor.getStateInformation (saved);
    Tarvex_mbcAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (other.getGain (2), 7.25f);
    EXPECT_EQ (other.getNumBands(), 2);
    EXPECT_TRUE (other.getUseSidechain());
    juce::MemoryBlock again;
    other.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST_F (StateTest, MalformedBlobsChangeNothing)
{
    processor.setThreshold (0, -50.0f); // distinct from every default
    juce::MemoryBlock before;
    // The bytes before any restore; every malformed case must leave the state equal to them byte
    // for byte.
    processor.getStateInformation (before);
    // A well-formed blob that differs only in Band1Threshold = -10, the base each case damages in
    // one way.
    const auto good = blobFor (defaultXmlWith ("Band1Threshold", "<PARAM id=\"Band1Threshold\" value=\"-10.0\"/>"));

    auto withByte = [&] (size_t at, uint8_t v) { auto b = good; static_cast<uint8_t*> (b.getData())[at] = v; return b; };
    auto truncated = [&] (size_t n) { return juce::MemoryBlock (good.getData(), n); };
    // memcpy writes the length in host byte order, which matches the little-endian field on a
    // little-endian host.
    auto withLength = [&] (int32_t len) { auto b = good; std::memcpy (static_cast<uint8_t*> (b.getData()) + 5, &len, 4); return b; };

    struct Case { const char* what; juce::MemoryBlock blob; };
    // Truncating at 60 keeps the nine header bytes and the 51 characters of the prolog, a space
    // and "<PARAMETERS>", while the length field still claims the whole text.
    const Case cases[] = {
        { "empty", {} },
        { "one byte", truncated (1) },
        { "nine bytes", truncated (9) },
        { "version 0", withByte (0, 0) },
        { "version 2", withByte (0, 2) },
        { "bad magic", withByte (2, 0x44) },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "text cut inside the root", truncated (60) },
        { "not XML", blobFor ("this is not xml") },
        { "another root", blobFor ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE><PARAM id=\"Band1Threshold\" value=\"-10\"/></STATE>") },
        { "deeply nested", blobFor (juce::String::repeatedString ("<a>", 100000)) },
        { "text ending inside a UTF-8 sequence", [&] {
              // the good text, then the first two bytes of a three-byte character, counted in the length
              auto b = truncated (good.getSize() - 1);
              // Two lead bytes of a three-byte sequence take the place of the closing zero.
              b.append ("\xe2\x82", 2);
              // The length is set to every byte after the header, so the cut sequence lies inside
              // the declared text rather than past it.
              const auto len = (uint32_t) b.getSize() - 9;
              std::memcpy (static_cast<uint8_t*> (b.getData()) + 5, &len, 4);
              return b; }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (c.blob);
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
    // Accepting the undamaged blob shows that the refusals above come from the damage, not from
    // the base.
    restore (good); // the unmodified blob is accepted
    EXPECT_FLOAT_EQ (processor.getThreshold (0), -10.0f);
}

// Markup a state never has, refused before the XML parser sees it: entity
// declarations (expanded without bound), nesting hidden from a count of tags
// (the parser recurses per level), and sizes no state comes near.
TEST_F (StateTest, HostileMarkupIsRefusedWhole)
{
    // A value distinct from the good text's -10, so any restore that gets applied would show.
    processor.setThreshold (0, -50.0f);
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    // Unframed text, so each case can edit it before HostileStates::blobFor frames it.
    const auto good = defaultXmlWith ("Band1Threshold", "<PARAM id=\"Band1Threshold\" value=\"-10\"/>");
    const auto withValue = [&] (const juce::String& value) {
        return defaultXmlWith ("Band1Threshold", "<PARAM id=\"Band1Threshold\" value=\"" + value + "\"/>");
    };
    // afterHeader puts markup between the prolog and the root; insideRoot puts it just before the
    // root's closing tag.
    const auto afterHeader = [&] (const juce::String& markup) { return good.replace ("?> <PARAMETERS>", "?> " + markup + "<PARAMETERS>"); };
    const auto insideRoot = [&] (const juce::String& markup) { return good.replace ("</PARAMETERS>", markup + "</PARAMETERS>"); };
    // 100000 levels, far beyond anything a state contains.
    const int deep = 100000;

    struct Case { const char* what; juce::MemoryBlock blob; };
    // The 17-deep case is the root plus 16 nested levels, one more than the 16-level case that
    // PlainMarkupVariationsAreRead accepts.
    const Case cases[] = {
        { "internal entity", HostileStates::blobFor (afterHeader ("<!DOCTYPE PARAMETERS [ <!ENTITY v \"-10\"> ]>").replace ("\"-10\"/>", "\"&v;\"/>")) },
        { "declaration without entities", HostileStates::blobFor (afterHeader ("<!DOCTYPE PARAMETERS>")) },
        { "declaration in lower case", HostileStates::blobFor (afterHeader ("<!doctype PARAMETERS>")) },
        { "entity declaration alone", HostileStates::blobFor (insideRoot ("<!ENTITY v \"-10\">")) },
        { "billion laughs, 33 KB", HostileStates::entityExpansion() },
        { "unknown entity", HostileStates::blobFor (withValue ("&v;")) },
        { "unknown entity holding elements", HostileStates::blobFor (insideRoot ("&" + juce::String::repeatedString ("<a>", deep) + ";")) },
        { "nesting behind \"/>\" in attribute values", HostileStates::blobFor (insideRoot (juce::String::repeatedString ("<a x=\"/>\">", deep))) },
        { "nesting behind closing tags in a comment",
          HostileStates::blobFor (insideRoot ("<!--" + juce::String::repeatedString ("</a>", deep) + "-->" + juce::String::repeatedString ("<a>", deep))) },
        { "nested 17 deep", HostileStates::blobFor (insideRoot (juce::String::repeatedString ("<a>", 16) + juce::String::repeatedString ("</a>", 16))) },
        { "5000 elements", HostileStates::blobFor (insideRoot (juce::String::repeatedString ("<PARAM id=\"Unknown\"/>", 5000))) },
        { "text over 1 MiB", HostileStates::blobFor (insideRoot ("<!--" + juce::String::repeatedString (" ", 1 << 20) + "-->")) },
        { "zero byte in the text", [&] { auto b = HostileStates::blobFor (good); static_cast<char*> (b.getData())[9 + good.indexOf ("<PARAM ")] = 0; return b; }() },
        { "character number zero", HostileStates::blobFor (withValue ("&#0;-10")) },
        { "character number beyond Unicode", HostileStates::blobFor (withValue ("&#x110000;-10")) },
        { "root never closed", HostileStates::blobFor (good.upToLastOccurrenceOf ("</PARAMETERS>", false, false)) },
        // The parser loops for ever on text after an instruction inside an element.
        { "text right after an instruction", HostileStates::blobFor (insideRoot ("<?pi?>text")) },
        { "text, an instruction, more text", HostileStates::blobFor (insideRoot ("text<?pi?>more")) },
        { "text after an instruction, a comment and another instruction", HostileStates::blobFor (insideRoot ("<?a?> <!--c-->\n<?b?>x")) },
        { "a reference after an instruction", HostileStates::blobFor (insideRoot ("<?pi?>&amp;")) },
        // JUCE sizes a copy of such text by the shortest forms: a heap overflow.
        { "an overlong form of '-' in a value", [&] {
              // "@@" holds the place of the two bytes, so the framing and length are computed for
              // the final size.
              auto b = HostileStates::blobFor (withValue ("@@10"));
              auto* d = static_cast<char*> (b.getData());
              // std::search finds the first "@@", and only the value contains one.
              auto* at = std::search (d, d + b.getSize(), "@@", "@@" + 2);
              at[0] = (char) 0xc0, at[1] = (char) 0xad;
              return b; }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case must leave the saved bytes exactly as they were before the restore.
        restore (c.blob);
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

// What a hand edit or another writer may bring stays readable.
TEST_F (StateTest, PlainMarkupVariationsAreRead)
{
    // Band1Threshold at -10 in the default state; each variation below must still restore that
    // value.
    const auto text = defaultXmlWith ("Band1Threshold", "<PARAM id=\"Band1Threshold\" value=\"-10\"/>");
    juce::XmlDocument document (text);
    const auto pretty = document.getDocumentElement()->toString(); // indented, one element per line, CRLF-free

    struct Case { const char* what; juce::String text; };
    const Case cases[] = {
        { "written as JUCE formats a document", pretty },
        { "Windows line ends", pretty.replace ("\n", "\r\n") },
        { "comments and a processing instruction",
          text.replace ("<PARAMETERS>", "<!-- saved by hand --><PARAMETERS><?note kept?>").replace ("</PARAMETERS>", "<!-- end --></PARAMETERS>") },
        { "instructions between spaces and comments", text.replace ("<PARAMETERS>", "<PARAMETERS>\n  <?a?> <!-- b -->\n  <?c?>\n  ").replace ("</PARAMETERS>", "<?d?></PARAMETERS>") },
        { "single quotes and spaces around =", text.replace ("id=\"Band1Threshold\" value=\"-10\"", "id = 'Band1Threshold' value= '-10'") },
        { "character references", text.replace ("value=\"-10\"", "value=\"&#45;1&#x30;\"") },
        { "named references", text.replace ("value=\"-10\"", "value=\"-10\" note=\"&lt;&amp;&gt;&quot;&apos;\"") },
        { "16 levels deep", text.replace ("</PARAMETERS>", juce::String::repeatedString ("<a>", 15) + juce::String::repeatedString ("</a>", 15) + "</PARAMETERS>") },
        { "no header", text.fromFirstOccurrenceOf ("?> ", false, false) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset before each case so a -10 left by an earlier case cannot pass for this one.
        processor.setThreshold (0, -50.0f);
        restore (blobFor (c.text));
        EXPECT_FLOAT_EQ (processor.getThreshold (0), -10.0f);
    }
}

TEST_F (StateTest, LowerCaseRootIsAccepted)
{
    // Replacing "PARAMETERS>" changes both the opening and the closing tag of the root.
    auto text = defaultXmlWith ("Band1Ratio", "<PARAM id=\"Band1Ratio\" value=\"5.5\"/>")
                    .replace ("PARAMETERS>", "parameters>");
    restore (blobFor (text));
    EXPECT_FLOAT_EQ (processor.getRatio (0), 5.5f);
}

TEST_F (StateTest, ChildrenThatAreMissingOrCarryBadValues)
{
    struct Case
    {
        const char* what;
        const char* id;
        juce::String element; // replaces the id's PARAM element; empty removes it
        float expected;       // after starting from 3000 Hz / ratio 7 / gain 5 / sidechain on
    };
    // Worked cases: a missing Crossover2 stays at 3000 Hz, while one without a value falls back to
    // the default 2000; a ratio of 50 clamps to the top of its range, 20.
    const Case cases[] = {
        { "missing child keeps the current value", "Crossover2", "", 3000.0f },
        { "child without value takes the default", "Crossover2", "<PARAM id=\"Crossover2\"/>", 2000.0f },
        { "out-of-range value is clamped", "Band1Ratio", "<PARAM id=\"Band1Ratio\" value=\"50\"/>", 20.0f },
        { "nan counts as missing value", "Band1Ratio", "<PARAM id=\"Band1Ratio\" value=\"nan\"/>", 2.0f },
        { "inf counts as missing value", "Band1Ratio", "<PARAM id=\"Band1Ratio\" value=\"-inf\"/>", 2.0f },
        { "text counts as missing value", "Band2Gain", "<PARAM id=\"Band2Gain\" value=\"loud\"/>", 0.0f },
        { "trailing junk counts as missing", "Band2Gain", "<PARAM id=\"Band2Gain\" value=\"3dB\"/>", 0.0f },
        { "beyond float range counts as missing", "Band2Gain", "<PARAM id=\"Band2Gain\" value=\"1e300\"/>", 0.0f },
        { "an exponent too long to read counts as missing", "Band2Gain", "<PARAM id=\"Band2Gain\" value=\"-1e3333333333333333333\"/>", 0.0f },
        { "an ordinary value is applied", "Band2Gain", "<PARAM id=\"Band2Gain\" value=\" -3.5 \"/>", -3.5f },
        // States from before the switch have no key: it goes off, whatever it was.
        { "a state without the sidechain switch turns it off", "UseSidechain", "", 0.0f },
        { "a saved sidechain switch is applied", "UseSidechain", "<PARAM id=\"UseSidechain\" value=\"1.0\"/>", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The text is taken before the setters below, so every other element in it carries its
        // default.
        const auto text = defaultXmlWith (c.id, c.element);
        // Non-default values set before each restore make a kept current value distinguishable
        // from a reset to the default.
        processor.setCrossover (1, 3000.0f);
        processor.setRatio (0, 7.0f);
        processor.setGain (1, 5.0f);
        processor.setUseSidechain (true);
        restore (blobFor (text));
        EXPECT_FLOAT_EQ (plain (c.id), c.expected);
        // The id's child stays in the value tree even when the blob lacked it or gave a bad value.
        EXPECT_TRUE (processor.getValueTreeState().state.getChildWithProperty ("id", c.id).isValid());
    }
}

// Restoring a blob saved before the program change must leave the chosen program at 4.
TEST_F (StateTest, RestoringKeepsTheCurrentProgram)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setCurrentProgram (4);
    restore (saved);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
}

// A string counts only if all of it reads as a number that fits a finite float: 1e39 is over the
// float range and refused, while 1e-50, too small for a float, is still accepted. Spaces around
// the number are allowed, but an empty or blank string is not.
TEST (StateNumbers, FiniteNumberRecognition)
{
    struct Case { const char* text; bool finite; };
    for (auto c : { Case { "30.0", true }, Case { "-1e3", true }, Case { " 2 ", true }, Case { "", false }, Case { " ", false },
                    Case { "nan", false }, Case { "inf", false }, Case { "-inf", false }, Case { "abc", false },
                    Case { "1.5x", false }, Case { "1e39", false }, Case { "1e-50", true }, Case { "2.5E+0001", true },
                    Case { "1e-000000000000000000002", true },
                    // Exponents JUCE's reader would overflow on: zero or infinite, never a setting.
                    Case { "-1e3333333333333333333333333333333", false }, Case { "1e-99999", false }, Case { "5e00012345", false } })
        EXPECT_EQ (StatePersistence::isFiniteNumber (c.text), c.finite) << c.text;
}
