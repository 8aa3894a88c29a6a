// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorSetup.h"

#include "processor/ParameterLayout.h"
#include "processor/StatePersistence.h"
#include "processor/Utf8Text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// JUCE's plug-in factory function, declared here so the tool builds the processor the way a
// plug-in wrapper does.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// Takes ownership of the raw pointer the factory returns.
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

// A linear search over the processor's parameters. Only RangedAudioParameter ones are compared,
// since the ID is read from them. Returns null when no ID matches; both resolveSettings and
// applySettings use it for each value.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (withId->getParameterID() == id)
                return withId;
    return nullptr;
}

// Names are tried before numbers, so a program named "3" wins over index 3. A number must be only
// digits, fewer than six of them so getIntValue cannot overflow, and below the program count: "07"
// with 10 programs gives 7. A sign such as "-1" is refused by containsOnly.
juce::Result findProgram (juce::AudioProcessor& processor, const juce::String& nameOrIndex, int& index)
{
    const auto count = processor.getNumPrograms();

    for (int i = 0; i < count; ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (nameOrIndex.trim()))
            return (index = i), juce::Result::ok();

    const auto text = nameOrIndex.trim();
    if (text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() < 6
        && text.getIntValue() < count)
        return (index = text.getIntValue()), juce::Result::ok();

    return juce::Result::fail ("unknown program \"" + nameOrIndex + "\" (see --list-programs)");
}

namespace
{
// The processor's own reader, with all its checks: a file that it would
// refuse is refused here before any rendering starts.
bool isStateBlob (const juce::MemoryBlock& blob)
{
    // The size limit comes first so the cast to int below cannot wrap.
    return blob.getSize() <= (size_t) std::numeric_limits<int>::max()
           && StatePersistence::readXml (blob.getData(), (int) blob.getSize()) != nullptr;
}

// A JUCE VST3 plug-in's component state is the processor's blob followed by
// the wrapper's own data: 8 zero bytes, that data, its size (int64) and
// "JUCEPrivateData". Hosts save it like that (session files, .vstpreset).
void removeJucePrivateData (juce::MemoryBlock& blob)
{
    // Working back from the end, the layout is: the 15-byte magic, an 8-byte size, the private
    // data, then 8 zero bytes. Example: a 100-byte blob with 20 private bytes is 100 + 8 + 20 + 8
    // + 15 = 151 bytes. The size 20 fits within 151 - 31 = 120, so the blob is cut to 151 - 31 -
    // 20 = 100. Without the magic, or with an impossible size, the blob is left as it is.
    static constexpr char magic[] = "JUCEPrivateData";
    constexpr auto magicSize = sizeof (magic) - 1;
    const auto size = blob.getSize();
    const auto* bytes = static_cast<const char*> (blob.getData());

    // magicSize + 16 is the shortest possible suffix: the magic, the size field and the 8 zero
    // bytes.
    if (size < magicSize + 16 || std::memcmp (bytes + size - magicSize, magic, magicSize) != 0)
        return;

    const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + size - magicSize - 8);
    if (privateSize > size - magicSize - 16)
        return;

    blob.setSize (size - magicSize - 16 - (size_t) privateSize);
}

// A .vstpreset: "VST3", version, 32-character class ID, offset of the chunk list;
// the list holds (id, offset, size) entries; "Comp" is the component's state.
bool extractVstPresetComponent (const juce::MemoryBlock& file, juce::MemoryBlock& blob)
{
    // The list offset lies at byte 40 and is followed by the header's end at 48. Each list entry
    // is 20 bytes: a 4-byte id, an 8-byte offset and an 8-byte size. Every read is bounds-checked
    // against the file size first. Returns false on any out-of-range value or when no "Comp" entry
    // exists.
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (juce::int64) file.getSize();

    if (size < 48 || std::memcmp (bytes, "VST3", 4) != 0)
        return false;

    const auto listOffset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 40);
    // listOffset <= size - 8 leaves room for "List" and the 4-byte entry count.
    if (listOffset < 48 || listOffset > size - 8 || std::memcmp (bytes + listOffset, "List", 4) != 0)
        return false;

    const auto entries = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + listOffset + 4);
    for (juce::int64 e = 0; e < entries; ++e)
    {
        // Entry e sits at listOffset + 8 + 20e: the third entry (e = 2) is at listOffset + 48.
        const auto entry = listOffset + 8 + e * 20;
        if (entry + 20 > size)
            return false;

        const auto offset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 4);
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 12);
        if (std::memcmp (bytes + entry, "Comp", 4) == 0)
        {
            // The test is written as length > size - offset, not offset + length > size, so huge
            // values cannot overflow the sum.
            if (offset < 0 || length < 0 || offset > size || length > size - offset)
                return false;
            blob.replaceAll (bytes + offset, (size_t) length);
            return true;
        }
    }
    return false;
}

