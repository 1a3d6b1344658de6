// The SQL script parser on any bytes. The first byte chooses how the parser is driven:
//   bit 0     the rest is split at "\n" into script entries (else it is one entry holding line breaks)
//   bits 1-2  the terminator at the start: ";", "^", "!!" or none
//   bit 3     every event pauses the parser and the run is resumed from outside
//   bit 4     every error pauses and resumes at once inside the handler (the rest runs on its stack)
//   bit 5     INPUT finds a small script file in the current folder (else the folder is empty)
// The parser has no switch to turn SET TERM or INPUT off; an empty folder makes every relative INPUT
// fail, which is the nearest to INPUT being off.
//
// Property: every statement text the parser reports, and every text of an error, stands in the
// script in order (the script as the parser joins it: each entry after a CR LF), except the texts
// it rebuilds (SET options) and the new terminator of SET TERM. Scripts that may INPUT a file are
// only run, since their statements come from that file.

#include "convert/script_parser.h"

#include "fuzz_check.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using marlo::TQ7IBParseKind;

fs::path gEmptyFolder;
fs::path gFilesFolder;

void RemoveFolders() {
    std::error_code ignored;
    fs::remove_all(gEmptyFolder.parent_path(), ignored);
}

bool ContainsIgnoreCase(std::string_view text, std::string_view lowerWord) {
    if (lowerWord.size() > text.size()) return false;
    for (size_t i = 0; i + lowerWord.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lowerWord.size() &&
               std::tolower(static_cast<unsigned char>(text[i + k])) == static_cast<unsigned char>(lowerWord[k]))
            ++k;
        if (k == lowerWord.size()) return true;
    }
    return false;
}

struct Event {
    bool error = false;
    TQ7IBParseKind kind = TQ7IBParseKind::stmtUNK;
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::temp_directory_path() / "marlo-fuzz-parser-XXXXXX";
    std::string pattern = base.string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    gEmptyFolder = fs::path(pattern) / "empty";
    gFilesFolder = fs::path(pattern) / "files";
    fs::create_directories(gEmptyFolder);
    fs::create_directories(gFilesFolder);
    std::ofstream(gFilesFolder / "inc.sql", std::ios::binary)
        << "CREATE TABLE INC (A INTEGER);\r\nSET TERM ^ ;\r\nCREATE PROCEDURE P AS BEGIN X = 1; END^\r\n"
           "SET TERM ; ^\r\n/* unclosed comment";
    std::ofstream(gFilesFolder / "w1250.sql", std::ios::binary) << "INSERT INTO T VALUES ('\xB9\xE6');\n";
    std::atexit(RemoveFolders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [options, text] = marlo::fuzz::SplitOptions(data, size);
    const bool mayInclude = ContainsIgnoreCase(text, "input");
    // An INPUT of a device or of a kernel file could block or never end; those are not scripts.
    if (mayInclude && (text.find("/dev") != std::string_view::npos || text.find("/proc") != std::string_view::npos ||
                       text.find("/sys") != std::string_view::npos))
        return 0;
    if (chdir((options & 0x20) ? gFilesFolder.c_str() : gEmptyFolder.c_str()) != 0) std::abort();

    std::vector<std::string> script;
    if (options & 0x01) {
        script = marlo::fuzz::SplitAt(text, '\n');
    } else if (!text.empty()) {
        script.emplace_back(text);
    }
    std::string joined;
    for (const std::string& entry : script) joined += "\r\n" + entry;

    static const char* const kTerminators[] = {";", "^", "!!", ""};
    const bool pauseEveryEvent = (options & 0x08) != 0;
    const bool resumeInsideHandler = (options & 0x10) != 0;

    marlo::TQ7IBSQLParser parser;
    parser.SetTerminator(kTerminators[(options >> 1) & 3]);
    std::vector<Event> events;
    const auto checkState = [&] {
        for (size_t i = 0; i < parser.Tokens().size(); ++i) {
            const std::string_view token = parser.Tokens()[i];
            FUZZ_CHECK(!token.empty(), "a token is never empty");
            FUZZ_CHECK(static_cast<unsigned char>(token.front()) > ' ' &&
                           static_cast<unsigned char>(token.back()) > ' ',
                       "a token has no blanks at its ends");
        }
    };
    parser.OnParse = [&](marlo::ScriptEventSender&, TQ7IBParseKind kind, const std::string& sqlText) {
        checkState();
        events.push_back({false, kind, sqlText});
        if (pauseEveryEvent) parser.SetPaused(true);
    };
    parser.OnError = [&](marlo::ScriptEventSender&, const std::string&, const std::string& sqlText, int32_t line) {
        checkState();
        FUZZ_CHECK(line >= 0 && static_cast<size_t>(line) <= script.size(), "an error's line lies in the script");
        events.push_back({true, TQ7IBParseKind::stmtUNK, sqlText});
        if (resumeInsideHandler) {
            parser.SetPaused(true);
            parser.SetPaused(false);
        } else if (pauseEveryEvent) {
            parser.SetPaused(true);
        }
    };
    parser.SetScript(script);
    parser.Parse();
    // Each resume reads at least one more statement or comment, so this ends with the script.
    for (size_t resumes = 0; parser.Paused(); ++resumes) {
        FUZZ_CHECK(resumes <= size + 1, "a paused run ends after at most one resume per byte");
        parser.SetPaused(false);
    }

    if (!mayInclude) {
        size_t from = 0;
        for (const Event& event : events) {
            if (!event.error && (event.kind == TQ7IBParseKind::stmtSET || event.kind == TQ7IBParseKind::stmtTERM))
                continue;
            const size_t at = joined.find(event.text, from);
            FUZZ_CHECK(at != std::string::npos, "a statement text stands in the script, in order");
            from = at + event.text.size();
        }
    }
    return 0;
}
