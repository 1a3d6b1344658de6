/*
 * Runs an SQL script statement by statement. TQ7IBSQLParser splits the script and calls back into
 * this class: HandleStatement runs each statement through RunStatement, then passes it on to
 * OnParse. DDL runs on a transaction of its own, committed after every statement while AUTODDL is
 * on. DML runs on the dataset given, or on an internal statement in the script's transaction. A
 * server error pauses the parser, and OnExecuteError may resume it. CONNECT and CREATE DATABASE
 * switch the script to a connection and transaction it owns, and the DDL statement and
 * dmlStatement_ are rebuilt whenever the connection changes.
 */
#include "convert/script_executor.h"

#include "base/text_utils.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace marlo {

namespace {

using K = TQ7IBParseKind;

// When the first character is a quote, the first and the last character go.
std::string Unquote(const std::string& word) {
    // Only the first character is checked. "'db.fdb'" gives db.fdb, and a lone quote gives an
    // empty string.
    if (!word.empty() && (word.front() == '\'' || word.front() == '"')) {
        return word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string();
    }
    return word;
}

// The whole word must be digits with an optional '-'. An empty word, "3a" or "+3" throws
// invalid_argument, which HandleStatement does not catch as FbError.
int ToInteger(const std::string& word) {
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (word.empty() || ec != std::errc() || ptr != end) {
        throw std::invalid_argument("'" + word + "' is not a valid integer value");
    }
    return value;
}

// A commit that fails (Firebird reports many dependency errors only then) leaves the transaction
// open, and every later commit would fail the same way: roll it back and report the commit's error.
void CommitOrRollBack(FbTransaction& transaction, bool retaining) {
    // Only FbError is handled. Any other exception passes through with the transaction left as it
    // is.
    try {
        if (retaining) {
            transaction.CommitRetaining();
        } else {
            transaction.Commit();
        }
    } catch (const FbError&) {
        try {
            if (transaction.Active()) transaction.Rollback();
        } catch (const FbError&) {
            // The commit's error is the one worth reporting.
        }
        throw;
    }
}

// Used when a DDL statement has already failed, so that the statement's own error is the one
// rethrown.
void RollBackQuietly(FbTransaction& transaction) noexcept {
    try {
        if (transaction.Active()) transaction.Rollback();
    } catch (const FbError&) {
    }
}

}  // namespace

// The parser is owned by the script, so the callbacks that capture this never outlive it.
TQ7IBScript::TQ7IBScript(FbClient& client) : client_(client), parser_(std::make_unique<TQ7IBSQLParser>()) {
    parser_->OnError = [this](ScriptEventSender&, const std::string& message, const std::string& text, int32_t line) {
        HandleParseError(message, text, line);
    };
    parser_->OnParse = [this](ScriptEventSender&, TQ7IBParseKind kind, const std::string& text) {
        HandleStatement(kind, text);
    };
}

TQ7IBScript::~TQ7IBScript() {
    // Statements go before their transactions; an active transaction of the script's own is rolled
    // back as it goes, and the script's own connection is detached last.
    dmlStatement_.reset();
    ddlStatement_.reset();
    ddlTransaction_.reset();
    ownTransaction_.reset();
    ownDatabase_.reset();
}

// Outside ExecuteScript only the flag changes. ExecuteScript starts the statistics itself when the
// flag is set.
void TQ7IBScript::SetStatistics(bool value) {
    if (value == statistics_) return;
    statistics_ = value;
    if (!executing_) return;
    if (value) {
        if (database_ != nullptr && database_->Connected()) stats_.Start();
    } else {
        stats_.Stop();
    }
}

// The DDL transaction and both statements belong to the old connection, so they are dropped before
// the pointer changes. dmlStatement_ is built again when ExecuteDML needs it. transaction_ is left
// alone, and the caller must give one that matches.
void TQ7IBScript::SetDatabase(FbConnection* database) {
    if (database == database_) return;
    dmlStatement_.reset();
    ddlStatement_.reset();
    ddlTransaction_.reset();
    database_ = database;
    if (database_ != nullptr) {
        // Definitions run without transaction parameters: the server's defaults apply.
        ddlTransaction_ = std::make_unique<FbTransaction>(*database_);
        ddlStatement_ = std::make_unique<FbStatement>(*ddlTransaction_);
    }
    stats_.SetDatabase(database_);
}

// A null transaction drops the DML statement, so the next DML fails in RequireTransaction unless
// dataset_ is set.
void TQ7IBScript::SetTransaction(FbTransaction* transaction) {
    transaction_ = transaction;
    if (dmlStatement_) {
        if (transaction_ != nullptr) {
            dmlStatement_->SetTransaction(*transaction_);
        } else {
            dmlStatement_.reset();
        }
    }
}

