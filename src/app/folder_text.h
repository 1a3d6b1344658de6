#pragma once

#include <string>
#include <string_view>

namespace marlo {

// A folder of this machine with a trailing separator: the platform's separator is added unless the
// text already ends with it (or with "/", which every platform takes).
std::string WithTrailingFolderSeparator(std::string_view text);

// A database directory with a trailing separator by the path rule: the separator is "/" when the
// text holds a "/" anywhere and "\" otherwise; unchanged when it already ends with that separator.
std::string WithTrailingPathSeparator(std::string_view text);

// The rule for leaving a folder or path edit: a text that is blank (after removing blanks at both
// ends) stays as it is; any other text gets the trailing separator of `addSeparator`.
std::string OnLeavingFolderEdit(const std::string& text, std::string (*addSeparator)(std::string_view));

}  // namespace marlo
