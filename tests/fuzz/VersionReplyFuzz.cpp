// libFuzzer target: the version service's reply body, through the same reply
// parser and reader the processor uses. Whatever the body, the offered
// version text is plain: printable, trimmed and short.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/JsonReply.h"
#include "about/VersionCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto response = JsonReply::parse (data, size);
    const auto text = VersionCheck::latestVersionFrom (response);

    bool plain = text.length() <= VersionCheck::maxVersionTextLength && text == text.trim()
                 && text == VersionCheck::plainText (text);
    for (auto c : text)
        plain = plain && c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0) && c != 0x2028 && c != 0x2029
                && ! (c >= 0x202a && c <= 0x202e) && ! (c >= 0x2066 && c <= 0x2069);
    if (! plain)
    {
        std::fprintf (stderr, "version reply fuzz: offered text is not plain: %s\n", text.toRawUTF8());
        std::abort();
    }
    if (text.isNotEmpty() && ! response.json.isObject())
    {
        std::fprintf (stderr, "version reply fuzz: a version offered by a reply that is no object\n");
        std::abort();
    }
    return 0;
}