void TQ7IBScript::SetTerminator(const std::string& terminator) {
    if (terminator == terminator_) return;
    terminator_ = terminator;
    parser_->SetTerminator(terminator);
}

// Per-run state is reset before parsing. EndOfRun clears executing_ and the DML statement even
// when Parse throws.
void TQ7IBScript::ExecuteScript() {
    continue_ = true;
    executing_ = true;
    characterSet_.clear();
    inBatch_ = false;
    batchStatements_.clear();
    struct EndOfRun {
        TQ7IBScript& script;
        ~EndOfRun() {
            script.executing_ = false;
            script.dmlStatement_.reset();
        }
    } endOfRun{*this};

    stats_.Clear();
    if (statistics_ && database_ != nullptr && database_->Connected()) stats_.Start();
    parser_->Parse();
    if (statistics_) stats_.Stop();
}

void TQ7IBScript::HandleParseError(const std::string& message, const std::string& text, int32_t line) {
    if (OnParseError) OnParseError(*this, message, text, line);
    // Pausing stops the parser from handing on further statements.
    parser_->SetPaused(true);
}

// On a server error, continue_ is set false before the handler runs, so ignore starts false and
// the script stays paused unless the handler sets it true. Without a handler, the error leaves
// through the parser and ExecuteScript. OnParse hears only statements that succeeded.
void TQ7IBScript::HandleStatement(TQ7IBParseKind kind, const std::string& text) {
    if (KeepResponsive) KeepResponsive();
    try {
        RunStatement(kind, text);
    } catch (const FbError& error) {
        continue_ = false;
        parser_->SetPaused(true);
        if (!OnExecuteError) throw;
        bool ignore = continue_;
        OnExecuteError(*this, error.Message(), text, parser_->StatementLine(), ignore);
        continue_ = ignore;
        if (ignore) parser_->SetPaused(false);
        return;
    }
    if (OnParse) OnParse(*this, kind, text);
}

void TQ7IBScript::RunStatement(TQ7IBParseKind kind, const std::string& text) {
    // Inside a batch block, DDL and DML are only collected. Any other kind, apart from a
    // terminator change or the batch's end, is an error.
    if (inBatch_) {
        switch (kind) {
        case K::stmtDDL:
        case K::stmtDML:
            batchStatements_.push_back(text);
            return;
        case K::stmtTERM:
            terminator_ = Trim(text);
            return;
        case K::stmtBatchExecute:
            RunBatch();
            return;
        default:
            throw FbError(-1, "Only DDL and DML (excluding Select statements) allowed within a Batch block");
        }
    }
    switch (kind) {
    case K::stmtDDL: ExecuteDDL(text); break;
    case K::stmtDML: ExecuteDML(text); break;
    case K::stmtSET: ExecuteSet(); break;
    case K::stmtCONNECT: ExecuteConnect(); break;
    case K::stmtDrop: ExecuteDropDatabase(); break;
    case K::stmtCREATE: ExecuteCreateDatabase(); break;
    case K::stmtTERM: terminator_ = Trim(text); break;
    case K::stmtCOMMIT:
    case K::stmtROLLBACK:
    case K::stmtCOMMITRetaining:
    case K::stmtROLLBACKRetaining: EndTransactions(kind); break;
    case K::stmtReconnect: ExecuteReconnect(); break;
    case K::stmtRollbackSavePoint:
        // "ROLLBACK TO SAVEPOINT name" has four tokens, with the name at index 3. Any longer form
        // is read at index 4.
        RequireTransaction().RollbackToSavepoint(parser_->Tokens().size() == 4 ? Word(3) : Word(4));
        break;
    case K::stmtReleaseSavePoint: RequireTransaction().ReleaseSavepoint(Word(2)); break;
    case K::stmtStartSavepoint: {
        FbTransaction& transaction = RequireTransaction();
        // A savepoint needs a running transaction, so one is started here.
        if (!transaction.Active()) transaction.Start();
        transaction.StartSavepoint(Word(1));
        break;
    }
    case K::stmtBatchStart:
        inBatch_ = true;
        batchStatements_.clear();
        break;
    default:
        break;
    }
}

