#pragma once

#include <string>
#include <vector>

namespace marlo {

// The ordered lines that one press of the execute button collects; every engine appends to it and the
// main window writes it to the log. Each entry is UTF-8 and may hold line breaks of its own.
using MessageList = std::vector<std::string>;

}  // namespace marlo
