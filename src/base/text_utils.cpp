/*
 * Decodes and encodes UTF-8 and builds the length, prefix, case-folding and trimming helpers on
 * top of that. NextUtf8CodePoint is the one reader: every other function walks text through it, so
 * each malformed byte is counted, kept or skipped on its own, one byte at a time. UpperCase1250
 * sends each code point through the Windows-1250 codec and back.
 */
#include "base/text_utils.h"

#include "base/windows1250.h"

namespace marlo {

bool NextUtf8CodePoint(std::string_view text, size_t& pos, char32_t& codePoint) {
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        codePoint = lead;
        ++pos;
        return true;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; minimum = 0x10000; }
    else { ++pos; return false; }
    // The extra continuation bytes sit at pos+1..pos+extra, so they all exist only when pos+extra
    // < size; a lone 0xC3 as the last byte gives 0+1 >= 1 and is rejected.
    if (pos + extra >= text.size()) { ++pos; return false; }
    for (int i = 1; i <= extra; ++i) {
        unsigned char cont = byteAt(pos + i);
        // Only the lead byte is consumed, so the byte that broke the sequence is read again as a
        // character of its own.
        if ((cont & 0xC0) != 0x80) { ++pos; return false; }
        cp = (cp << 6) | (cont & 0x3F);
    }
    // Rejects overlong forms (C0 80 builds 0, below the minimum 0x80), values past U+10FFFF and
    // surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return false; }
    pos += extra + 1;
    codePoint = cp;
    return true;
}

// Picks the shortest form by range; for example U+0105 gives 0xC4 (0xC0 | 4) and then 0x85 (0x80 |
// 5).
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

size_t Utf8Length(std::string_view text) {
    size_t count = 0;
    size_t pos = 0;
    char32_t cp = 0;
    while (pos < text.size()) {
        // The result is ignored because a malformed byte still moves pos by one, so it counts as
        // one character and the loop always ends.
        NextUtf8CodePoint(text, pos, cp);
        ++count;
    }
    return count;
}

std::string Utf8Left(std::string_view text, size_t maxChars) {
    size_t pos = 0;
    char32_t cp = 0;
    // pos only ever stops after a whole code point or after one malformed byte, so the cut never
    // falls inside a valid character.
    for (size_t n = 0; n < maxChars && pos < text.size(); ++n) NextUtf8CodePoint(text, pos, cp);
    return std::string(text.substr(0, pos));
}

std::string UpperCase1250(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t start = pos;
        char32_t cp = 0;
        unsigned char byte = 0;
        // For example "ł" (U+0142) encodes to 0xB3, which upper-cases to 0xA3 and decodes to "Ł";
        // characters the code page lacks, and malformed bytes, are copied as they were.
        if (NextUtf8CodePoint(utf8, pos, cp) && Windows1250::Encode(cp, byte)) {
            AppendUtf8(out, Windows1250::Decode(Windows1250::UpperByte(byte)));
        } else {
            out.append(utf8.substr(start, pos - start));
        }
    }
    return out;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }
    return out;
}

bool EqualsIgnoreCase1250(std::string_view a, std::string_view b) {
    return UpperCase1250(a) == UpperCase1250(b);
}

std::string Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace marlo
