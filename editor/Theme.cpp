// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Theme.h"

#include "MbcBinaryData.h"

#include <json/reader.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

namespace
{
struct ThemeState
{
    // base is the whole parsed document, override sections included; effective is what every
    // lookup reads.
    Json::Value base;
    juce::String overrideName;
    Json::Value effective;
};

ThemeState& state()
{
    // One state for the process, built on first use.
    static ThemeState s;
    return s;
}

const Json::Value& nullValue()
{
    // Lookups that find nothing return this null value, which lives for the program, so the
    // returned reference stays valid.
    static const Json::Value v;
    return v;
}

Json::Value merge (const Json::Value& base, const Json::Value& over)
{
    Json::Value result (Json::objectValue);
    // Walks base's keys only, so a key present only in over is dropped; objects on both sides
    // merge key by key, otherwise over's value replaces base's.
    for (auto it = base.begin(); it != base.end(); ++it)
    {
        const auto key = it.name();
        if (over.isMember (key))
        {
            const auto& o = over[key];
            result[key] = (it->isObject() && o.isObject()) ? merge (*it, o) : o;
        }
        else
        {
            result[key] = *it;
        }
    }
    return result;
}

void rebuild()
{
    auto& s = state();
    const auto name = s.overrideName.toStdString();
    // The override sections sit inside base itself; an empty name, or one that is absent or not an
    // object, leaves effective equal to base.
    if (s.base.isObject() && ! name.empty() && s.base.isMember (name) && s.base[name].isObject())
        s.effective = merge (s.base, s.base[name]);
    else
        s.effective = s.base;
}

// Member lookup that never inserts and never asserts on a non-object.
const Json::Value& member (const Json::Value& v, const char* key)
{
    if (! v.isObject())
        return nullValue();
    if (const auto* found = v.find (key, key + std::strlen (key)))
        return *found;
    return nullValue();
}

const Json::Value& element (const Json::Value& v, int index)
{
    // A non-array or an index out of range reads the null value, which the conversions below turn
    // into 0 or opaque black.
    if (! v.isArray() || index < 0 || index >= (int) v.size())
        return nullValue();
    return v[(Json::ArrayIndex) index];
}

// Values a float cannot hold read 0 (the conversion would be undefined).
float finiteOrZero (double x)
{
    return std::isfinite (x) && std::abs (x) <= (double) std::numeric_limits<float>::max() ? (float) x : 0.0f;
}

int hexDigit (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (int) (c - 'A' + 10);
    return -1;
}
} // namespace

namespace Theme
{
void reloadFrom (const juce::String& document)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader (builder.newCharReader());
    const auto text = document.toStdString();
    Json::Value parsed;
    std::string errors;
    // On a parse error the previous theme stays, since state is written only after success, and
    // the caller gets the reader's messages in the exception.
    if (! reader->parse (text.data(), text.data() + text.size(), &parsed, &errors))
    {
        std::fprintf (stderr, "Error from reader: %s", errors.c_str());
        throw std::runtime_error (errors);
    }
    auto& s = state();
    s.base = std::move (parsed);
    // The override choice is cleared, so selectOverrides with the earlier name rebuilds rather
    // than returning false.
    s.overrideName.clear();
    rebuild();
}

void reload()
{
    reloadFrom (juce::String::fromUTF8 (MbcBinary::theme_json, MbcBinary::theme_jsonSize));
}

juce::String overrideNameFor (float width, float height)
{
    // Both cutoffs are read from the current effective theme, so an active override section can
    // change them.
    const bool narrow = width < number ("narrow_cutoff");
    const bool isShort = height < number ("short_cutoff");
    // Narrow and short are tested before large, so a window under either cutoff never gets the
    // large overrides.
    if (narrow && isShort) return "narrow_short_overrides";
    if (narrow) return "narrow_overrides";
    if (isShort) return "short_overrides";
    // Large windows get larger text and controls, rather than the default ones
    // lost in the space.
    const auto& large = raw ("large_cutoff");
    // large_cutoff must be a [width, height] pair and the window must reach both; a width cutoff
    // of zero or below turns large off.
    if (large.isArray() && large.size() == 2 && width >= toNumber (large[0]) && height >= toNumber (large[1])
        && toNumber (large[0]) > 0.0f)
        return "large_overrides";
    return {};
}

