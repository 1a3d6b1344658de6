/*
 * Splits company lines of the form "short name=number" and cuts configuration texts to
 * kConfigurationTextWidth characters.
 */
#include "config/configuration_info.h"

#include <charconv>

#include "base/text_utils.h"

namespace marlo {

std::string TCompanyLine::ShortName() const {
    const size_t equals = Line.find('=');
    return equals == std::string::npos ? Line : Line.substr(0, equals);
}

std::string TCompanyLine::NumberText() const {
    const size_t equals = Line.find('=');
    return equals == std::string::npos ? std::string() : Line.substr(equals + 1);
}

std::optional<int> TCompanyLine::Number() const {
    const std::string text = Trim(NumberText());
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts no "+", so one leading "+" is skipped here, and "+-5" is refused; " 12 "
    // gives 12 after the trim, while "12a" fails because last != end.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') return std::nullopt;
    }
    const auto [last, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || last != end) return std::nullopt;
    return value;
}

std::string CutConfigurationText(const std::string& Text) {
    // A text with no more bytes than the width cannot hold more characters, so it is returned
    // without walking it.
    if (Text.size() <= kConfigurationTextWidth) return Text;  // bytes >= characters
    return Utf8Left(Text, kConfigurationTextWidth);
}

void TConfigurationInfo::CutTexts() {
    // Only the nine text fields are cut; the companies and flags are left unchanged.
    for (std::string* text : {&Name, &User, &Password, &Server, &Port, &Path, &TargetServer, &TargetPort,
                              &TargetPath})
        *text = CutConfigurationText(*text);
}

}  // namespace marlo
