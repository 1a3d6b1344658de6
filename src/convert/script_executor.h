#pragma once

#include "convert/script_parser.h"
#include "convert/script_stats.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marlo {

class FbClient;
class FbConnection;
class FbStatement;
class FbTransaction;

class TQ7IBScript;

// A statement failed on the server: (Sender, Error, SQLText, LineIndex, Ignore). Setting Ignore goes
// on with the next statement at once.
using TQ7IBSQLExecuteError = std::function<void(ScriptEventSender& sender, const std::string& error,
                                                const std::string& sqlText, int32_t lineIndex, bool& ignore)>;
// A data statement has parameters: (Sender, Pause). Setting Pause stops the run before it executes.
using TQ7IBScriptParamCheck = std::function<void(TQ7IBScript& sender, bool& pause)>;

// Runs a Firebird SQL script against a database. Definitions run in a transaction of their own that
// is committed after every statement (AutoDDL); data statements run in the caller's transaction;
// COMMIT, ROLLBACK and savepoints act on it; SET options, CONNECT, CREATE DATABASE, DROP DATABASE,
// RECONNECT and batches are understood. Server errors come back through OnExecuteError or as FbError
// exceptions; statements that cannot be read go to OnParseError and end the run quietly.
//
// Database, Transaction and Dataset are the caller's unless the script made them (CONNECT, CREATE
// DATABASE); the caller keeps its own objects alive while they are set here.
class TQ7IBScript : public ScriptEventSender {
public:
    // The client library is used for the connections a script makes itself.
    explicit TQ7IBScript(FbClient& client);
    // Rolls back the transactions the script still holds open and detaches its own connection.
    ~TQ7IBScript() override;
    TQ7IBScript(const TQ7IBScript&) = delete;
    TQ7IBScript& operator=(const TQ7IBScript&) = delete;

    TQ7IBSQLParseError OnParseError;
    TQ7IBSQLParseStmt OnParse;
    TQ7IBSQLExecuteError OnExecuteError;
    TQ7IBScriptParamCheck OnParamCheck;
    // Called before each statement, so that a window can handle its messages during a long script.
    std::function<void()> KeepResponsive;

    bool AutoDDL() const { return autoDDL_; }
    void SetAutoDDL(bool value) { autoDDL_ = value; }
    // During a run, switching on takes the start values and switching off adds the differences.
    bool Statistics() const { return statistics_; }
    void SetStatistics(bool value);

    FbStatement* Dataset() const { return dataset_; }
    void SetDataset(FbStatement* dataset) { dataset_ = dataset; }
    FbConnection* Database() const { return database_; }
    void SetDatabase(FbConnection* database);
    FbTransaction* Transaction() const { return transaction_; }
    void SetTransaction(FbTransaction* transaction);

    const std::string& Terminator() const { return terminator_; }
    void SetTerminator(const std::string& terminator);

    const std::vector<std::string>& Script() const { return parser_->Script(); }
    std::vector<std::string>& Script() { return parser_->Script(); }
    void SetScript(std::vector<std::string> script) { parser_->SetScript(std::move(script)); }

    TQ7IBSQLParser& Parser() { return *parser_; }
    const TQ7IBScriptStats& Stats() const { return stats_; }
    // The dialect given to the connections the script makes (SET SQL DIALECT).
    int SqlDialect() const { return sqlDialect_; }

    // Runs the whole script. Failures come as events or exceptions (FbError for the server's).
    void ExecuteScript();

protected:
    virtual void ExecuteDML(const std::string& sql);
    virtual void ExecuteDDL(const std::string& sql);
    virtual void ExecuteSet();
    virtual void ExecuteConnect();
    virtual void ExecuteCreateDatabase();
    virtual void ExecuteReconnect();
    virtual void ExecuteDropDatabase();

private:
    void HandleParseError(const std::string& message, const std::string& text, int32_t line);
    void HandleStatement(TQ7IBParseKind kind, const std::string& text);
    void RunStatement(TQ7IBParseKind kind, const std::string& text);
    void EndTransactions(TQ7IBParseKind kind);
    void RunBatch();
    void UsePrivateConnection();
    void Reattach(int dialect);
    FbTransaction& RequireTransaction() const;
    std::string Word(size_t index) const;

    FbClient& client_;
    // Declared first so that they go last: everything below may refer to them.
    std::unique_ptr<FbConnection> ownDatabase_;
    std::unique_ptr<FbTransaction> ownTransaction_;

    FbConnection* database_ = nullptr;
    FbTransaction* transaction_ = nullptr;
    FbStatement* dataset_ = nullptr;
    std::unique_ptr<FbTransaction> ddlTransaction_;
    std::unique_ptr<FbStatement> ddlStatement_;
    std::unique_ptr<FbStatement> dmlStatement_;
    std::unique_ptr<TQ7IBSQLParser> parser_;
    TQ7IBScriptStats stats_;

    bool autoDDL_ = true;
    bool statistics_ = true;
    std::string terminator_ = ";";
    bool continue_ = true;
    int sqlDialect_ = 3;
    std::string characterSet_;
    bool executing_ = false;
    bool inBatch_ = false;
    std::vector<std::string> batchStatements_;
};

}  // namespace marlo