bool selectOverrides (const juce::String& name)
{
    auto& s = state();
    // Returns false, with no rebuild, when the name is already selected.
    if (name == s.overrideName)
        return false;
    s.overrideName = name;
    rebuild();
    return true;
}

juce::String currentOverrides() { return state().overrideName; }

const Json::Value& raw (const char* key) { return member (state().effective, key); }
const Json::Value& raw (const char* key, const char* subKey) { return member (raw (key), subKey); }

float number (const char* key) { return toNumber (raw (key)); }
float number (const char* key, const char* subKey) { return toNumber (raw (key, subKey)); }
juce::Colour colour (const char* key) { return toColour (raw (key)); }
juce::Colour colour (const char* key, const char* subKey) { return toColour (raw (key, subKey)); }
juce::Font font (const char* key) { return toFont (raw (key)); }
juce::Font font (const char* key, const char* subKey) { return toFont (raw (key, subKey)); }

juce::Colour bandColour (int band, const char* key)
{
    // band_colors is an array of objects; a band index outside it, or a missing key, reads opaque
    // black.
    return toColour (member (element (raw ("band_colors"), band), key));
}

float toNumber (const Json::Value& v)
{
    return v.isNumeric() ? finiteOrZero (v.asDouble()) : 0.0f;
}

juce::Colour toColour (const Json::Value& v)
{
    if (v.isString())
    {
        juce::uint32 argb = 0;
        // Each hex digit shifts in four bits and anything else is skipped, so "#ff112233" reads as
        // 0xff112233.
        for (auto c : juce::String::fromUTF8 (v.asCString()))
            if (const int d = hexDigit (c); d >= 0)
                argb = argb * 16 + (juce::uint32) d;
        return juce::Colour (argb);
    }

    // [hue deg, saturation %, brightness %, optional alpha %]; anything that is
    // not an array (absent included) reads as opaque black.
    const float h = toNumber (element (v, 0)) / 360.0f;
    const float sat = toNumber (element (v, 1)) / 100.0f;
    const float bri = toNumber (element (v, 2)) / 100.0f;
    juce::uint8 alpha = 255;
    if (v.isArray() && v.size() >= 4)
    {
        // a as a float, the product in double: [224, 0, 53, 30] gives 77.
        const float a = toNumber (v[3]) / 100.0f;
        // A percentage at or below 0 gives transparent, at or above 100 opaque.
        alpha = a <= 0.0f ? 0 : a >= 1.0f ? 255 : (juce::uint8) std::nearbyint ((double) a * 255.0);
    }
    // Subtracting the floor wraps the hue into one turn: 450 degrees gives 0.25, and -90 gives
    // 0.75.
    return juce::Colour (h - std::floor (h), sat, bri, alpha);
}

juce::Font toFont (const Json::Value& v)
{
    const auto& nameValue = element (v, 0);
    const auto name = nameValue.isString() ? juce::String::fromUTF8 (nameValue.asCString()) : juce::String();
    // A missing or non-numeric height reads 0 and is raised to 0.1.
    const float height = juce::jlimit (0.1f, 10000.0f, toNumber (element (v, 1)));
    // Only the first space splits: "Sans Bold" gives typeface "Sans" with style "Bold", and "A B
    // C" gives "A" with style "B C".
    const int space = name.indexOfChar (' ');
    // A name without a space gets no style.
    if (space < 0)
        return juce::Font (name, juce::String(), height);
    return juce::Font (name.substring (0, space), name.substring (space + 1), height);
}
} // namespace Theme
