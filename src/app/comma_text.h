#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlo {

// Comma text of a list: the items joined by ",". An item that is empty or holds a blank, a control
// character, a comma or a double quote is put in double quotes, with inner double quotes doubled.
// An empty list gives an empty text.
std::string CommaText(const std::vector<std::string>& items);

// The items of a comma text: separated by commas and by blanks outside double quotes; quotes are
// removed and doubled inner quotes become one. Two commas in a row, or a comma at the end, give an
// empty item.
std::vector<std::string> ParseCommaText(std::string_view text);

}  // namespace marlo
