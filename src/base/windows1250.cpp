#include "base/windows1250.h"

#include "base/text_utils.h"

#include <array>

namespace marlo {
namespace {

// Code points of bytes 0x80..0xFF; 0 marks the five bytes the code page leaves unassigned.
// A table rather than iconv: the rules for unmappable and malformed input ("?" per character) must
// not depend on the C library's transliteration or the process's locale.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

}  // namespace

char32_t Windows1250::Decode(unsigned char byte) {
    if (byte < 0x80) return byte;
    char16_t cp = kHighHalf[byte - 0x80];
    return cp == 0 ? 0xFFFD : cp;
}

bool Windows1250::Encode(char32_t codePoint, unsigned char& byte) {
    if (codePoint < 0x80) {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    for (size_t i = 0; i < kHighHalf.size(); ++i) {
        if (kHighHalf[i] != 0 && kHighHalf[i] == codePoint) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string Windows1250::FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!NextUtf8CodePoint(utf8, pos, cp)) {
            out.push_back('?');
            continue;
        }
        unsigned char byte = 0;
        out.push_back(Encode(cp, byte) ? static_cast<char>(byte) : '?');
    }
    return out;
}

std::string Windows1250::ToUtf8(std::string_view cp1250) {
    std::string out;
    out.reserve(cp1250.size() + cp1250.size() / 4);
    for (char c : cp1250) AppendUtf8(out, Decode(static_cast<unsigned char>(c)));
    return out;
}

unsigned char Windows1250::UpperByte(unsigned char b) {
    if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
    switch (b) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // ś
        case 0x9D: return 0x8D;  // ť
        case 0x9E: return 0x8E;  // ž
        case 0x9F: return 0x8F;  // ź
        case 0xB3: return 0xA3;  // ł
        case 0xB9: return 0xA5;  // ą
        case 0xBA: return 0xAA;  // ş
        case 0xBE: return 0xBC;  // ľ
        case 0xBF: return 0xAF;  // ż
        default: break;
    }
    // à..þ to À..Þ, except ÷ (0xF7), which has no upper case.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);
    return b;
}

}  // namespace marlo
