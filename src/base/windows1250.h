#pragma once

#include <string>
#include <string_view>

namespace marlo {

// The one codec between the program's UTF-8 text and the single-byte Windows-1250 text of the log,
// the settings file, config.xml and the Firebird connection.
class Windows1250 {
public:
    // UTF-8 to Windows-1250. A character the code page cannot hold, and every byte of malformed
    // UTF-8, becomes "?".
    static std::string FromUtf8(std::string_view utf8);
    // Windows-1250 to UTF-8. The five unassigned bytes map to U+FFFD.
    static std::string ToUtf8(std::string_view cp1250);
    // One code point to its Windows-1250 byte; false when the code page has no such character.
    static bool Encode(char32_t codePoint, unsigned char& byte);
    static char32_t Decode(unsigned char byte);
    // Upper case by the code page's rules: ASCII letters and the Polish and other Central European
    // letters (ą -> Ą, ł -> Ł, ó -> Ó, ś -> Ś ...); everything else unchanged.
    static unsigned char UpperByte(unsigned char byte);
};

}  // namespace marlo
