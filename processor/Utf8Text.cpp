// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/Utf8Text.h"

namespace Utf8Text
{
// The lead byte sets how many continuation bytes follow, and lo/hi narrow only the first one. For
// example, E0 needs A0..BF, which refuses overlong three-byte forms; ED stops at 9F, which refuses
// surrogates; F0 from 90 and F4 up to 8F keep four-byte forms between U+10000 and U+10FFFF.
bool isWellFormed (const void* bytes, size_t size)
{
    const auto* s = static_cast<const unsigned char*> (bytes);
    size_t i = 0;
    while (i < size)
    {
        const unsigned c = s[i];
        size_t extra;
        unsigned lo = 0x80, hi = 0xbf; // allowed range of the first continuation byte

        if (c < 0x80)                    { ++i; continue; }
        else if (c >= 0xc2 && c <= 0xdf) extra = 1;
        else if (c == 0xe0)            { extra = 2; lo = 0xa0; }
        else if (c == 0xed)            { extra = 2; hi = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef) extra = 2;
        else if (c == 0xf0)            { extra = 3; lo = 0x90; }
        else if (c == 0xf4)            { extra = 3; hi = 0x8f; }
        else if (c >= 0xf1 && c <= 0xf3) extra = 3;
        else return false;

        // The check needs extra + 1 bytes from i. A two-byte lead in the last byte gives size - i
        // == 1 <= 1, so it is refused before anything past the end is read.
        if (size - i <= extra)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        // Continuation bytes after the first need only the 10xxxxxx pattern.
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace Utf8Text
