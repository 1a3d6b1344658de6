#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

// The kind of one statement of a script. The order is fixed: callers store and compare the values.
enum class TQ7IBParseKind {
    stmtDDL,
    stmtDML,
    stmtSET,
    stmtCONNECT,
    stmtDrop,
    stmtCREATE,
    stmtINPUT,
    stmtUNK,
    stmtEMPTY,
    stmtTERM,
    stmtERR,
    stmtCOMMIT,
    stmtROLLBACK,
    stmtReconnect,
    stmtRollbackSavePoint,
    stmtReleaseSavePoint,
    stmtStartSavepoint,
    stmtCOMMITRetaining,
    stmtROLLBACKRetaining,
    stmtBatchStart,
    stmtBatchExecute,
};

// Whoever raises a script event: the parser for its own events, the script executor for the events it
// passes on. Handlers that need to know which one can cast.
class ScriptEventSender {
public:
    virtual ~ScriptEventSender() = default;
};

// One statement has been read: (Sender, AKind, SQLText).
using TQ7IBSQLParseStmt =
    std::function<void(ScriptEventSender& sender, TQ7IBParseKind kind, const std::string& sqlText)>;
// A statement cannot be read or is not recognised: (Sender, Error, SQLText, LineIndex).
using TQ7IBSQLParseError = std::function<void(ScriptEventSender& sender, const std::string& error,
                                              const std::string& sqlText, int32_t lineIndex)>;

// The words of one statement. They live in one block of text, so the token list of a procedure body
// of many megabytes costs little more than the body itself.
class ScriptTokenList {
public:
    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](size_t i) const {
        size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(chars_).substr(begin, ends_[i] - begin);
    }
    std::string_view back() const { return (*this)[size() - 1]; }
    void clear() {
        chars_.clear();
        ends_.clear();
    }
    void push_back(std::string_view word) {
        // Firebird takes statements of a few megabytes at most; offsets of 32 bits halve the list.
        if (chars_.size() + word.size() > UINT32_MAX) throw std::length_error("Statement too long");
        chars_.append(word);
        ends_.push_back(static_cast<uint32_t>(chars_.size()));
    }
    void pop_back() {
        ends_.pop_back();
        chars_.resize(ends_.empty() ? 0 : ends_.back());
    }

private:
    std::string chars_;
    std::vector<uint32_t> ends_;
};

// Cuts a Firebird SQL script, held as a list of text entries, into statements, names the kind of each
// and hands it on through OnParse. Knows terminators and SET TERM, quoted strings and identifiers,
// block and line comments, procedure and trigger bodies written with ";" as the terminator, and INPUT
// of a script file. Executes nothing.
class TQ7IBSQLParser : public ScriptEventSender {
public:
    TQ7IBSQLParser();
    ~TQ7IBSQLParser() override;
    TQ7IBSQLParser(const TQ7IBSQLParser&) = delete;
    TQ7IBSQLParser& operator=(const TQ7IBSQLParser&) = delete;

    TQ7IBSQLParseError OnError;
    TQ7IBSQLParseStmt OnParse;

    // The script; an entry may itself hold line breaks. Entries may be added through the mutable
    // reference; SetScript replaces them and starts reading from the first entry again.
    const std::vector<std::string>& Script() const { return script_; }
    std::vector<std::string>& Script() { return script_; }
    void SetScript(std::vector<std::string> script);

    const std::string& Terminator() const { return terminator_; }
    void SetTerminator(std::string terminator) { terminator_ = std::move(terminator); }

    // Setting it false continues with the next statement at once, on the caller's stack.
    bool Paused() const { return paused_; }
    void SetPaused(bool paused);

    // Parses the script from its first entry until it is used up or paused. Exceptions thrown by
    // OnParse pass out unchanged.
    void Parse();

    // The words of the current statement: the last one is upper-cased when it touches the terminator.
    const ScriptTokenList& Tokens() const { return tokens_; }
    // The 1-based script entry in which the current statement, or a comment before it, starts.
    int32_t StatementLine() const { return statementLine_; }

protected:
    virtual void NotifyParse(TQ7IBParseKind kind, const std::string& text);
    virtual void NotifyError(const std::string& message, const std::string& text);

private:
    // The text read but not yet consumed is buffer_ from bufferHead_ on. Consuming only moves the head;
    // the consumed front is dropped when new text is appended and it is at least as long as the rest,
    // so the work stays linear in the size of the script.
    size_t BufferLength() const { return buffer_.size() - bufferHead_; }
    std::string_view BufferView() const { return std::string_view(buffer_).substr(bufferHead_); }
    void Consume(size_t count);
    void AppendToBuffer(std::string_view text);
    bool BufferBlank() const;
    void RemoveLeadingBlanks();

    bool ReadMoreText();
    void ParseLoop();
    bool ScriptUsedUp() const;
    void SkipComments();
    bool ReadStatement();
    void ReadToken();
    bool BlockEndReached() const;
    void EndStatement(size_t tokenLength);
    TQ7IBParseKind Classify() const;
    void LoadIncludedFile();

    std::vector<std::string> script_;
    std::vector<std::string> included_;
    std::string terminator_ = ";";
    bool paused_ = false;
    ScriptTokenList tokens_;
    // The last word as written, before it was upper-cased for touching the terminator.
    std::string lastWordAsWritten_;
    std::string buffer_;
    size_t bufferHead_ = 0;
    size_t scriptPosition_ = 0;
    int32_t statementLine_ = 0;
    size_t includedPosition_ = 0;
    bool readingIncluded_ = false;
    // Files INPUT since the main script last named one: an included file that INPUTs itself, or
    // two that INPUT each other, would otherwise be read again for ever.
    std::vector<std::string> inputChain_;

    // State of the statement being read.
    std::string statementText_;
    bool singleQuoted_ = false;
    bool doubleQuoted_ = false;
    bool inComment_ = false;
    bool inLineComment_ = false;
    bool complete_ = false;
    bool blockFlag_ = false;
};

}  // namespace marlo
