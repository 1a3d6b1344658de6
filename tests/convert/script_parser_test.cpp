/*
 * Checks how the script parser splits lines into statements, classifies them and reports errors. A
 * Recorder wraps a parser and turns each OnParse or OnError callback into an Event, so every run's
 * result is a list compared whole against an expectation. The table-driven kScripts cases cover
 * terminators, quotes, comments and statements spread over entries. Further tests check statement
 * kinds, tokens, a terminator kept between runs, INPUT files, pausing and resuming, and exceptions
 * thrown from handlers.
 */
#include "convert/script_parser.h"

#include "test_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace marlo {
namespace {

using K = TQ7IBParseKind;

// The names are indexed by the enum's numeric value, so they print correctly only while their
// order follows the declaration order of TQ7IBParseKind.
const char* KindName(K kind) {
    static const char* const names[] = {
        "stmtDDL", "stmtDML", "stmtSET", "stmtCONNECT", "stmtDrop", "stmtCREATE", "stmtINPUT",
        "stmtUNK", "stmtEMPTY", "stmtTERM", "stmtERR", "stmtCOMMIT", "stmtROLLBACK", "stmtReconnect",
        "stmtRollbackSavePoint", "stmtReleaseSavePoint", "stmtStartSavepoint", "stmtCOMMITRetaining",
        "stmtROLLBACKRetaining", "stmtBatchStart", "stmtBatchExecute"};
    return names[static_cast<int>(kind)];
}

// One event of a run: a statement (kind and text) or an error (message, text and line).
struct Event {
    // Err builds error events with kind left at stmtUNK, so error events compare equal on kind as
    // well.
    bool error = false;
    K kind = K::stmtUNK;
    std::string message;
    std::string text;
    int line = 0;

    bool operator==(const Event& other) const {
        return error == other.error && kind == other.kind && message == other.message && text == other.text &&
               (!error || line == other.line);
    }
};

// gtest uses this to print events when lists differ.
std::ostream& operator<<(std::ostream& out, const Event& e) {
    if (e.error) return out << "error(" << e.message << ", \"" << e.text << "\", line " << e.line << ")";
    return out << KindName(e.kind) << "(\"" << e.text << "\")";
}

Event Stmt(K kind, std::string text) { return Event{false, kind, "", std::move(text), 0}; }
Event Err(std::string message, std::string text, int line) {
    return Event{true, K::stmtUNK, std::move(message), std::move(text), line};
}

// A parser that records every event it raises.
struct Recorder {
    // The handlers check that the sender is this parser itself.
    TQ7IBSQLParser parser;
    std::vector<Event> events;

    Recorder() {
        parser.OnParse = [this](ScriptEventSender& sender, K kind, const std::string& text) {
            EXPECT_EQ(&sender, &parser);
            events.push_back(Stmt(kind, text));
        };
        parser.OnError = [this](ScriptEventSender& sender, const std::string& message, const std::string& text,
                                int32_t line) {
            EXPECT_EQ(&sender, &parser);
            events.push_back(Err(message, text, line));
        };
    }

    // Clears events so each call returns only that run's events. Other parser state, such as the
    // terminator, carries over between calls.
    std::vector<Event> Run(std::vector<std::string> script) {
        events.clear();
        parser.SetScript(std::move(script));
        parser.Parse();
        return events;
    }
};

struct ParseCase {
    const char* name;
    std::vector<std::string> script;
    std::vector<Event> expected;
};

// Prints only the case name in gtest output, instead of dumping the script.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParserCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserCases, GivesTheseEvents) {
    Recorder recorder;
    EXPECT_EQ(recorder.Run(GetParam().script), GetParam().expected);
}

