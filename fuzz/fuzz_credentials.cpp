// The Base64 decoder and the credential decoder of config.xml on any bytes. Every input goes
// through all of them:
//   - Base64Decode of the bytes: an empty result unless the length is a whole number of groups;
//     otherwise the length from the table less at most two, and for text wholly in the alphabet
//     exactly the bytes whose encoding is that text;
//   - Base64Decode of the bytes' own encoding gives the bytes back;
//   - the bytes as a stored text (Windows-1250, enciphered with padding, Base64) decode to their
//     UTF-8 text, both as a user name and as a password;
//   - the bytes as a stored text, and as a key, decode without fault.
// Reading past the input is left to AddressSanitizer: the input sits in a buffer of its exact size.

#include "config/credentials.h"

#include "base/windows1250.h"
#include "fuzz_check.h"

#include <nettle/base64.h>
#include <nettle/blowfish.h>

#include <string>
#include <vector>

namespace {

std::string Base64(std::string_view bytes) {
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return text;
}

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string StoredCredential(std::string_view cp1250, std::string_view key) {
    const size_t pad = 8 - cp1250.size() % 8;
    std::string blocks(cp1250);
    blocks.append(pad, static_cast<char>(pad));
    blowfish_ctx context;
    blowfish_set_key(&context, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    std::string enciphered(blocks.size(), '\0');
    blowfish_encrypt(&context, blocks.size(), reinterpret_cast<uint8_t*>(enciphered.data()),
                     reinterpret_cast<const uint8_t*>(blocks.data()));
    return Base64(enciphered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::vector<unsigned char> decoded = marlo::Base64Decode(bytes);
    if (size == 0 || size % 4 != 0) {
        FUZZ_CHECK(decoded.empty(), "only whole groups decode");
    } else {
        const size_t full = size / 4 * 3;
        FUZZ_CHECK(decoded.size() <= full && decoded.size() + 2 >= full, "the length comes from the table");
        bool allInAlphabet = true;
        for (char c : bytes) allInAlphabet = allInAlphabet && InAlphabet(c);
        if (allInAlphabet) {
            FUZZ_CHECK(decoded.size() == full, "text in the alphabet decodes whole");
            FUZZ_CHECK(Base64(std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size())) == bytes,
                       "text in the alphabet is the encoding of what it decodes to");
        }
    }

    const std::vector<unsigned char> roundTrip = marlo::Base64Decode(Base64(bytes));
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(roundTrip.data()), roundTrip.size()) == bytes,
               "the encoding of bytes decodes to the bytes");

    const std::string stored = StoredCredential(bytes, marlo::kConfigurationCredentialKey);
    const std::string plain = marlo::Windows1250::ToUtf8(bytes);
    FUZZ_CHECK(marlo::DecodeDatabaseUser(stored) == plain, "a stored user name decodes to its text");
    FUZZ_CHECK(marlo::DecodeDatabasePassword(stored) == plain, "a stored password decodes to its text");

    marlo::DecodeDatabaseUser(bytes);
    marlo::DecodeDatabasePassword(bytes);
    // Any key the caller hands over, short or long.
    marlo::DecryptCredential(stored, bytes.substr(0, 80));
    marlo::DecryptCredential(bytes, bytes.substr(0, 80));
    return 0;
}
