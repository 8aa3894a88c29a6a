// Screens a state's XML text before the framework's XML parser sees it. That
// parser expands entities declared in a document type declaration (without a
// bound: a few KB can keep it busy for minutes), recurses once per nesting
// level, and makes every attribute name a pooled identifier. The screen
// accepts only a plain subset of XML, read the way that parser reads it, so
// that what it counts is what the parser will do; anything else is refused.
// The plug-in's own states (and any hand edit that keeps to elements,
// attributes, text, comments and the five named character references) pass.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace StateTextScreen
{
struct Limits
{
    int maxDepth;      // elements open at once, the root included
    int maxElements;
    int maxAttributes; // in the whole document
};

// `text`: `size` bytes of valid UTF-8 (not necessarily zero-terminated). True
// when the text has no document type or other declaration, no zero byte, no
// entity reference other than the five named ones and character numbers,
// keeps within `limits`, and its root element closes within the text.
bool accepts (const char* text, int size, const Limits& limits);
} // namespace StateTextScreen