// The same statement ends both the script's transaction and the DDL transaction, each only if it
// is active. With AUTODDL off, DDL runs in transaction_, so one COMMIT covers it.
void TQ7IBScript::EndTransactions(TQ7IBParseKind kind) {
    const auto end = [kind](FbTransaction& transaction) {
        switch (kind) {
        case K::stmtCOMMIT: CommitOrRollBack(transaction, false); break;
        case K::stmtCOMMITRetaining: CommitOrRollBack(transaction, true); break;
        case K::stmtROLLBACK: transaction.Rollback(); break;
        default: transaction.RollbackRetaining(); break;
        }
    };
    if (transaction_ != nullptr && transaction_->Active()) end(*transaction_);
    if (ddlTransaction_ && ddlTransaction_->Active()) end(*ddlTransaction_);
}

// Batch state is cleared before the throw, so the script leaves batch mode and HandleStatement
// reports the error like any other.
void TQ7IBScript::RunBatch() {
    batchStatements_.clear();
    inBatch_ = false;
    // The Firebird client library has no call that runs a list of statements in one go.
    throw FbError("Batch execution is not available in the Firebird client library "
                  "(isc_dsql_batch_execute_immed)");
}

FbTransaction& TQ7IBScript::RequireTransaction() const {
    if (transaction_ == nullptr) throw FbError("The script has no transaction");
    return *transaction_;
}

// An index past the last token reads as "", so checks such as Word(2) == "ON" are simply false.
std::string TQ7IBScript::Word(size_t index) const {
    const ScriptTokenList& tokens = parser_->Tokens();
    return index < tokens.size() ? std::string(tokens[index]) : std::string();
}

// With AUTODDL on, each statement runs in ddlTransaction_ and is committed at once, or rolled back
// on error. Otherwise it runs in transaction_ and waits for COMMIT.
void TQ7IBScript::ExecuteDDL(const std::string& sql) {
    if (database_ == nullptr) throw FbError("The script has no database");
    FbTransaction& transaction = autoDDL_ ? *ddlTransaction_ : RequireTransaction();
    if (ddlStatement_->Transaction() != &transaction) ddlStatement_->SetTransaction(transaction);
    if (!transaction.Active()) transaction.Start();
    // Parameter markers are not looked for: a ":variable" of a procedure body belongs to the server.
    ddlStatement_->SetSql(sql, false);
    try {
        ddlStatement_->Execute();
    } catch (const FbError&) {
        if (autoDDL_) RollBackQuietly(transaction);
        throw;
    }
    if (autoDDL_) CommitOrRollBack(transaction, false);
}

// The first two tokens decide whether this is EXECUTE BLOCK. The dataset, when given, runs the
// statement with its own transaction binding. Otherwise dmlStatement_ is built on first use and
// moved to transaction_ when that has changed.
void TQ7IBScript::ExecuteDML(const std::string& sql) {
    // The ":name"s of an EXECUTE BLOCK body are the block's own variables, not parameters.
    const ScriptTokenList& tokens = parser_->Tokens();
    const bool executeBlock = tokens.size() >= 2 && UpperAscii(tokens[0]) == "EXECUTE" &&
                              UpperAscii(tokens[1]).starts_with("BLOCK");
    FbStatement* statement = dataset_;
    if (statement == nullptr) {
        FbTransaction& transaction = RequireTransaction();
        if (!dmlStatement_) {
            dmlStatement_ = std::make_unique<FbStatement>(transaction);
        } else if (dmlStatement_->Transaction() != &transaction) {
            dmlStatement_->SetTransaction(transaction);
        }
        statement = dmlStatement_.get();
    }
    // Closing first ends any cursor left open by the previous SELECT before the SQL is replaced.
    statement->Close();
    statement->SetSql(sql, !executeBlock);
    if (FbTransaction* transaction = statement->Transaction(); transaction != nullptr && !transaction->Active()) {
        transaction->Start();
    }
    statement->Prepare();
    // Setting pause leaves the statement prepared but not executed, and the parser paused. The
    // handler may then set values and resume.
    if (!statement->ParamNames().empty() && OnParamCheck) {
        bool pause = false;
        OnParamCheck(*this, pause);
        if (pause) {
            parser_->SetPaused(true);
            return;
        }
    }
    // A SELECT opens its cursor; its rows are left to whoever reads the dataset.
    statement->Execute();
}

