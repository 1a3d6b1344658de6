#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

// A profile (INI) file held in memory: section lines "[name]" followed by lines "key=value".
//
// Written by hand: the packaged INI libraries each differ from the profile semantics the settings
// file relies on. SimpleIni writes LF line ends and blank lines between sections and folds only ASCII
// letters; inih only reads, cuts lines at 200 bytes and treats ";" inside values and indented lines
// specially; iniparser lower-cases names with the C library (ASCII only), strips quotes from values
// and writes its own layout.
//
// The file is Windows-1250 with CR LF line ends; inside, every text is UTF-8. Section names and keys
// compare without regard to case by the Windows-1250 rules (Polish letters included); the first
// matching section and key win. Values are stored bare, without quotes; surrounding blanks of names
// and values are not significant. A new key goes to the end of its section, a new section to the end
// of the file.
class TIniFile {
public:
    // The longest value a read returns, in characters.
    static constexpr std::size_t kMaxValueLength = 2047;

    TIniFile() = default;

    // Parses Windows-1250 file content (any of CR LF, LF or CR ends a line).
    static TIniFile Parse(std::string_view cp1250);
    // Reads and parses a file; throws std::runtime_error when it exists but cannot be read.
    static TIniFile Load(const std::string& fileName);

    bool SectionExists(std::string_view section) const;
    // The value cut to kMaxValueLength characters, or `defaultValue` when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The value taken as an integer (decimal, or hexadecimal after "0x"); any value but 0 is true. A
    // missing key or a value that is not an integer gives `defaultValue`.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Line breaks in names and values would break the file's lines, so they are written as blanks.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The whole file as Windows-1250 bytes with CR LF line ends.
    std::string Content() const;

private:
    struct Entry {
        std::string Key;
        std::string Value;
    };
    struct Section {
        std::string Name;
        std::vector<Entry> Entries;
    };

    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    const std::string* FindValue(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
};

// An integer by the profile rules: optional blanks, an optional sign, then decimal digits or "0x" and
// hexadecimal digits, nothing else, within the range of a 32-bit integer.
bool ParseProfileInteger(std::string_view text, int& value);

}  // namespace marlo
