/*
 * Derives the file names of a configuration's databases from a kind, an extension index and a
 * company number, and turns a configuration name into the name of its backup subfolder. Both
 * functions depend only on their arguments.
 */
#include "config/database_names.h"

#include <cstdio>
#include <filesystem>

#include "base/text_utils.h"

namespace marlo {

std::string DatabaseFileName(int Kind, int ExtensionIndex, int CompanyNumber) {
    // Any index other than kGdbExtension gives "fdb".
    const char* extension = ExtensionIndex == kGdbExtension ? "gdb" : "fdb";
    char buffer[64];
    switch (Kind) {
    case kGlobalDatabase:
        std::snprintf(buffer, sizeof buffer, "Marlo3000.%s", extension);
        break;
    case kCompanyDatabase:
        // The precision pads to at least five digits: 12 gives "F00012.fdb", 123456 gives
        // "F123456.fdb" and -7 gives "F-00007.fdb"; any int fits the 64-byte buffer.
        std::snprintf(buffer, sizeof buffer, "F%.05d.%s", CompanyNumber, extension);
        break;
    case kAttachmentsDatabase:
        std::snprintf(buffer, sizeof buffer, "Z%.05d.%s", CompanyNumber, extension);
        break;
    default:
        return std::string();
    }
    return buffer;
}

std::string ConfigurationFolderName(const std::string& ConfigurationName) {
    const std::string upper = UpperCase1250(Trim(ConfigurationName));
    std::string result;
    size_t pos = 0;
    char32_t cp = 0;
    // Character by character: a Polish letter is one character of the name, not its UTF-8 bytes.
    while (pos < upper.size()) {
        // An undecodable sequence counts as one character that is not plain, so it becomes a
        // single "_".
        if (!NextUtf8CodePoint(upper, pos, cp)) cp = 0xFFFD;
        // Only ASCII letters and digits are kept; Polish letters such as "Ó" fall outside these
        // ranges.
        const bool plain = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9');
        result.push_back(plain ? static_cast<char>(cp) : '_');
    }
    result.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
    return result;
}

}  // namespace marlo
