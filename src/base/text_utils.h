#pragma once

#include <string>
#include <string_view>

namespace marlo {

// Reads one code point of UTF-8 at pos and advances pos. On malformed input advances by one byte
// and returns false.
bool NextUtf8CodePoint(std::string_view text, size_t& pos, char32_t& codePoint);
void AppendUtf8(std::string& out, char32_t codePoint);

// Number of characters (code points) of UTF-8 text; a malformed byte counts as one character.
size_t Utf8Length(std::string_view text);
// The first maxChars characters of UTF-8 text, never cutting a character in two.
std::string Utf8Left(std::string_view text, size_t maxChars);

// Upper case by the Windows-1250 rules, on UTF-8 text: letters the code page holds are upper-cased
// (Polish letters included), every other character is kept as it is.
std::string UpperCase1250(std::string_view utf8);
// ASCII-only case folding, for names and keywords that are plain ASCII by definition.
std::string UpperAscii(std::string_view text);
// Case-insensitive comparison by the Windows-1250 rules (used for names such as settings sections).
bool EqualsIgnoreCase1250(std::string_view a, std::string_view b);

// Blanks (and other control characters up to and including the space) removed at both ends, as the
// application's own trim does.
std::string Trim(std::string_view text);

}  // namespace marlo
