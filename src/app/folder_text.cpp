/*
 * Adds a trailing separator to folder texts, either by this machine's rule or by the rule for a
 * database path, and applies one of these rules when a folder edit is left.
 */
#include "app/folder_text.h"

#include <filesystem>

#include "base/text_utils.h"

namespace marlo {

std::string WithTrailingFolderSeparator(std::string_view text) {
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string result(text);
    if (result.empty() || (result.back() != separator && result.back() != '/')) result.push_back(separator);
    return result;
}

std::string WithTrailingPathSeparator(std::string_view text) {
    // Examples: "C:/db" gets "/", and "C:\db" or "db" gets "\".
    const char separator = text.find('/') != std::string_view::npos ? '/' : '\\';
    std::string result(text);
    if (result.empty() || result.back() != separator) result.push_back(separator);
    return result;
}

std::string OnLeavingFolderEdit(const std::string& text, std::string (*addSeparator)(std::string_view)) {
    // A blank text comes back as it was, not trimmed, so the edit never shows a lone separator.
    if (Trim(text).empty()) return text;
    return addSeparator(text);
}

}  // namespace marlo
