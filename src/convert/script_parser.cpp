/*
 * Splits a Firebird SQL script, held as lines with INPUT files spliced in, into statements and
 * classifies each one, reporting statements through OnParse and failures through OnError.
 * ParseLoop pulls statements until the script is used up or paused. ReadStatement fills a text
 * buffer through ReadMoreText and skips leading comments, then calls ReadToken until EndStatement
 * marks the statement complete, and Classify picks the kind from the collected words. The buffer
 * is a string with a head index that Consume moves forward. CREATE or ALTER of a PROCEDURE or
 * TRIGGER switches terminator matching off, so the statement ends at "END;" instead.
 */
#include "convert/script_parser.h"

#include "base/text_utils.h"
#include "base/windows1250.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace marlo {

namespace {

// Any byte up to 32 counts as blank, control characters included; bytes from 128 up never do.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool AllBlank(std::string_view text) {
    for (char c : text) {
        if (!IsBlank(c)) return false;
    }
    return true;
}

// Returns a view into the same text; for all-blank input begin reaches end and the result is
// empty.
std::string_view TrimView(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Keywords are ASCII, and no other Windows-1250 letter upper-cases to an ASCII one.
bool IsWord(std::string_view token, std::string_view upperKeyword) {
    // Only the token is case-folded, so the keyword must already be upper case; for example "end;"
    // matches "END;".
    if (token.size() != upperKeyword.size()) return false;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upperKeyword[i]) return false;
    }
    return true;
}

// One leading and one trailing quote, single or double, removed when present.
std::string StripQuotes(std::string_view name) {
    // For example "'a.sql'" gives a.sql; the two quotes need not match, and a lone quote gives an
    // empty name.
    if (!name.empty() && (name.front() == '\'' || name.front() == '"')) name.remove_prefix(1);
    if (!name.empty() && (name.back() == '\'' || name.back() == '"')) name.remove_suffix(1);
    return std::string(name);
}

// A script file is UTF-8 when it is valid UTF-8, else Windows-1250 (the application's own code page).
std::vector<std::string> ReadScriptFile(const std::string& fileName) {
    // Binary mode keeps CR and LF bytes for the line splitter below.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw std::runtime_error("Cannot read file \"" + fileName + "\".");
    std::string text = content.str();
    // A UTF-8 byte order mark is dropped before the check, so it never reaches the lines.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    bool validUtf8 = true;
    // Stops at the first invalid sequence; one bad sequence sends the whole text through the
    // Windows-1250 conversion.
    for (size_t pos = 0; pos < text.size() && validUtf8;) {
        char32_t cp = 0;
        validUtf8 = NextUtf8CodePoint(text, pos, cp);
    }
    if (!validUtf8) text = Windows1250::ToUtf8(text);

    std::vector<std::string> lines;
    size_t start = 0;
    // CR, LF and CRLF each end a line: "a\r\nb\rc" gives "a", "b", "c", and "a\n" gives only "a",
    // with no empty last line.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text, start, i - start);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text, start);
    return lines;
}

// Thrown by SkipComments when a block comment is still open at the end of the source;
// ReadStatement catches it.
struct InvalidComment {};

// Characters that change nothing while a token is scanned outside strings and comments.
struct PlainTable {
    // True for every byte except space, the two quotes, "/" and "-", the only characters that can
    // start a string or comment or end a token.
    bool plain[256];
    constexpr PlainTable() : plain() {
        for (int i = 0; i < 256; ++i) plain[i] = i != ' ' && i != '"' && i != '\'' && i != '/' && i != '-';
    }
};
constexpr PlainTable kPlainTable;
constexpr const bool* kPlain = kPlainTable.plain;

}  // namespace

TQ7IBSQLParser::TQ7IBSQLParser() = default;
TQ7IBSQLParser::~TQ7IBSQLParser() = default;

// A new script restarts reading at its first line and forgets any included file, without starting
// the loop.
void TQ7IBSQLParser::SetScript(std::vector<std::string> script) {
    script_ = std::move(script);
    paused_ = false;
    scriptPosition_ = 0;
    includedPosition_ = 0;
    included_.clear();
}

// Resuming runs the loop at once on the caller's stack, from where it stopped; pausing only makes
// a running loop stop after its current statement.
void TQ7IBSQLParser::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (!paused_) ParseLoop();
}

// Restarts from the first script line with no included file and runs until the script is used up
// or a handler pauses.
void TQ7IBSQLParser::Parse() {
    scriptPosition_ = 0;
    includedPosition_ = 0;
    included_.clear();
    paused_ = false;
    ParseLoop();
}