// Each string is one script entry. When a statement spans entries, its text joins them with
// "\r\n". Blanks and comments before a statement are dropped, while spaces just before the
// terminator stay in the text.
const ParseCase kScripts[] = {
    {"EmptyScriptGivesNoEvent", {}, {}},
    {"BlanksAndCommentsGiveNoEvent", {"", "   ", "/* nothing; here */", "-- nor ; here", "\t"}, {}},
    {"TwoStatementsOnOneLine",
     {"CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1);"},
     {Stmt(K::stmtDDL, "CREATE TABLE T (A INTEGER)"), Stmt(K::stmtDML, "INSERT INTO T VALUES (1)")}},
    {"StatementOverLinesKeepsItsText",
     {"  /* lead */ SELECT A,", "  B FROM T  ;"},
     {Stmt(K::stmtDML, "SELECT A,\r\n  B FROM T  ")}},
    {"SetTermWithSpaceAndBack",
     {"SET TERM ^ ;", "CREATE PROCEDURE P AS BEGIN X = 1; END^", "SET TERM ; ^", "SELECT 1 FROM T;"},
     {Stmt(K::stmtTERM, "^"), Stmt(K::stmtDDL, "CREATE PROCEDURE P AS BEGIN X = 1; END"),
      Stmt(K::stmtTERM, ";"), Stmt(K::stmtDML, "SELECT 1 FROM T")}},
    {"SetTermTouchingTerminator",
     {"SET TERM ^;", "SELECT 1; SELECT 2 FROM T^", "SET TERM ;^"},
     {Stmt(K::stmtTERM, "^"), Stmt(K::stmtDML, "SELECT 1; SELECT 2 FROM T"), Stmt(K::stmtTERM, ";")}},
    {"CommitRetainingTouchingTerminatorIsUpperCased",
     {"COMMIT retaining;", "ROLLBACK retaining;"},
     {Stmt(K::stmtCOMMITRetaining, "COMMIT retaining"), Stmt(K::stmtROLLBACKRetaining, "ROLLBACK retaining")}},
    {"CommitRetainingWithSpaceIsInvalid",
     {"COMMIT retaining ;"},
     {Err("Invalid statement", "COMMIT retaining ", 1)}},
    {"TerminatorInsideStringsIdentifiersAndComments",
     {"INSERT INTO \"A;B\" VALUES ('x;y', /* z; */ 1);"},
     {Stmt(K::stmtDML, "INSERT INTO \"A;B\" VALUES ('x;y', /* z; */ 1)")}},
    {"DoubledQuoteInsideString",
     {"INSERT INTO T VALUES ('it''s; fine');", "SELECT 1 FROM T;"},
     {Stmt(K::stmtDML, "INSERT INTO T VALUES ('it''s; fine')"), Stmt(K::stmtDML, "SELECT 1 FROM T")}},
    {"StringOverSeveralEntries",
     {"INSERT INTO T VALUES ('one;", "two');"},
     {Stmt(K::stmtDML, "INSERT INTO T VALUES ('one;\r\ntwo')")}},
    {"QuoteOfOneKindInsideTheOther",
     {"INSERT INTO \"it's\" VALUES ('say \"hi;\"');"},
     {Stmt(K::stmtDML, "INSERT INTO \"it's\" VALUES ('say \"hi;\"')")}},
    {"BlockCommentInsideStatementHidesQuotes",
     {"SELECT /* it's; */ 1 FROM T;", "SELECT 1 /* one;", "two; */ FROM T;"},
     {Stmt(K::stmtDML, "SELECT /* it's; */ 1 FROM T"), Stmt(K::stmtDML, "SELECT 1 /* one;\r\ntwo; */ FROM T")}},
    {"SingleDashAndSlashAreText",
     {"SELECT 2-1, 4/2, -3 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 2-1, 4/2, -3 FROM T")}},
    {"TerminatorOfTwoCharacters",
     {"SET TERM !! ;", "SELECT '!!' FROM T! !!", "SET TERM ; !!"},
     {Stmt(K::stmtTERM, "!!"), Stmt(K::stmtDML, "SELECT '!!' FROM T! "), Stmt(K::stmtTERM, ";")}},
    {"LastStatementWithoutTerminator",
     {"SELECT 1 FROM T;", "SELECT 2 FROM T"},
     {Stmt(K::stmtDML, "SELECT 1 FROM T"), Stmt(K::stmtDML, "SELECT 2 FROM T")}},
    {"ProcedureBodyWithSemicolonTerminator",
     {"CREATE PROCEDURE P AS BEGIN X = 1; END;", "SELECT 1 FROM T;"},
     {Stmt(K::stmtDDL, "CREATE PROCEDURE P AS BEGIN X = 1; END"), Stmt(K::stmtDML, "SELECT 1 FROM T")}},
    {"ProcedureBodyOverLines",
     {"create procedure p", "as", "begin", "  x = 1;", "end;", "commit;"},
     {Stmt(K::stmtDDL, "create procedure p\r\nas\r\nbegin\r\n  x = 1;\r\nend"), Stmt(K::stmtCOMMIT, "commit")}},
    {"CreateOrAlterProcedureEndsAtFirstSemicolon",
     {"CREATE OR ALTER PROCEDURE P AS BEGIN X = 1; END;"},
     {Stmt(K::stmtDDL, "CREATE OR ALTER PROCEDURE P AS BEGIN X = 1"), Err("Invalid statement", "END", 1)}},
    {"AlterTriggerActiveEndsAtTerminator",
     {"ALTER TRIGGER TR1 ACTIVE;", "ALTER TRIGGER TR2 inactive; COMMIT;"},
     {Stmt(K::stmtDDL, "ALTER TRIGGER TR1 ACTIVE"), Stmt(K::stmtDDL, "ALTER TRIGGER TR2 inactive"),
      Stmt(K::stmtCOMMIT, "COMMIT")}},
    {"UnclosedCommentStopsTheRun",
     {"SELECT 1 FROM T;", "/* never closed", "SELECT 2 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 1 FROM T"), Err("Invalid Comment", "", 2)}},
    {"UnknownStatementReportsItsLine",
     {"SELECT 1 FROM T;", "", "FOO BAR;", "SELECT 2 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 1 FROM T"), Err("Invalid statement", "FOO BAR", 3),
      Stmt(K::stmtDML, "SELECT 2 FROM T")}},
    {"LineOfCommentBeforeStatementCountsForItsLine",
     {"SELECT 1 FROM T;", "/* about", "the next */ BAD STATEMENT;"},
     {Stmt(K::stmtDML, "SELECT 1 FROM T"), Err("Invalid statement", "BAD STATEMENT", 2)}},
    {"SetOptionsPassTheirWords",
     {"SET AUTODDL OFF;", "set sql dialect 3;", "SET NAMES win1250 ;"},
     {Stmt(K::stmtSET, "AUTODDL OFF"), Stmt(K::stmtSET, "sql dialect 3"), Stmt(K::stmtSET, "NAMES win1250")}},
    // A line comment hides quotes, the terminator and "/*" up to the end of its line, before a
    // statement and inside one; the text keeps it.
    {"LineCommentBeforeStatementHoldsOddQuote",
     {"-- don't stop", "SELECT 1 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 1 FROM T")}},
    {"LineCommentInsideStatementHoldsOddQuoteAndTerminator",
     {"SELECT 1 -- don't; stop", "FROM T;", "SELECT 2 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 1 -- don't; stop\r\nFROM T"), Stmt(K::stmtDML, "SELECT 2 FROM T")}},
    {"LineCommentHoldsBlockCommentStart",
     {"SELECT 1 -- /* not a comment", "FROM T; -- /* nor this", "SELECT 2 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 1 -- /* not a comment\r\nFROM T"), Stmt(K::stmtDML, "SELECT 2 FROM T")}},
    {"LineCommentInsideOneEntry",
     {"SELECT 1 -- it's; here\r\nFROM T; SELECT 2 FROM T;"},
     {Stmt(K::stmtDML, "SELECT 1 -- it's; here\r\nFROM T"), Stmt(K::stmtDML, "SELECT 2 FROM T")}},
    {"LineCommentInProcedureBody",
     {"SET TERM ^ ;", "CREATE PROCEDURE P AS", "BEGIN", "  -- don't stop here ^", "  X = 1;", "END^",
      "SET TERM ; ^"},
     {Stmt(K::stmtTERM, "^"), Stmt(K::stmtDDL, "CREATE PROCEDURE P AS\r\nBEGIN\r\n  -- don't stop here ^\r\n  X = 1;\r\nEND"),
      Stmt(K::stmtTERM, ";")}},
    {"DashesInsideStringAreText",
     {"INSERT INTO T VALUES ('a -- b'); SELECT 1 FROM T;"},
     {Stmt(K::stmtDML, "INSERT INTO T VALUES ('a -- b')"), Stmt(K::stmtDML, "SELECT 1 FROM T")}},
};