// JUCE's "<size>.<base64>" form: JUCE reserves whatever the digits say (a
// damaged one wraps to gigabytes), so the size must be plain digits and no
// more than the text could hold.
bool statesSizeFitsTheFile (const juce::String& text, size_t fileBytes)
{
    // The dot must be at index 1 to 9, so the size has 1 to 9 characters, and containsOnly refuses
    // signs. Example: "1200.…" in a 900-byte file is refused because 1200 > 900.
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 9)
        return false;
    const auto digits = text.substring (0, dot);
    return digits.containsOnly ("0123456789") && (juce::uint64) digits.getLargeIntValue() <= (juce::uint64) fileBytes;
}
} // namespace

// Tries four forms in turn: the raw bytes, a .vstpreset's component chunk, JUCE's
// "<size>.<base64>" text, then plain base64. Each candidate has any VST3 wrapper suffix removed
// and must pass the processor's own reader before it replaces blob. On failure blob is left
// untouched.
juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& blob)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
        return juce::Result::fail (name + ": no such file");

    juce::MemoryBlock contents;
    // Files over 16 MiB are refused before being loaded.
    if (file.getSize() > 16 * 1024 * 1024 || ! file.loadFileAsData (contents))
        return juce::Result::fail (name + ": cannot read the state file");

    // The candidate is taken by value, so stripping it never changes contents, which later
    // attempts still decode.
    const auto accept = [&blob] (juce::MemoryBlock candidate) {
        removeJucePrivateData (candidate);
        if (! isStateBlob (candidate))
            return false;
        blob = std::move (candidate);
        return true;
    };

    if (accept (contents))
        return juce::Result::ok();

    juce::MemoryBlock decoded;
    if (extractVstPresetComponent (contents, decoded) && accept (decoded))
        return juce::Result::ok();

    // Base64 is plain text: JUCE's string functions would read past the end
    // of a damaged file's invalid UTF-8, so such a file goes no further.
    const auto* raw = static_cast<const char*> (contents.getData());
    if (! Utf8Text::isWellFormed (raw, contents.getSize())
        || std::memchr (raw, 0, contents.getSize()) != nullptr)
        return juce::Result::fail (name + ": not a Halvorine MBC state (expected a blob saved by a host or --save-state)");

    const auto text = contents.toString().trim();
    juce::MemoryOutputStream standard;
    // The size-prefixed form reaches fromBase64Encoding only after its size passed the check
    // against the file's length.
    if (statesSizeFitsTheFile (text, contents.getSize()) && decoded.fromBase64Encoding (text) && accept (decoded))
        return juce::Result::ok();
    // Base64 with no size prefix, decoded by JUCE's standard converter.
    if (juce::Base64::convertFromBase64 (standard, text) && accept (standard.getMemoryBlock()))
        return juce::Result::ok();

    return juce::Result::fail (name + ": not a Halvorine MBC state (expected a blob saved by a host or --save-state)");
}