// Unknown options and SET SQL without DIALECT are ignored. Only a dialect that differs from the
// connection's triggers a reattach. SAVEPOINTS OFF adds no_savepoint once, and any other value
// removes it.
void TQ7IBScript::ExecuteSet() {
    const std::string option = UpperCase1250(Word(1));
    if (option == "AUTODDL") {
        autoDDL_ = Word(2) == "ON";
    } else if (option == "STATISTICS") {
        SetStatistics(Word(2) == "ON");
    } else if (option == "SQL") {
        if (UpperCase1250(Word(2)) != "DIALECT") return;
        sqlDialect_ = ToInteger(Word(3));
        if (database_ != nullptr && database_->SqlDialect() != sqlDialect_) {
            if (database_->Connected()) {
                Reattach(sqlDialect_);
            } else {
                database_->SetSqlDialect(sqlDialect_);
            }
        }
    } else if (option == "NAMES") {
        characterSet_ = Word(2);
    } else if (option == "SAVEPOINTS") {
        if (transaction_ == nullptr) return;
        std::vector<std::string> params = transaction_->Params();
        const auto found = std::find(params.begin(), params.end(), "no_savepoint");
        if (Word(2) == "OFF") {
            if (found == params.end()) params.push_back("no_savepoint");
        } else if (found != params.end()) {
            params.erase(found);
        }
        transaction_->SetParams(std::move(params));
    }
}

// Detaches and attaches again with the same name and parameters, in the given dialect.
void TQ7IBScript::Reattach(int dialect) {
    // The name and parameters are copied before Detach, because the connection is reopened from
    // them.
    const std::string name = database_->DatabaseName();
    const std::vector<std::string> params = database_->Params();
    database_->Detach();
    database_->SetSqlDialect(dialect);
    database_->Attach(name, params);
}

// Pointers into the owned objects are cleared before those objects are destroyed. database_ is
// then set null so that SetDatabase always builds a new DDL transaction and statement on the new
// connection. A dataset given from outside is moved onto the new transaction.
void TQ7IBScript::UsePrivateConnection() {
    // Everything bound to the old connection goes first.
    dmlStatement_.reset();
    ddlStatement_.reset();
    ddlTransaction_.reset();
    if (transaction_ == ownTransaction_.get()) transaction_ = nullptr;
    ownTransaction_.reset();
    if (database_ == ownDatabase_.get()) database_ = nullptr;
    ownDatabase_.reset();

    ownDatabase_ = std::make_unique<FbConnection>(client_);
    database_ = nullptr;
    SetDatabase(ownDatabase_.get());
    ownTransaction_ = std::make_unique<FbTransaction>(*ownDatabase_);
    transaction_ = ownTransaction_.get();
    if (dataset_ != nullptr) dataset_->SetTransaction(*transaction_);
}

// Only the owned connection is ever detached here. A connection given from outside is first
// replaced by a private one. Example: CONNECT 'x.fdb' USER 'u' PASSWORD 'p' attaches with
// user_name=u and password=p, plus lc_ctype when SET NAMES came earlier.
void TQ7IBScript::ExecuteConnect() {
    if (database_ == nullptr || database_ != ownDatabase_.get()) UsePrivateConnection();
    database_->Detach();
    database_->SetSqlDialect(sqlDialect_);
    const size_t n = parser_->Tokens().size();
    const std::string name = Unquote(Word(1));
    std::vector<std::string> params;
    std::string paramName;
    // Tokens from index 2 on are read as keyword and value pairs. A trailing token without a value
    // is skipped.
    for (size_t i = 2; i + 1 < n; i += 2) {
        const std::string keyword = UpperCase1250(Word(i));
        if (keyword == "USER") {
            paramName = "user_name";
        } else if (keyword == "PASSWORD") {
            paramName = "password";
        } else if (keyword == "ROLE") {
            paramName = "user_role";
        }
        params.push_back(paramName + "=" + Unquote(Word(i + 1)));
    }
    if (!characterSet_.empty()) params.push_back("lc_ctype=" + characterSet_);
    database_->Attach(name, params);
}

// The name is token 2, and the pairs after it are copied as written, one pair per line. So CREATE
// DATABASE 'x.fdb' PAGE_SIZE n becomes "CREATE DATABASE 'x.fdb' PAGE_SIZE n".
void TQ7IBScript::ExecuteCreateDatabase() {
    UsePrivateConnection();
    const size_t n = parser_->Tokens().size();
    std::string sql = "CREATE DATABASE '" + Unquote(Word(2)) + "' ";
    for (size_t i = 3; i + 1 < n; i += 2) {
        if (i > 3) sql += "\r\n";
        sql += Word(i) + " " + Word(i + 1);
    }
    database_->SetSqlDialect(sqlDialect_);
    database_->ExecuteCreateDatabase(sql);
    if (statistics_ && database_->Connected()) stats_.Start();
}

void TQ7IBScript::ExecuteReconnect() {
    // Attaches again in the connection's current dialect, with the same name and parameters.
    if (database_ != nullptr) Reattach(database_->SqlDialect());
}

void TQ7IBScript::ExecuteDropDatabase() {
    if (database_ == nullptr) throw FbError("The script has no database");
    database_->DropDatabase();
}

}  // namespace marlo
