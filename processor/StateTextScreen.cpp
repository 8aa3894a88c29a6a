// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/StateTextScreen.h"

#include <cstring>
#include <initializer_list>

namespace StateTextScreen
{
namespace
{
// Works on bytes: every character that matters here is ASCII, and the bytes of
// a multi-byte UTF-8 sequence are all 0x80 or above.
class Reader
{
public:
    Reader (const char* t, int n) : text (t), size (n) {}

    bool atEnd() const { return pos >= size; }
    char peek (int ahead = 0) const { return pos + ahead < size ? text[pos + ahead] : 0; }
    bool startsWith (const char* s) const
    {
        const auto n = (int) std::strlen (s);
        return size - pos >= n && std::memcmp (text + pos, s, (size_t) n) == 0;
    }
    void skip (int n) { pos += n; }

    // Moves past the next `end`; false when there is none.
    bool skipPast (const char* end)
    {
        const auto n = (int) std::strlen (end);
        for (; size - pos >= n; ++pos)
            if (std::memcmp (text + pos, end, (size_t) n) == 0)
                return (pos += n), true;
        return false;
    }

    void skipSpace()
    {
        while (! atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos;
    }

    // After a processing instruction: true when the next thing past white
    // space (as the parser counts it), comments and further instructions is
    // a '<'. Looks ahead without moving.
    bool tagFollowsInstruction() const
    {
        auto ahead = *this;
        for (;;)
        {
            while (! ahead.atEnd() && (ahead.peek() == ' ' || (ahead.peek() >= 9 && ahead.peek() <= 13)))
                ++ahead.pos;
            if (ahead.startsWith ("<!--"))
            {
                ahead.skip (4);
                if (! ahead.skipPast ("-->"))
                    return false;
            }
            else if (ahead.startsWith ("<?"))
            {
                ahead.skip (2);
                if (! ahead.skipPast ("?>"))
                    return false;
            }
            else
                return ahead.peek() == '<';
        }
    }

    // An XML name in ASCII; the parser also takes non-ASCII letters, which no
    // state of ours has, so refusing them only refuses more.
    bool name()
    {
        const auto start = pos;
        while (! atEnd() && isNameChar (peek()))
            ++pos;
        return pos > start;
    }

    // "&amp;" and its kin, or a character number, up to the ';'. The parser
    // takes any other name up to the next ';' anywhere ahead, and parses an
    // unknown name that starts with '<' as elements.
    bool reference()
    {
        ++pos; // '&'
        for (auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWithIgnoringCase (named))
                return (pos += (int) std::strlen (named)), true;

        if (peek() != '#')
            return false;
        ++pos;
        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            ++pos;
        long code = 0;
        int digits = 0;
        for (; ! atEnd() && peek() != ';'; ++pos, ++digits)
        {
            const auto d = digitValue (peek(), hex);
            if (d < 0 || digits >= 7)
                return false;
            code = code * (hex ? 16 : 10) + d;
        }
        if (atEnd() || digits == 0)
            return false;
        ++pos; // ';'
        return code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

private:
    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.'
               || c == '-';
    }

    static int digitValue (char c, bool hex)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool startsWithIgnoringCase (const char* s) const
    {
        const auto n = (int) std::strlen (s);
        if (size - pos < n)
            return false;
        for (int i = 0; i < n; ++i)
            if ((text[pos + i] | 0x20) != s[i] && text[pos + i] != s[i])
                return false;
        return true;
    }

    const char* text;
    int size;
    int pos = 0;
};
} // namespace

bool accepts (const char* text, int size, const Limits& limits)
{
    Reader in (text, size);
    int depth = 0, elements = 0, attributes = 0;

    while (! in.atEnd())
    {
        const auto c = in.peek();
        if (c == 0)
            return false;
        if (c == '&')
        {
            if (! in.reference())
                return false;
            continue;
        }
        if (c != '<')
        {
            in.skip (1);
            continue;
        }

        if (in.startsWith ("<!--"))
        {
            in.skip (4);
            if (! in.skipPast ("-->"))
                return false;
            continue;
        }
        if (in.startsWith ("<?"))
        {
            in.skip (2);
            if (! in.skipPast ("?>"))
                return false;
            // Inside an element the parser skips an instruction while looking
            // for the next tag; text after it makes the parser roll back to the
            // instruction, read no text and skip it again, for ever.
            if (depth > 0 && ! in.tagFollowsInstruction())
                return false;
            continue;
        }
        if (in.startsWith ("<![CDATA[") && depth > 0)
        {
            in.skip (9);
            if (! in.skipPast ("]]>"))
                return false;
            continue;
        }
        if (in.peek (1) == '!')
            return false; // <!DOCTYPE, <!ENTITY and the like: states never declare anything

        if (in.peek (1) == '/')
        {
            in.skip (2);
            if (depth == 0 || ! in.name())
                return false;
            in.skipSpace();
            if (in.peek() != '>')
                return false;
            in.skip (1);
            if (--depth == 0)
                return true; // the parser reads nothing after the root
            continue;
        }

        // A start tag: name, then attributes name="value" or name='value'.
        in.skip (1);
        if (! in.name() || ++elements > limits.maxElements)
            return false;
        for (;;)
        {
            in.skipSpace();
            if (in.startsWith ("/>"))
            {
                in.skip (2);
                if (depth == 0)
                    return true;
                break;
            }
            if (in.peek() == '>')
            {
                in.skip (1);
                if (++depth > limits.maxDepth)
                    return false;
                break;
            }
            if (! in.name())
                return false;
            in.skipSpace();
            if (in.peek() != '=')
                return false;
            in.skip (1);
            in.skipSpace();
            const auto quote = in.peek();
            if (quote != '"' && quote != '\'')
                return false;
            in.skip (1);
            while (in.peek() != quote)
            {
                if (in.atEnd() || in.peek() == 0 || in.peek() == '<')
                    return false;
                if (in.peek() == '&')
                {
                    if (! in.reference())
                        return false;
                }
                else
                    in.skip (1);
            }
            in.skip (1);
            if (++attributes > limits.maxAttributes)
                return false;
        }
    }
    return false; // the root never closed
}
} // namespace StateTextScreen
