#pragma once
// How names are shown, one rule for the console and the window, so that two
// different names never look the same and no name can forge a line: a path
// in pieces, the text that is shown as it is, and escapes for what is not.
//
// Escaped are control characters; every character that draws nothing or
// changes how others are drawn (format characters, joiners, direction marks
// and overrides, variation selectors, tags, ...); every blank but U+0020; a
// U+0020 at the start or the end of a name, or beside another one; and what
// is not Unicode (a byte that is no UTF-8, an unpaired surrogate). Where a
// name can hold a backslash (POSIX), one that would read as the start of an
// escape is itself escaped.

#include <string>
#include <vector>

#include "os/path.h"

namespace quelm::os {

// Whether `c` is shown as its code point wherever it stands (from the
// Unicode character database: scripts/gen-unicode-shown).
bool shown_as_code_point(char32_t c);

struct ShownPiece {
    enum class Kind : unsigned char {
        Text,       // `text`: characters shown as they are, valid UTF-8, no separator
        Separator,  // `text`: the separator between two names
        Control,    // `value`: U+0000 to U+001F or U+007F
        CodePoint,  // `value`: a character shown as its code point (a surrogate too)
        Byte,       // `value`: a byte that is no UTF-8
        Backslash,  // a backslash in a name that would read as the start of an escape
    };
    Kind kind;
    std::string text;
    char32_t value = 0;
};

// `path` in pieces, in path order: the names' text with their escapes, and
// the separators between them.
std::vector<ShownPiece> shown_pieces(PathView path);

// An escape as the console writes it: \n, \r, \t, \x1b, \xff (a byte),
// \u{200B} (a code point), \\ (a backslash).
std::string escape_text(const ShownPiece& piece);

}  // namespace quelm::os
