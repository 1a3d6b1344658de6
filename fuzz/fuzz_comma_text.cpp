// The comma-text reader on any bytes.
//
// Properties: a list written as comma text reads back as the same list (the list is the input split
// at NUL bytes); reading is stable, so the text of what was read reads back the same.

#include "app/comma_text.h"

#include "fuzz_check.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> read = marlo::ParseCommaText(text);
    FUZZ_CHECK(marlo::ParseCommaText(marlo::CommaText(read)) == read, "what was read is written and read back the same");

    // An empty input stands for the empty list; anything else for a list of at least one item.
    std::vector<std::string> items;
    if (size > 0) items = marlo::fuzz::SplitAt(text, '\0');
    FUZZ_CHECK(marlo::ParseCommaText(marlo::CommaText(items)) == items, "a list written as comma text reads back the same");
    return 0;
}
