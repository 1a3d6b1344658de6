#pragma once

#include <string>
#include <string_view>

namespace marlo {

// Replaces the file's content as one step: the data goes to a temporary file beside it, which is
// then renamed over the old file, so a failure at any point leaves the old file whole. The old
// file's permissions are kept; a symbolic link is followed and its target replaced.
// Throws std::runtime_error "Unable to write to <file>: <reason>"; no temporary file is left behind.
void ReplaceFileContents(const std::string& FileName, std::string_view Data);

}  // namespace marlo
