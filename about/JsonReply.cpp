// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/JsonReply.h"
#include "processor/Utf8Text.h"

#include <algorithm>

namespace
{
    // Calls visit (i) for each byte outside string literals (a string's
    // opening quote included, its contents and closing quote not) until
    // visit returns true; true if it did.
    template <typename Visit>
    bool findOutsideStrings (const char* text, size_t size, Visit&& visit)
    {
        bool inString = false;
        for (size_t i = 0; i < size; ++i)
        {
            if (inString)
            {
                if (text[i] == '\\')
                    ++i;
                else if (text[i] == '"')
                    inString = false;
                continue;
            }
            inString = text[i] == '"';
            if (visit (i))
                return true;
        }
        return false;
    }

    // True when a number outside strings has a run of digits longer than
    // JUCE reads safely: its parser accumulates digits in a 64-bit integer
    // (an exponent in an int) with no overflow check, which is undefined
    // behaviour past 18 and 9 digits. Strings are only text to the parser;
    // whoever turns one into a number checks it there.
    bool hasOverlongNumber (const char* text, size_t size)
    {
        size_t run = 0;
        bool exponent = false;
        return findOutsideStrings (text, size, [&] (size_t i) {
            const char c = text[i];
            if (c < '0' || c > '9')
            {
                run = 0;
                return false;
            }
            if (run == 0) // an exponent's digits follow "e", "e+" or "e-" after a digit
            {
                size_t k = i;
                if (k > 0 && (text[k - 1] == '+' || text[k - 1] == '-'))
                    --k;
                exponent = k >= 2 && (text[k - 1] == 'e' || text[k - 1] == 'E')
                           && ((text[k - 2] >= '0' && text[k - 2] <= '9') || text[k - 2] == '.');
            }
            return ++run > (exponent ? JsonReply::maxExponentDigits : JsonReply::maxDigits);
        });
    }

    // True when a minus sign outside strings is not followed by a digit.
    // JUCE's parser reads whatever follows a minus (after spaces) as the
    // number's first digit, a quote included, and then the digits of what
    // was meant as a string: past the run check above. Not JSON anyway.
    bool hasMinusWithoutDigit (const char* text, size_t size)
    {
        return findOutsideStrings (text, size, [&] (size_t i) {
            if (text[i] != '-')
                return false;
            size_t k = i + 1;
            while (k < size && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[k]))
                ++k;
            return k == size || text[k] < '0' || text[k] > '9';
        });
    }

    // Deepest bracket nesting outside string literals (stops counting past the limit).
    int nestingDepth (const char* text, size_t size)
    {
        int depth = 0, deepest = 0;
        findOutsideStrings (text, size, [&] (size_t i) {
            if (text[i] == '[' || text[i] == '{')
                deepest = juce::jmax (deepest, ++depth);
            else if (text[i] == ']' || text[i] == '}')
                depth = juce::jmax (0, depth - 1);
            return deepest > JsonReply::maxJsonNesting;
        });
        return deepest;
    }
}

PostResponse JsonReply::parse (const void* data, size_t size)
{
    PostResponse response;
    auto* bytes = static_cast<const char*> (data);

    if (size == 0)
        return response;

    if (std::memchr (bytes, 0, size) != nullptr
        || ! Utf8Text::isWellFormed (bytes, size))
    {
        response.error = "Reply is not valid UTF-8 text";
        return response;
    }

    response.text = juce::String::fromUTF8 (bytes, (int) size);

    if (nestingDepth (bytes, size) > maxJsonNesting)
    {
        response.error = "Reply is nested too deeply";
        return response;
    }

    if (hasMinusWithoutDigit (bytes, size))
    {
        response.error = "Reply has a minus sign without a number";
        return response;
    }

    if (hasOverlongNumber (bytes, size))
    {
        response.error = "Reply has a number too long to read";
        return response;
    }

    auto result = juce::JSON::parse (response.text, response.json);

    if (result.failed())
    {
        response.error = result.getErrorMessage();
        response.json = juce::var();
    }

    return response;
}
