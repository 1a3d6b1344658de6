#include "config/credentials.h"

#include <nettle/blowfish.h>

#include "base/windows1250.h"

namespace marlo {

namespace {

// Built-in defaults, kept only enciphered with the built-in key: "SYSDBA" and "masterkey". The user
// name takes one block: with padding of at most 8 bytes a 6-character name cannot fill two.
constexpr std::string_view kDefaultUser = "9F8G2TW+D/U=";
constexpr std::string_view kDefaultPassword = "CsDGYPHQDsZsP0oDgDu39w==";

int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string Decode(std::string_view text, std::string_view fallback) {
    if (text.empty()) return DecryptCredential(fallback, kBuiltInCredentialKey);
    return DecryptCredential(text, kConfigurationCredentialKey);
}

}  // namespace

std::string DecodeDatabaseUser(std::string_view Text) { return Decode(Text, kDefaultUser); }

std::string DecodeDatabasePassword(std::string_view Text) { return Decode(Text, kDefaultPassword); }

// Hand-written rather than a library decoder: the stored texts rely on this exact stop rule (a
// library rejects such input or stops differently). Bytes that a stop before the last group
// leaves unproduced stay zero.
std::vector<unsigned char> Base64Decode(std::string_view Text) {
    if (Text.empty() || Text.size() % 4 != 0) return {};
    const size_t full = 3 * (Text.size() / 4);
    std::vector<unsigned char> result(full, 0);
    for (size_t group = 0; group < Text.size() / 4; ++group) {
        int digits[4];
        int stop = -1;
        for (int place = 0; place < 4; ++place) {
            digits[place] = Base64Digit(static_cast<unsigned char>(Text[group * 4 + place]));
            if (digits[place] < 0) {
                stop = place;
                break;
            }
        }
        unsigned char* out = result.data() + group * 3;
        switch (stop) {
        case -1:
            out[0] = static_cast<unsigned char>((digits[0] << 2) | (digits[1] >> 4));
            out[1] = static_cast<unsigned char>(((digits[1] & 0x0F) << 4) | (digits[2] >> 2));
            out[2] = static_cast<unsigned char>(((digits[2] & 0x03) << 6) | digits[3]);
            continue;
        case 3:
            out[0] = static_cast<unsigned char>((digits[0] << 2) | (digits[1] >> 4));
            out[1] = static_cast<unsigned char>(((digits[1] & 0x0F) << 4) | (digits[2] >> 2));
            result.resize(full - 1);
            return result;
        case 2:
            out[0] = static_cast<unsigned char>((digits[0] << 2) | (digits[1] >> 4));
            break;
        case 1:
            out[0] = static_cast<unsigned char>(digits[0] >> 4);
            break;
        default:
            out[0] = 0;
            break;
        }
        result.resize(full - 2);
        return result;
    }
    return result;
}

std::string DecryptCredential(std::string_view Base64Text, std::string_view KeyText) {
    std::vector<unsigned char> buffer = Base64Decode(Windows1250::FromUtf8(Base64Text));
    if (buffer.empty() || KeyText.empty()) return {};

    // The key schedule runs afresh for every call. Nettle's weak-key report is irrelevant for
    // deciphering stored texts, so its result is not looked at.
    blowfish_ctx context;
    blowfish_set_key(&context, KeyText.size(), reinterpret_cast<const uint8_t*>(KeyText.data()));
    const size_t whole = buffer.size() - buffer.size() % BLOWFISH_BLOCK_SIZE;
    if (whole > 0) blowfish_decrypt(&context, whole, buffer.data(), buffer.data());

    const unsigned char pad = buffer.back();
    if (pad >= 1 && pad <= 8 && pad <= buffer.size()) {
        bool padded = true;
        for (size_t i = buffer.size() - pad; i < buffer.size(); ++i) padded = padded && buffer[i] == pad;
        if (padded) buffer.resize(buffer.size() - pad);
    }
    return Windows1250::ToUtf8(std::string(buffer.begin(), buffer.end()));
}

}  // namespace marlo