// Each case is named after its name field, which must therefore be a valid gtest name: letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, ParserCases, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The kind of one statement written alone with its terminator.
struct KindCase {
    const char* statement;
    // stmtERR marks a statement expected to fail as "Invalid statement". stmtSET marks one whose
    // text is not checked.
    K kind;
};

// Each statement runs alone in a fresh recorder with ";" appended. Small wording changes flip the
// kind: "COMMIT WORK" fails but "COMMIT WORK RETAINING" is a commit, and "SET STATISTICS INDEX" is
// DDL while "SET STATISTICS ON" is a SET.
TEST(ScriptParser, ClassifiesStatements) {
    const KindCase cases[] = {
        {"COMMENT ON TABLE T IS 'x'", K::stmtDDL},
        {"COMMIT", K::stmtCOMMIT},
        {"COMMIT WORK", K::stmtERR},
        {"COMMIT WORK RETAINING", K::stmtCOMMIT},
        {"ROLLBACK", K::stmtROLLBACK},
        {"ROLLBACK WORK", K::stmtERR},
        {"ROLLBACK TO SAVEPOINT S1", K::stmtRollbackSavePoint},
        {"rollback work to savepoint S1", K::stmtRollbackSavePoint},
        {"ROLLBACK TO S1", K::stmtERR},
        {"RECONNECT", K::stmtReconnect},
        {"SAVEPOINT S1", K::stmtStartSavepoint},
        {"SAVEPOINT", K::stmtERR},
        {"RELEASE SAVEPOINT S1", K::stmtReleaseSavePoint},
        {"RELEASE SAVEPOINT", K::stmtERR},
        {"BATCH START", K::stmtBatchStart},
        {"batch execute", K::stmtBatchExecute},
        {"BATCH STOP", K::stmtERR},
        {"SELECT", K::stmtERR},
        {"select * from T", K::stmtDML},
        {"INSERT INTO T VALUES (1)", K::stmtDML},
        {"UPDATE T SET A = 1", K::stmtDML},
        {"DELETE FROM T", K::stmtDML},
        {"EXECUTE PROCEDURE P", K::stmtDML},
        {"CONNECT 'db.fdb' USER 'SYSDBA'", K::stmtCONNECT},
        {"CREATE DATABASE 'db.fdb'", K::stmtCREATE},
        {"create schema 'db.fdb' PAGE_SIZE 4096", K::stmtCREATE},
        {"CREATE DATABASE", K::stmtERR},
        {"DROP DATABASE", K::stmtDrop},
        {"DROP TABLE T", K::stmtDDL},
        {"DECLARE EXTERNAL FUNCTION F RETURNS INTEGER ENTRY_POINT 'f' MODULE_NAME 'm'", K::stmtDDL},
        {"GRANT SELECT ON T TO PUBLIC", K::stmtDDL},
        {"REVOKE SELECT ON T FROM PUBLIC", K::stmtDDL},
        {"ALTER TABLE T ADD B INTEGER", K::stmtDDL},
        {"SET GENERATOR G TO 5", K::stmtDDL},
        {"SET STATISTICS INDEX IX1", K::stmtDDL},
        {"SET STATISTICS ON", K::stmtSET},
        {"SET SQL DIALECT 3", K::stmtSET},
        {"SET SQL LEVEL 3", K::stmtERR},
        {"SET NAMES WIN1250", K::stmtSET},
        {"SET SAVEPOINTS OFF", K::stmtSET},
        {"SET AUTODDL", K::stmtERR},
        {"SET TERM ^ ^ ^", K::stmtERR},
        {"SET TRANSACTION READ COMMITTED", K::stmtERR},
        {"INPUT", K::stmtERR},
        {"SHOW TABLES", K::stmtERR},
    };
    for (const KindCase& c : cases) {
        Recorder recorder;
        const std::string text = c.statement;
        const std::vector<Event> events = recorder.Run({text + ";"});
        ASSERT_EQ(events.size(), 1u) << text;
        // For SET, the event text holds only the words after SET, so only the kind is compared.
        if (c.kind == K::stmtERR) {
            EXPECT_EQ(events[0], Err("Invalid statement", text, 1));
        } else if (c.kind == K::stmtSET) {
            EXPECT_EQ(events[0].kind, K::stmtSET) << text;
        } else {
            EXPECT_EQ(events[0], Stmt(c.kind, text));
        }
    }
}

