/*
 * Converts between a list of strings and its comma text. CommaText quotes only the items that need
 * it and doubles their inner quotes. ParseCommaText reads quoted items, where two quotes stand for
 * one, and bare items that end at a blank or a comma, so it reads back what CommaText writes.
 */
#include "app/comma_text.h"

namespace marlo {

namespace {

// Blanks and control characters (UTF-8 lead and continuation bytes are all above).
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An empty item is quoted so it still shows as an item (""). A blank or control character would
// split the item when read back, and a comma or quote would be taken as syntax.
bool NeedsQuotes(const std::string& item) {
    if (item.empty()) return true;
    for (char c : item) {
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') return true;
    }
    return false;
}

}  // namespace

std::string CommaText(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        if (!NeedsQuotes(items[i])) {
            text += items[i];
            continue;
        }
        text += '"';
        // Each inner quote is written twice: a"b becomes "a""b".
        for (char c : items[i]) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::vector<std::string> ParseCommaText(std::string_view text) {
    std::vector<std::string> items;
    size_t pos = 0;
    const size_t size = text.size();
    while (pos < size && IsBlank(text[pos])) ++pos;
    while (pos < size) {
        std::string item;
        if (text[pos] == '"') {
            ++pos;
            // A quote that is never closed takes the rest of the text as the item.
            while (pos < size) {
                if (text[pos] == '"') {
                    // Two quotes in a row give one quote; a single quote closes the item, and any
                    // text right after it starts the next item.
                    if (pos + 1 < size && text[pos + 1] == '"') {
                        item += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item += text[pos++];
            }
        } else {
            const size_t start = pos;
            while (pos < size && !IsBlank(text[pos]) && text[pos] != ',') ++pos;
            item.assign(text.substr(start, pos - start));
        }
        items.push_back(std::move(item));
        while (pos < size && IsBlank(text[pos])) ++pos;
        if (pos < size && text[pos] == ',') {
            // The empty last item is added only when the comma is the very last character: "a,"
            // gives "a" and "", while "a, " gives just "a". "a,,b" gives "a", "" and "b", because
            // the bare branch reads an empty item at the second comma.
            if (pos + 1 == size) items.emplace_back();
            do {
                ++pos;
            } while (pos < size && IsBlank(text[pos]));
        }
    }
    return items;
}

}  // namespace marlo
