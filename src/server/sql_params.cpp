/*
 * Scans SQL text once from left to right, copying it to the output and replacing each :name and
 * each bare "?" with a positional "?". The name, or "" for a "?" that was already there, is
 * recorded in the order the markers appear. Literals, quoted identifiers and comments are copied
 * whole through copyTo, so markers inside them are left alone.
 */
#include "server/sql_params.h"

#include <algorithm>

namespace marlo {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// In q-literals a bracket closes with its partner, and any other delimiter closes with itself, as
// in q'!x!'.
char QStringCloser(char open) {
    switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
    }
}

}  // namespace

PositionalSql ReplaceNamedParams(std::string_view sql) {
    PositionalSql result;
    result.sql.reserve(sql.size());
    size_t i = 0;
    // Copies up to and including `end` (or to the end of the text when the construct is unclosed).
    auto copyTo = [&](size_t end) {
        end = std::min(end, sql.size());
        result.sql.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        // The check on the character before the q keeps a name that ends in q, such as seq'x',
        // from being read as a q-literal.
        if ((c == 'q' || c == 'Q') && next == '\'' && i + 2 < sql.size() &&
            (i == 0 || !IsNameChar(sql[i - 1]))) {
            // q'<open>...<close>' literal: no doubling of quotes inside.
            const char closer = QStringCloser(sql[i + 2]);
            size_t j = i + 3;
            while (j + 1 < sql.size() && !(sql[j] == closer && sql[j + 1] == '\'')) ++j;
            copyTo(j + 2);
        } else if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < sql.size()) {
                // 'it''s' is copied in full, because a doubled quote does not end the literal.
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;  // doubled quote inside
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For an unclosed literal j reaches the end of the text, and copyTo clamps it there.
            copyTo(j + 1);
        } else if (c == '-' && next == '-') {
            const size_t eol = sql.find('\n', i);
            copyTo(eol == std::string_view::npos ? sql.size() : eol + 1);
        } else if (c == '/' && next == '*') {
            const size_t close = sql.find("*/", i + 2);
            copyTo(close == std::string_view::npos ? sql.size() : close + 2);
        } else if (c == ':' && IsNameStart(next)) {
            size_t j = i + 1;
            while (j < sql.size() && IsNameChar(sql[j])) ++j;
            result.names.emplace_back(sql.substr(i + 1, j - i - 1));
            result.sql += '?';
            i = j;
        } else if (c == '?') {
            // An empty name keeps names aligned one to one with the markers.
            result.names.emplace_back();
            result.sql += '?';
            ++i;
        } else {
            result.sql += c;
            ++i;
        }
    }
    return result;
}

}  // namespace marlo