void TQ7IBSQLParser::NotifyParse(TQ7IBParseKind kind, const std::string& text) {
    if (OnParse) OnParse(*this, kind, text);
}

void TQ7IBSQLParser::NotifyError(const std::string& message, const std::string& text) {
    if (OnError) OnError(*this, message, text, statementLine_);
}

// ---- buffer ----

void TQ7IBSQLParser::Consume(size_t count) {
    // Once the head passes the end, the string is emptied so the buffer does not grow from
    // statement to statement.
    bufferHead_ += count;
    if (bufferHead_ >= buffer_.size()) {
        buffer_.clear();
        bufferHead_ = 0;
    }
}

void TQ7IBSQLParser::AppendToBuffer(std::string_view text) {
    // Consumed text at the front is dropped before appending, keeping the string from holding used
    // text indefinitely.
    if (bufferHead_ > 0 && bufferHead_ >= BufferLength()) {
        buffer_.erase(0, bufferHead_);
        bufferHead_ = 0;
    }
    buffer_.append(text);
}

bool TQ7IBSQLParser::BufferBlank() const { return AllBlank(BufferView()); }

void TQ7IBSQLParser::RemoveLeadingBlanks() {
    size_t count = 0;
    while (bufferHead_ + count < buffer_.size() && IsBlank(buffer_[bufferHead_ + count])) ++count;
    Consume(count);
}

bool TQ7IBSQLParser::ReadMoreText() {
    // Lines of an included file are read first; once they run out, reading goes on in the main
    // script after the INPUT statement.
    const bool fromIncluded = includedPosition_ < included_.size();
    const std::vector<std::string>& source = fromIncluded ? included_ : script_;
    size_t& position = fromIncluded ? includedPosition_ : scriptPosition_;
    if (position >= source.size()) return false;
    readingIncluded_ = fromIncluded;
    // Only the newly read text needs a look: the loop goes on only while everything before was blank.
    bool blank = BufferBlank();
    do {
        // Each line enters the buffer after "\r\n", so a "--" comment always ends at a line break;
        // for lines "", "  ", "SELECT 1;" one call appends all three.
        AppendToBuffer("\r\n");
        AppendToBuffer(source[position]);
        if (blank) blank = AllBlank(source[position]);
        ++position;
    } while (position < source.size() && blank);
    // When an included file ends in blank lines only, the same call goes on into the main script.
    if (fromIncluded && blank) ReadMoreText();
    return true;
}

// ---- parse loop ----

bool TQ7IBSQLParser::ScriptUsedUp() const {
    // Used up only when the main script lines, the included lines and the buffer's non-blank text
    // are all gone.
    return scriptPosition_ >= script_.size() && BufferBlank() && includedPosition_ >= included_.size();
}

