/*
 * Reads and writes profile files in memory. Parse turns Windows-1250 bytes into UTF-8 and splits
 * the lines into sections and entries. Reads go through FindSection and FindValue, which match
 * case-insensitively and take the first match. Writes edit the lists in place, and Content joins
 * them back into Windows-1250 text. ParseProfileInteger is the one integer rule, used by ReadBool.
 */
#include "app/ini_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/text_utils.h"
#include "base/windows1250.h"

namespace marlo {

namespace {

// Each CR and each LF becomes one blank, so the text keeps its length.
std::string WithoutLineBreaks(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return result;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseProfileInteger(std::string_view text, int& value) {
    // Only spaces are skipped, and only at the start: "12 " fails at the trailing space.
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    // "0x" is taken after the sign, so "-0x10" gives -16. A bare "0x" leaves nothing to read and
    // fails below.
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    if (pos == text.size()) return false;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = base == 16 ? HexDigit(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * base + digit;
        // The magnitude may reach INT_MAX + 1 so that "-2147483648" parses. Checking after each
        // digit also keeps a long run of digits from overflowing the 64-bit sum.
        if (magnitude > std::int64_t{std::numeric_limits<int>::max()} + 1) return false;
    }
    const std::int64_t result = negative ? -magnitude : magnitude;
    // This rejects "+2147483648" and "2147483648", which passed the magnitude check but exceed
    // INT_MAX.
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return false;
    value = static_cast<int>(result);
    return true;
}

TIniFile TIniFile::Parse(std::string_view cp1250) {
    const std::string text = Windows1250::ToUtf8(cp1250);
    TIniFile file;
    Section* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        // The line is trimmed before any test. Then start steps over one CR, one LF or one CR LF,
        // so mixed line ends all work.
        const std::string line = Trim(std::string_view(text).substr(start, end - start));
        start = end;
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;

        // A comment is a ";" at the first non-blank character; a ";" later on the line stays in
        // the value.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The last "]" closes the name, so a name that holds "]" itself still reads back.
            const size_t close = line.rfind(']');
            // With no "]" the name runs to the line's end: "[abc" gives "abc", and "[a]b]" gives
            // "a]b". Text after the last "]" is dropped.
            const size_t length = close == std::string::npos || close == 0 ? std::string::npos : close - 1;
            file.sections_.push_back(Section{Trim(std::string_view(line).substr(1, length)), {}});
            // current is set again after every push_back to sections_, so it always points at the
            // last section.
            current = &file.sections_.back();
            continue;
        }
        const size_t equals = line.find('=');
        // Lines before the first section and lines without "=" are dropped; only the first "="
        // splits, so a value may hold "=".
        if (current == nullptr || equals == std::string::npos) continue;
        current->Entries.push_back(Entry{Trim(std::string_view(line).substr(0, equals)),
                                         Trim(std::string_view(line).substr(equals + 1))});
    }
    return file;
}

TIniFile TIniFile::Load(const std::string& fileName) {
    std::ifstream stream(fileName, std::ios::binary);
    // A file that cannot be opened, missing or not, throws with the system's error text.
    if (!stream) throw std::runtime_error("Unable to read " + fileName + ": " + std::strerror(errno));
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // bad() catches a read error partway through, after the open succeeded.
    if (stream.bad()) throw std::runtime_error("Unable to read " + fileName);
    return Parse(content);
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
    const std::string wanted = Trim(name);
    for (const Section& section : sections_) {
        if (EqualsIgnoreCase1250(section.Name, wanted)) return &section;
    }
    return nullptr;
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
    // The object itself is not const here, so the cast only removes the const that std::as_const
    // added.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) return nullptr;
    const std::string wanted = Trim(key);
    for (const Entry& entry : found->Entries) {
        if (EqualsIgnoreCase1250(entry.Key, wanted)) return &entry.Value;
    }
    return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const std::string* value = FindValue(section, key);
    if (value == nullptr) return std::string(defaultValue);
    // Utf8Left counts characters, not bytes, so a Polish letter counts as one.
    return Utf8Left(*value, kMaxValueLength);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const std::string* value = FindValue(section, key);
    int number = 0;
    // The cut value is parsed, so a longer value that is an integer only after the cut still reads
    // as one.
    if (value == nullptr || !ParseProfileInteger(Utf8Left(*value, kMaxValueLength), number)) return defaultValue;
    return number != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Breaks are removed before the lookup so that the write finds the section it would create;
    // FindSection trims the name itself.
    Section* target = FindSection(WithoutLineBreaks(section));
    if (target == nullptr) {
        sections_.push_back(Section{Trim(WithoutLineBreaks(section)), {}});
        target = &sections_.back();
    }
    const std::string name = Trim(WithoutLineBreaks(key));
    for (Entry& entry : target->Entries) {
        if (EqualsIgnoreCase1250(entry.Key, name)) {
            // An existing key keeps its original spelling and place; only its value changes.
            entry.Value = WithoutLineBreaks(value);
            return;
        }
    }
    target->Entries.push_back(Entry{name, WithoutLineBreaks(value)});
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::Content() const {
    std::string text;
    for (const Section& section : sections_) {
        // Every section is written, even one with no entries, with no blank lines between
        // sections.
        text += "[" + section.Name + "]\r\n";
        for (const Entry& entry : section.Entries) text += entry.Key + "=" + entry.Value + "\r\n";
    }
    return Windows1250::FromUtf8(text);
}

}  // namespace marlo
