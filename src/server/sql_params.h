#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlo {

// SQL text with its named parameters replaced by positional markers.
struct PositionalSql {
    std::string sql;                 // every `:name` turned into "?"
    std::vector<std::string> names;  // per marker in order; "" for a "?" that was already there
};

// Turns `:name` (letters, digits, "_" and "$", starting with a letter or "_") into "?", and leaves
// string literals ('...', with '' inside, and q'{...}' forms), quoted identifiers ("..."), and
// comments (-- to the end of the line, /* ... */) as they are. A colon not followed by a name stays.
PositionalSql ReplaceNamedParams(std::string_view sql);

}  // namespace marlo
