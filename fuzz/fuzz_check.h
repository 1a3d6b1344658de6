#pragma once

// Helpers shared by the fuzz targets. A failed property aborts, which both libFuzzer and the replay
// test report as a failure, with the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, what)                                                                 \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, __FILE__, __LINE__);   \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

namespace marlo::fuzz {

// The input as a leading option byte (0 when the input is empty) and the bytes after it.
struct OptionsAndText {
    uint8_t options = 0;
    std::string_view text;
};

inline OptionsAndText SplitOptions(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// Pieces of text separated by one byte; n separators give n + 1 pieces.
inline std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace marlo::fuzz
