#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlo {

// Key for the enciphered DATABASE_USER and DATABASE_PASSWORD texts of config.xml.
inline constexpr std::string_view kConfigurationCredentialKey = "4A7B9C21-6D3E-4F80-9B1C-2E5D7A8F3C60";
// Key for the built-in defaults used when config.xml holds no credentials.
inline constexpr std::string_view kBuiltInCredentialKey = "1E9F5B73-08A2-4C6D-B3E4-9F7A1C2D5E86";

// The plain user name of a DATABASE_USER text; an empty text gives the built-in default user name.
std::string DecodeDatabaseUser(std::string_view Text);
// The plain password of a DATABASE_PASSWORD text; an empty text gives the built-in default password.
std::string DecodeDatabasePassword(std::string_view Text);

// Base64 text of Blowfish-ECB enciphered bytes to the plain text (UTF-8). Never fails: malformed
// input gives an empty or meaningless result, which shows when the server refuses the login.
std::string DecryptCredential(std::string_view Base64Text, std::string_view KeyText);

// Base64 of single-byte text. Empty when the length is not a multiple of 4; the first character
// outside the alphabet ("=" included) ends the decoding (see the .cpp for what that yields).
std::vector<unsigned char> Base64Decode(std::string_view Text);

}  // namespace marlo