// Tokens split on spaces only. The last token is upper-cased when the terminator touches it, as
// with the password in the first entry, but not when a space comes before ";".
TEST(ScriptParser, LastWordIsUpperCasedOnlyWhenItTouchesTheTerminator) {
    TQ7IBSQLParser parser;
    std::vector<std::vector<std::string>> seen;
    parser.OnParse = [&](ScriptEventSender&, K, const std::string&) {
        std::vector<std::string> words;
        // Copied inside the callback, where Tokens() describes the statement being raised.
        for (size_t i = 0; i < parser.Tokens().size(); ++i) words.emplace_back(parser.Tokens()[i]);
        seen.push_back(words);
    };
    parser.SetScript({"CONNECT 'db' USER 'sysdba' PASSWORD żółw;", "CONNECT 'db' password secret ;",
                      "CREATE VIEW V AS\r\nSELECT 1 FROM T;"});
    parser.Parse();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"CONNECT", "'db'", "USER", "'sysdba'", "PASSWORD", "ŻÓŁW"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"CONNECT", "'db'", "password", "secret"}));
    // Line breaks do not part words.
    EXPECT_EQ(seen[2], (std::vector<std::string>{"CREATE", "VIEW", "V", "AS\r\nSELECT", "1", "FROM", "T"}));
}

