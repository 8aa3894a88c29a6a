// Well-formed UTF-8 (RFC 3629) for bytes that come from outside: no stray or
// missing continuation bytes, overlong forms, surrogates or code points above
// U+10FFFF. JUCE's own check lets overlong forms through, and its strings then
// size a copy by each character's shortest form while copying the bytes as
// they are: a heap overflow as soon as such text is cut into a substring.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace Utf8Text
{
// A zero byte is an ordinary character here; callers that stop at one check for it.
bool isWellFormed (const void* bytes, size_t size);
} // namespace Utf8Text