namespace
{
// Turns --set text into a value in the parameter's own units. Booleans take on/off or true/false
// in any case, or 1/0. Other values must parse completely as a finite number, lie within the
// range, and be whole when the range's interval is 1 or more: "2.5" is refused there, "2.0"
// accepted.
juce::Result parsePlainValue (juce::RangedAudioParameter& parameter, const ParameterSetting& setting, float& plain)
{
    const auto where = "--set " + setting.id + "=" + setting.valueText + ": ";
    const auto text = setting.valueText.trim();
    const auto range = parameter.getNormalisableRange();

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true") || text == "1")
            return (plain = 1.0f), juce::Result::ok();
        if (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false") || text == "0")
            return (plain = 0.0f), juce::Result::ok();
        return juce::Result::fail (where + "expected 0 or 1 (or on/off)");
    }

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The end pointer must reach the end of the string, so "3dB" fails; "inf" and "nan" parse but
    // are refused by isfinite.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return juce::Result::fail (where + "\"" + setting.valueText + "\" is not a number");

    // The range is checked on the float that will be stored, not on the double.
    const auto single = (float) value;
    if (single < range.start || single > range.end)
        return juce::Result::fail (where + "outside " + juce::String (range.start) + " to " + juce::String (range.end));

    if (range.interval >= 1.0f && std::abs (value - std::round (value)) > 1.0e-9)
        return juce::Result::fail (where + "expected a whole number");

    plain = single;
    return juce::Result::ok();
}
} // namespace

// Stops at the first failure, leaving resolved partly filled. Relative paths are taken from the
// current working directory. Values keep their order: the sidechain switch first, then each --set
// as given.
juce::Result resolveSettings (juce::AudioProcessor& processor, const RenderSettings& settings, ProcessorSettings& resolved)
{
    if (settings.program.isNotEmpty())
        if (auto result = findProgram (processor, settings.program, resolved.program); result.failed())
            return result;

    if (settings.stateFile.isNotEmpty())
        if (auto result = readStateFile (juce::File::getCurrentWorkingDirectory().getChildFile (settings.stateFile),
                                         resolved.state);
            result.failed())
            return result;

    // A key turns the switch on; a --set may still turn it off.
    if (settings.sidechain.isNotEmpty())
    {
        resolved.key = juce::File::getCurrentWorkingDirectory().getChildFile (settings.sidechain);
        if (! resolved.key.existsAsFile())
            return juce::Result::fail ("--sidechain " + settings.sidechain + ": no such file");
        resolved.values.add ({ ParamID::useSidechain, 1.0f });
    }

    for (const auto& setting : settings.sets)
    {
        auto* parameter = findParameter (processor, setting.id);
        if (parameter == nullptr)
            return juce::Result::fail ("--set " + setting.id + "=" + setting.valueText
                                       + ": unknown parameter ID (see --list-parameters)");

        float plain = 0.0f;
        if (auto result = parsePlainValue (*parameter, setting, plain); result.failed())
            return result;
        // Stored in plain units; applySettings converts it to 0..1 through the parameter's range.
        resolved.values.add ({ setting.id, plain });
    }
    return juce::Result::ok();
}

// The state is loaded before the program is chosen, so a chosen program replaces what the state
// set. Values come last and in order, so a later --set of an ID wins. An ID that no longer matches
// is skipped.
void applySettings (juce::AudioProcessor& processor, const ProcessorSettings& settings)
{
    // An empty blob means no state file was given.
    if (settings.state.getSize() > 0)
        processor.setStateInformation (settings.state.getData(), (int) settings.state.getSize());

    // -1 means no program was given.
    if (settings.program >= 0)
        processor.setCurrentProgram (settings.program);

    for (const auto& value : settings.values)
        if (auto* parameter = findParameter (processor, value.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.plain));
}

// One line per program, with its index padded to two columns.
juce::String describePrograms (juce::AudioProcessor& processor)
{
    juce::String text;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << juce::String (i).paddedLeft (' ', 2) << "  " << processor.getProgramName (i) << "\n";
    return text;
}

// One line per ranged parameter: ID, plain range, the default converted from 0..1 to plain units,
// and the name cut to 64 characters.
juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String text;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto range = ranged->getNormalisableRange();
            const auto plainDefault = range.convertFrom0to1 (ranged->getDefaultValue());
            text << ranged->getParameterID().paddedRight (' ', 16) << "  "
                 << (juce::String (range.start) + " to " + juce::String (range.end)).paddedRight (' ', 18)
                 << "  default " << juce::String (plainDefault) << "  (" << ranged->getName (64) << ")\n";
        }
    return text;
}