// SET TERM changes the parser itself, so the next SetScript and Parse still split on "!!" and
// leave the inner ";" in place.
TEST(ScriptParser, TerminatorStaysForTheNextRun) {
    Recorder recorder;
    recorder.Run({"SET TERM !! ;"});
    EXPECT_EQ(recorder.parser.Terminator(), "!!");
    EXPECT_EQ(recorder.Run({"SELECT 1; FROM T!!"}), (std::vector<Event>{Stmt(K::stmtDML, "SELECT 1; FROM T")}));
}

class ParserInput : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test::MakeTestFolder("parser-input"); }
    // Written in binary so line endings reach the file exactly as given. The path is returned for
    // use in INPUT.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = folder_ + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, before any
        // parser reads the file.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string folder_;
};

TEST_F(ParserInput, IncludedFileIsReadBeforeTheRestOfTheScript) {
    const std::string path = Write("Included.sql", "SELECT 1 FROM T;\nSELECT 2\r\nFROM T;\n\n");
    // The name touches the terminator (so its word is upper-cased) yet is used as written.
    Recorder recorder;
    EXPECT_EQ(recorder.Run({"SELECT 0 FROM T;", "INPUT " + path + ";", "", "SELECT 3 FROM T;", "BAD;"}),
              (std::vector<Event>{Stmt(K::stmtDML, "SELECT 0 FROM T"), Stmt(K::stmtDML, "SELECT 1 FROM T"),
                                  Stmt(K::stmtDML, "SELECT 2\r\nFROM T"), Stmt(K::stmtDML, "SELECT 3 FROM T"),
                                  Err("Invalid statement", "BAD", 5)}));
}

TEST_F(ParserInput, QuotedNameAndWindows1250Text) {
    const std::string path = Write("a b.sql", "INSERT INTO T VALUES ('\xB9\xE6');\n");  // "ąć" in Windows-1250
    Recorder recorder;
    EXPECT_EQ(recorder.Run({"INPUT '" + path + "';"}),
              (std::vector<Event>{Stmt(K::stmtDML, "INSERT INTO T VALUES ('ąć')")}));
}

// A missing file is reported with its path in the message and the INPUT statement as its text.
// Parsing then goes on with the next statement.
TEST_F(ParserInput, MissingFileIsReportedAndTheRunGoesOn) {
    Recorder recorder;
    const std::string path = folder_ + "/missing.sql";
    const std::vector<Event> events = recorder.Run({"INPUT '" + path + "';", "SELECT 1 FROM T;"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].error);
    EXPECT_NE(events[0].message.find(path), std::string::npos) << events[0].message;
    EXPECT_EQ(events[0].text, "INPUT '" + path + "'");
    EXPECT_EQ(events[1], Stmt(K::stmtDML, "SELECT 1 FROM T"));
}

