#include "config/credentials.h"

#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <nettle/blowfish.h>

#include "base/windows1250.h"

namespace marlo {
namespace {

using namespace std::string_literals;

std::string Base64(const std::string& bytes) {
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return text;
}

// Enciphers whole 8-byte blocks the way the application stores credentials.
std::string Encipher(const std::string& blocks, std::string_view key) {
    EXPECT_EQ(blocks.size() % 8, 0u);
    blowfish_ctx context;
    blowfish_set_key(&context, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    std::string out(blocks.size(), '\0');
    blowfish_encrypt(&context, blocks.size(), reinterpret_cast<uint8_t*>(out.data()),
                     reinterpret_cast<const uint8_t*>(blocks.data()));
    return out;
}

std::string Padded(const std::string& bytes) {
    const size_t pad = 8 - bytes.size() % 8;
    return bytes + std::string(pad, static_cast<char>(pad));
}

std::string AsText(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CredentialsTest, BlowfishReferenceVector) {
    const std::string zeroKey(8, '\0');
    const std::string expected = "\x4E\xF9\x97\x45\x61\x98\xDD\x78"s;
    ASSERT_EQ(Encipher(std::string(8, '\0'), zeroKey), expected);
    // Deciphering it gives the zero block back; a last byte of 0 is no padding.
    EXPECT_EQ(DecryptCredential(Base64(expected), zeroKey), std::string(8, '\0'));
}

TEST(CredentialsTest, ConfigurationTextsDecodeToPlainText) {
    for (const std::string plain : {"MARLO", "Użytkownik Łódź", "12345678", "x", "hasło&<\"'>!2024"}) {
        SCOPED_TRACE(plain);
        const std::string stored = Base64(Encipher(Padded(Windows1250::FromUtf8(plain)), kConfigurationCredentialKey));
        EXPECT_EQ(DecodeDatabaseUser(stored), plain);
        EXPECT_EQ(DecodeDatabasePassword(stored), plain);
        EXPECT_NE(DecryptCredential(stored, kBuiltInCredentialKey), plain);
    }
}

TEST(CredentialsTest, EmptyFieldsFallBackToBuiltInDefaults) {
    EXPECT_EQ(DecodeDatabaseUser(""), "SYSDBA");
    EXPECT_EQ(DecodeDatabasePassword(""), "masterkey");
    // Absent user with a stored password: the default user goes with the file's password.
    const std::string password = Base64(Encipher(Padded("tajne"), kConfigurationCredentialKey));
    EXPECT_EQ(DecodeDatabaseUser(""), "SYSDBA");
    EXPECT_EQ(DecodeDatabasePassword(password), "tajne");
}

TEST(CredentialsTest, PaddingRule) {
    struct Case {
        std::string deciphered;  // whole blocks, enciphered for the stored text
        std::string tail;        // bytes after the last whole block, stored as they are
        std::string expected;
    } cases[] = {
        {"ABCDE\x03\x03\x03", "", "ABCDE"},
        {"ABCDE\x01\x02\x03", "", "ABCDE\x01\x02\x03"},
        {"ABCDEFG\x09", "", "ABCDEFG\x09"},
        {"ABCDEFG\x00"s, "", "ABCDEFG\x00"s},
        {"ABCDEFGH" + std::string(8, '\x08'), "", "ABCDEFGH"},
        {"ABCDEFG\x01", "", "ABCDEFG"},
        {"\x08\x08\x08\x08\x08\x08\x08\x08", "", ""},
        // Buffers shorter than a block are not deciphered; the padding rule still applies.
        {"", "AB\x01", "AB"},
        {"", "\x01", ""},
        {"", "A", "A"},
        {"ABCDEFGH", "xy\x01", "ABCDEFGHxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.deciphered + c.tail));
        const std::string stored = Base64(Encipher(c.deciphered, kConfigurationCredentialKey) + c.tail);
        EXPECT_EQ(DecryptCredential(stored, kConfigurationCredentialKey), Windows1250::ToUtf8(c.expected));
    }
}

TEST(CredentialsTest, Base64StopRule) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"QUJ", ""},
        {"QUJDQ", ""},
        {"QUJD", "ABC"},
        {"QUJDQUJD", "ABCABC"},
        {"QUI=", "AB"},            // stop at the fourth place
        {"QQ==", "A"},             // third
        {"Q===", "\x01"},          // second: the top two bits of the first digit
        {"====", "\x00"s},         // first
        {"QUI=QUJD", "AB\0\0\0"s}, // a stop before the last group keeps the table's length
        {"QUJD=UJD", "ABC\0"s},
        {"QUJDQ\nJD", "ABC\x01"},
        {"QUJD QUI", "ABC\0"s},
        {"QUJD-_-_", "ABC\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(AsText(Base64Decode(c.text)), c.bytes);
    }
}

TEST(CredentialsTest, MalformedTextsGiveEmptyOrUnchangedResults) {
    const std::string stored = Base64(Encipher(Padded("MARLO"), kConfigurationCredentialKey));
    EXPECT_EQ(DecodeDatabaseUser(stored.substr(0, stored.size() - 1)), "");
    EXPECT_EQ(DecodeDatabaseUser(std::string(52, 'A').substr(0, 50)), "");
    EXPECT_EQ(DecryptCredential(stored, ""), "");
}

}  // namespace
}  // namespace marlo