void TQ7IBSQLParser::ParseLoop() {
    while (!ScriptUsedUp() && !paused_) {
        // After an error report a handler may have resumed and parsed the rest already.
        if (!ReadStatement()) continue;
        const TQ7IBParseKind kind = Classify();
        switch (kind) {
        case TQ7IBParseKind::stmtSET: {
            std::string text;
            // The words after SET, joined by single spaces: "set autoddl off;" gives "AUTODDL
            // OFF", the last word being upper-cased by EndStatement.
            for (size_t i = 1; i < tokens_.size(); ++i) {
                text.append(tokens_[i]);
                text.push_back(' ');
            }
            while (!text.empty() && IsBlank(text.back())) text.pop_back();
            NotifyParse(kind, text);
            break;
        }
        case TQ7IBParseKind::stmtINPUT: {
            std::string failure;
            // A file that cannot be opened or is already being included is reported as a parse
            // error for this statement, and the loop goes on.
            try {
                LoadIncludedFile();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (!failure.empty()) NotifyError(failure, statementText_);
            break;
        }
        case TQ7IBParseKind::stmtEMPTY:
            break;
        case TQ7IBParseKind::stmtTERM: {
            // For "SET TERM ^ ;" the words are SET, TERM, "^"; the handler sees the new terminator
            // before the parser switches to it.
            const std::string newTerminator(tokens_[2]);
            NotifyParse(kind, newTerminator);
            terminator_ = newTerminator;
            break;
        }
        case TQ7IBParseKind::stmtERR:
            NotifyError("Invalid statement", statementText_);
            break;
        default:
            NotifyParse(kind, statementText_);
            break;
        }
    }
}

// Blanks, block comments and "--" line comments before a statement.
void TQ7IBSQLParser::SkipComments() {
    // Leading blanks go first so that a comment start is seen at the head of the buffer.
    RemoveLeadingBlanks();
    for (;;) {
        std::string_view view = BufferView();
        if (view.starts_with("/*")) {
            size_t close = view.find("*/");
            while (close == std::string_view::npos) {
                // The text searched already cannot hold the start of "*/" except in its last character.
                const size_t searched = BufferLength() > 0 ? BufferLength() - 1 : 0;
                if (!ReadMoreText()) throw InvalidComment{};
                close = BufferView().find("*/", searched);
            }
            Consume(close + 2);
        } else if (view.starts_with("--")) {
            const size_t lineEnd = view.find_first_of("\r\n");
            // The line break stays and is removed as blank just below.
            Consume(lineEnd == std::string_view::npos ? view.size() : lineEnd);
        } else {
            break;
        }
        RemoveLeadingBlanks();
        // A comment that used up the buffer needs one more read, so the next comment or statement
        // start can be seen.
        if (BufferLength() == 0) {
            ReadMoreText();
            RemoveLeadingBlanks();
        }
    }
    RemoveLeadingBlanks();
}

bool TQ7IBSQLParser::ReadStatement() {
    tokens_.clear();
    lastWordAsWritten_.clear();
    blockFlag_ = false;
    if (BufferBlank()) ReadMoreText();
    // Statements from an included file keep the line recorded for the last main-script statement,
    // so errors point at the INPUT.
    if (!readingIncluded_) statementLine_ = static_cast<int32_t>(scriptPosition_);
    try {
        SkipComments();
    } catch (const InvalidComment&) {
        // A comment never closed takes the rest of the script: drop it, so that a handler that does
        // not pause cannot make the loop meet the same comment forever.
        Consume(BufferLength());
        statementText_.clear();
        NotifyError("Invalid Comment", "");
        return false;
    }
    statementText_.clear();
    singleQuoted_ = doubleQuoted_ = inComment_ = inLineComment_ = complete_ = false;
    while (!complete_ && (BufferLength() > 0 || ReadMoreText())) ReadToken();
    return true;
}

// Two ways a body ends: "END" then ";" as the last two words, or exactly ALTER TRIGGER name
// ACTIVE|INACTIVE ";". ReadToken splits "END;" and "ACTIVE;" so that these words exist.
bool TQ7IBSQLParser::BlockEndReached() const {
    const size_t n = tokens_.size();
    if (n >= 2 && IsWord(tokens_[n - 2], "END") && tokens_[n - 1] == ";") return true;
    return n == 5 && IsWord(tokens_[0], "ALTER") && IsWord(tokens_[1], "TRIGGER") &&
           (IsWord(tokens_[3], "ACTIVE") || IsWord(tokens_[3], "INACTIVE")) && tokens_[4] == ";";
}

void TQ7IBSQLParser::ReadToken() {
    const char* const data = buffer_.data();
    const size_t head = bufferHead_;
    const size_t end = buffer_.size();
    const char* const term = terminator_.data();
    const size_t termLength = terminator_.size();
    const char termFirst = termLength > 0 ? term[0] : '\0';

    // The end of a body depends on the words read so far only, which do not change during the scan.
    const bool blockEnd = blockFlag_ && BlockEndReached();

    // Scanned by state: inside a string or a comment only its end matters; outside them only the
    // characters in kPlain's complement and the terminator's first character need a look.
    size_t p = head;
    while (p < end) {
        if (singleQuoted_ || doubleQuoted_) {
            const char quote = singleQuoted_ ? '\'' : '"';
            // A closing quote ends the token at once; the rest of the string is scanned from the
            // next call while the flag stays set.
            const void* hit = std::memchr(data + p, quote, end - p);
            if (hit == nullptr) {
                p = end;
                break;
            }
            p = static_cast<size_t>(static_cast<const char*>(hit) - data) + 1;
            singleQuoted_ = doubleQuoted_ = false;
            break;  // a closing quote finishes the token
        }
        if (inComment_) {
            // Closed by "/" right after "*", both within this token.
            size_t q = p;
            for (;;) {
                const void* hit = std::memchr(data + q, '/', end - q);
                if (hit == nullptr) {
                    q = end;
                    break;
                }
                q = static_cast<size_t>(static_cast<const char*>(hit) - data);
                // A "*" before the head of this token does not close the comment.
                if (q > head && data[q - 1] == '*') {
                    inComment_ = false;
                    ++q;
                    break;
                }
                ++q;
            }
            p = q;
            continue;
        }
        if (inLineComment_) {
            while (p < end && data[p] != '\n' && data[p] != '\r') ++p;
            if (p < end) {
                inLineComment_ = false;
                ++p;
            }
            continue;
        }
        if (blockFlag_) {
            if (blockEnd) {
                EndStatement(p - head);
                return;
            }
        } else if (termLength > 0 && data[p] == termFirst && end - p >= termLength &&
                   std::memcmp(data + p, term, termLength) == 0) {
            EndStatement(p - head);
            return;
        }
        const char c = data[p];
        ++p;
        // Only a space ends a token; a tab is a plain character, so "SELECT\t1" is one token.
        if (c == ' ') break;
        if (c == '"') {
            doubleQuoted_ = true;
        } else if (c == '\'') {
            singleQuoted_ = true;
        } else if (c == '/' && p < end && data[p] == '*') {
            inComment_ = true;
        } else if (c == '-' && p < end && data[p] == '-') {
            inLineComment_ = true;
        } else {
            while (p < end && kPlain[static_cast<unsigned char>(data[p])] && data[p] != termFirst) ++p;
        }
    }
    while (p < end && IsBlank(data[p])) ++p;

    const std::string_view token(data + head, p - head);
    statementText_.append(token);
    const std::string_view word = TrimView(token);
    // Tested before the word is stored, since the split below replaces it.
    const bool wordIsEnd = IsWord(word, "END;");
    if (!word.empty()) tokens_.push_back(word);
    Consume(p - head);

    // Bodies are recognized only while the terminator is ";"; after SET TERM the normal terminator
    // ends them.
    if (tokens_.size() == 2 && terminator_ == ";" && (IsWord(tokens_[0], "CREATE") || IsWord(tokens_[0], "ALTER")) &&
        (IsWord(tokens_[1], "PROCEDURE") || IsWord(tokens_[1], "TRIGGER"))) {
        blockFlag_ = true;
    }
    if (blockFlag_) {
        const size_t n = tokens_.size();
        if (wordIsEnd) {
            // Keeps "END" as written: "end;" becomes "end" and ";".
            const std::string cut(tokens_.back().substr(0, 3));
            tokens_.pop_back();
            tokens_.push_back(cut);
            tokens_.push_back(";");
        } else if (n == 4 && IsWord(tokens_[0], "ALTER") && IsWord(tokens_[1], "TRIGGER") &&
                   (IsWord(tokens_[3], "ACTIVE;") || IsWord(tokens_[3], "INACTIVE;"))) {
            const std::string cut(tokens_[3].substr(0, tokens_[3].size() - 1));
            tokens_.pop_back();
            tokens_.push_back(cut);
            tokens_.push_back(";");
        }
    }
}

void TQ7IBSQLParser::EndStatement(size_t tokenLength) {
    complete_ = true;
    if (blockFlag_) {
        // The end of a body is seen only after its "END;" was read as a word: the text gives back the
        // ";" and the blanks after it, and the buffer keeps everything that follows.
        while (!statementText_.empty() && IsBlank(statementText_.back())) statementText_.pop_back();
        if (!statementText_.empty() && statementText_.back() == ';') statementText_.pop_back();
        while (!statementText_.empty() && IsBlank(statementText_.back())) statementText_.pop_back();
        blockFlag_ = false;
        return;
    }
    // The characters before the terminator form the statement's last word, stored upper-cased;
    // lastWordAsWritten_ keeps its spelling for INPUT.
    const std::string_view token(buffer_.data() + bufferHead_, tokenLength);
    statementText_.append(token);
    const std::string_view word = TrimView(token);
    if (!word.empty()) {
        lastWordAsWritten_.assign(word);
        tokens_.push_back(UpperCase1250(word));
    }
    // Moves the head past both the last word and the terminator.
    Consume(tokenLength + terminator_.size());
}

TQ7IBParseKind TQ7IBSQLParser::Classify() const {
    using K = TQ7IBParseKind;
    const size_t n = tokens_.size();
    if (n == 0) return K::stmtEMPTY;
    const std::string w0 = UpperCase1250(tokens_[0]);
    const std::string w1 = n > 1 ? UpperCase1250(tokens_[1]) : std::string();

    if (w0 == "COMMENT") return K::stmtDDL;
    if (w0 == "COMMIT") {
        // For two words tokens_[1] is the upper-cased last word, so "commit retaining" matches
        // exactly; "COMMIT WORK" falls through to stmtERR.
        if (n != 2) return K::stmtCOMMIT;
        if (tokens_[1] == "RETAINING") return K::stmtCOMMITRetaining;
    }
    if (w0 == "ROLLBACK") {
        if (n == 1) return K::stmtROLLBACK;
        if (n == 2 && tokens_[1] == "RETAINING") return K::stmtROLLBACKRetaining;
        // Four words is "ROLLBACK TO SAVEPOINT sp"; five allows one word after ROLLBACK, as in
        // "ROLLBACK WORK TO SAVEPOINT sp".
        if (n == 4 && w1 == "TO" && IsWord(tokens_[2], "SAVEPOINT")) return K::stmtRollbackSavePoint;
        if (n == 5 && IsWord(tokens_[2], "TO") && IsWord(tokens_[3], "SAVEPOINT")) return K::stmtRollbackSavePoint;
        return K::stmtERR;
    }
    if (w0 == "RECONNECT") return K::stmtReconnect;
    // A savepoint statement without its name, and CREATE DATABASE without a file name, cannot be run:
    // they are rejected here instead of leaving the executor to look for a word that is not there.
    if (w0 == "SAVEPOINT") return n >= 2 ? K::stmtStartSavepoint : K::stmtERR;
    // Every kind tested below needs a second word, so w1 is set from here on.
    if (n == 1) return K::stmtERR;
    if (w0 == "BATCH") {
        if (w1 == "START") return K::stmtBatchStart;
        if (w1 == "EXECUTE") return K::stmtBatchExecute;
        return K::stmtERR;
    }
    if (w0 == "RELEASE" && w1 == "SAVEPOINT") return n >= 3 ? K::stmtReleaseSavePoint : K::stmtERR;
    if (w0 == "INSERT" || w0 == "DELETE" || w0 == "SELECT" || w0 == "UPDATE" || w0 == "EXECUTE") return K::stmtDML;
    if (w0 == "INPUT") return K::stmtINPUT;
    if (w0 == "CONNECT") return K::stmtCONNECT;
    if (w0 == "CREATE" && (w1 == "DATABASE" || w1 == "SCHEMA")) return n >= 3 ? K::stmtCREATE : K::stmtERR;
    if (w0 == "DROP" && w1 == "DATABASE") return K::stmtDrop;
    if (w0 == "DECLARE" || w0 == "CREATE" || w0 == "ALTER" || w0 == "GRANT" || w0 == "REVOKE" || w0 == "DROP") {
        return K::stmtDDL;
    }
    if (w0 == "SET" && w1 == "GENERATOR") return K::stmtDDL;
    // SET STATISTICS INDEX is a definition, while SET STATISTICS ON or OFF is an option handled as
    // stmtSET below.
    if (w0 == "SET" && w1 == "STATISTICS" && n > 2 && UpperCase1250(tokens_[2]) == "INDEX") return K::stmtDDL;
    if (w0 == "SET") {
        if (w1 == "TERM") return n == 3 ? K::stmtTERM : K::stmtERR;
        // Only the exact form SET SQL DIALECT n is accepted.
        if (w1 == "SQL") return n == 4 && UpperCase1250(tokens_[2]) == "DIALECT" ? K::stmtSET : K::stmtERR;
        if (w1 == "AUTODDL" || w1 == "STATISTICS" || w1 == "NAMES" || w1 == "SAVEPOINTS") {
            return n == 3 ? K::stmtSET : K::stmtERR;
        }
        return K::stmtERR;
    }
    return K::stmtERR;
}

void TQ7IBSQLParser::LoadIncludedFile() {
    included_.clear();
    includedPosition_ = 0;
    // The name as written: the last word of a statement is upper-cased, and file names are not
    // case-insensitive everywhere.
    const std::string_view written = tokens_.size() == 2 && !lastWordAsWritten_.empty()
                                         ? std::string_view(lastWordAsWritten_)
                                         : tokens_[1];
    const std::string name = StripQuotes(written);
    std::error_code error;
    // Different spellings of one path compare equal in the chain; when the path cannot be resolved
    // the name itself is used.
    std::string identity = std::filesystem::weakly_canonical(name, error).string();
    if (error) identity = name;
    // An INPUT in the main script starts a new chain; INPUTs inside included files add to it.
    if (!readingIncluded_) inputChain_.clear();
    // A file already in the chain throws, and ParseLoop reports the exception as a parse error.
    if (std::find(inputChain_.begin(), inputChain_.end(), identity) != inputChain_.end())
        throw std::runtime_error("Recursive INPUT of file " + name);
    // The file is read before it is recorded, so a file that fails to load never enters the chain.
    included_ = ReadScriptFile(name);
    inputChain_.push_back(identity);
}

}  // namespace marlo