// a inputs b and b inputs a. Inputting a again while a is still open is refused as recursive.
// Trace: 1, 2, error, 3, then a second pass of 1, 2, error.
TEST_F(ParserInput, FilesThatInputEachOtherAreReadOnceAndReported) {
    const std::string a = folder_ + "/a.sql";
    const std::string b = Write("b.sql", "SELECT 2 FROM T;\nINPUT '" + a + "';\n");
    // a is written after b, whose content already names a's path. Each file is only read when an
    // INPUT reaches it.
    Write("a.sql", "SELECT 1 FROM T;\nINPUT '" + b + "';\n");
    Recorder recorder;
    const std::vector<Event> events = recorder.Run({"INPUT '" + a + "';", "SELECT 3 FROM T;", "INPUT '" + a + "';"});
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0], Stmt(K::stmtDML, "SELECT 1 FROM T"));
    EXPECT_EQ(events[1], Stmt(K::stmtDML, "SELECT 2 FROM T"));
    EXPECT_TRUE(events[2].error);
    EXPECT_NE(events[2].message.find("Recursive INPUT"), std::string::npos) << events[2].message;
    EXPECT_EQ(events[3], Stmt(K::stmtDML, "SELECT 3 FROM T"));
    // The main script may INPUT the same file again: only a loop is refused.
    EXPECT_EQ(events[4], Stmt(K::stmtDML, "SELECT 1 FROM T"));
    EXPECT_EQ(events[5], Stmt(K::stmtDML, "SELECT 2 FROM T"));
    EXPECT_TRUE(events[6].error);
}

// Pausing inside OnParse stops the run after the current statement, so Run returns two events.
// Clearing the pause raises the remaining statement from within SetPaused, which is why events has
// three entries straight after it.
TEST(ScriptParser, PausedStopsTheRunAndClearingItGoesOn) {
    Recorder recorder;
    recorder.parser.OnParse = [&](ScriptEventSender&, K kind, const std::string& text) {
        recorder.events.push_back(Stmt(kind, text));
        if (text == "SELECT 2 FROM T") recorder.parser.SetPaused(true);
    };
    EXPECT_EQ(recorder.Run({"SELECT 1 FROM T; SELECT 2 FROM T;", "SELECT 3 FROM T;"}).size(), 2u);
    EXPECT_TRUE(recorder.parser.Paused());
    recorder.parser.SetPaused(false);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[2], Stmt(K::stmtDML, "SELECT 3 FROM T"));
}

// Pausing and resuming within OnError parses the rest before the handler returns, so three events
// already exist when it ends. The outer Parse adds nothing more.
TEST(ScriptParser, ResumingInsideAHandlerParsesTheRestThere) {
    Recorder recorder;
    size_t eventsWhenResumed = 0;
    recorder.parser.OnError = [&](ScriptEventSender&, const std::string& message, const std::string& text, int32_t line) {
        recorder.events.push_back(Err(message, text, line));
        recorder.parser.SetPaused(true);
        recorder.parser.SetPaused(false);
        eventsWhenResumed = recorder.events.size();
    };
    const std::vector<Event> events = recorder.Run({"BAD ONE;", "SELECT 1 FROM T;", "SELECT 2 FROM T;"});
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(eventsWhenResumed, 3u);
}

// An exception thrown in a handler leaves Parse, and the second statement is never raised.
TEST(ScriptParser, ExceptionFromHandlerLeavesParse) {
    Recorder recorder;
    recorder.parser.OnParse = [&](ScriptEventSender&, K, const std::string& text) {
        recorder.events.push_back(Stmt(K::stmtDML, text));
        throw std::runtime_error("server said no");
    };
    EXPECT_THROW(recorder.Run({"SELECT 1 FROM T;", "SELECT 2 FROM T;"}), std::runtime_error);
    EXPECT_EQ(recorder.events.size(), 1u);
}

}  // namespace
}  // namespace marlo
