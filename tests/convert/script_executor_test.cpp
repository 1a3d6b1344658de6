// The script executor against the real Firebird 4.0 test server.
#include "convert/script_executor.h"

#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marlo {
namespace {

namespace fs = std::filesystem;
using K = TQ7IBParseKind;

struct ExecuteErrorSeen {
    std::string error;
    std::string text;
    int32_t line = 0;
};

// Each test gets a fresh folder and database, with the script wired to the fixture's own
// connection and transaction. Effects are then checked through separate connections, so only
// committed work is seen.
class ScriptExecutorTest : public ::testing::Test {
protected:
    // The database has to be created before the script is pointed at the connection. transaction_
    // already exists over connection_ but is not started here. Tests expect it active only after
    // the script has run data statements.
    void SetUp() override {
        folder_ = test::MakeTestFolder("script");
        name_ = NameOf("main.fdb");
        std::vector<std::string> params = Params();
        params.push_back("page_size=4096");
        params.push_back("set_db_charset=WIN1250");
        connection_.CreateDatabase(name_, params);
        script_.SetDatabase(&connection_);
        script_.SetTransaction(&transaction_);
    }

    // Every helper uses the newer test server from the shared registry, including its user and
    // password.
    const test::FirebirdTestServer& Server() const { return test::TestServers::Get().newServer; }
    std::vector<std::string> Params() const { return AttachParams(Server().user, Server().password); }
    // Maps a file in the test folder to the name the server attaches with. The same form is later
    // compared with Database()->DatabaseName().
    std::string NameOf(const std::string& file) const { return Server().DatabaseName(folder_ + "/" + file); }

    // Replaces the lines and executes them. The script object keeps its state between calls in one
    // test (AutoDDL, terminator, connection, pause), and later runs rely on it.
    void Run(std::vector<std::string> lines) {
        script_.SetScript(std::move(lines));
        script_.ExecuteScript();
    }

    // A value read through a connection of its own, so only committed work counts.
    int64_t CountIn(const std::string& database, const std::string& sql) const {
        // client_ is mutable so that this const helper can hand it to a new connection.
        FbConnection other(client_);
        other.Attach(database, Params());
        FbTransaction transaction(other, ReadCommittedParams());
        FbStatement query(transaction);
        query.SetSql(sql);
        query.Execute();
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in void functions.
        // A missing row is reported, but the column is still read.
        EXPECT_TRUE(query.Fetch());
        return query.Column(0).AsInt64();
    }
    int64_t Count(const std::string& sql) const { return CountIn(name_, sql); }
    int64_t Tables(const std::string& name) const { return TablesIn(name_, name); }
    int64_t TablesIn(const std::string& database, const std::string& name) const {
        // RDB$RELATIONS also lists views, which the dependency test relies on for V1. The name is
        // pasted into the literal as given, so callers pass the stored upper-case form.
        return CountIn(database, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + name + "'");
    }

    // Records every execution error. ignore is handed back through ignoreIt: true lets the script
    // skip the failed statement and go on, false stops it. The handler also checks that ignoreIt
    // arrives false on every call.
    void CollectExecuteErrors(bool ignore) {
        script_.OnExecuteError = [this, ignore](ScriptEventSender& sender, const std::string& error,
                                                const std::string& text, int32_t line, bool& ignoreIt) {
            EXPECT_EQ(&sender, &script_);
            EXPECT_FALSE(ignoreIt);
            executeErrors_.push_back({error, text, line});
            ignoreIt = ignore;
        };
    }

    // Declared first because members are built in declaration order, and connection_, transaction_
    // and script_ take client_ or connection_ in their initializers. They are destroyed in
    // reverse: script_, then transaction_, then connection_.
    mutable FbClient client_;
    std::string folder_;
    std::string name_;
    FbConnection connection_{client_};
    // Built with ReadCommittedParams(). SetOptions compares the params back against that value
    // once savepoints are turned on again.
    FbTransaction transaction_{connection_, ReadCommittedParams()};
    TQ7IBScript script_{client_};
    // Filled only after CollectExecuteErrors has installed its handler.
    std::vector<ExecuteErrorSeen> executeErrors_;
};

// Without an OnExecuteError handler the server's error leaves ExecuteScript as FbError. The
// duplicate CREATE TABLE A fails at the third entry. A and B were committed as each ran, so a
// separate connection sees them. C never runs, and the parser is left paused.
TEST_F(ScriptExecutorTest, FailingDefinitionLeavesEarlierOnesCommittedAndRaises) {
    try {
        Run({"CREATE TABLE A (X INTEGER);", "CREATE TABLE B (X INTEGER);", "CREATE TABLE A (Y INTEGER);",
             "CREATE TABLE C (X INTEGER);"});
        FAIL() << "no error";
    } catch (const FbError& e) {
        EXPECT_NE(e.Code(), 0);
        // This only checks that the message mentions the table name, which is a deliberately loose
        // match on "A".
        EXPECT_NE(std::string(e.what()).find("A"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Tables("A"), 1);
    EXPECT_EQ(Tables("B"), 1);
    EXPECT_EQ(Tables("C"), 0);
    EXPECT_TRUE(script_.Parser().Paused());
}

// With errors ignored, the failed statement is reported once, with its text and line, and the run
// goes on with the next entry.
TEST_F(ScriptExecutorTest, IgnoredErrorGoesOnWithTheNextStatement) {
    CollectExecuteErrors(true);
    std::vector<std::string> parsed;
    script_.OnParse = [&](ScriptEventSender& sender, K, const std::string& text) {
        EXPECT_EQ(&sender, &script_);
        parsed.push_back(text);
    };
    Run({"CREATE TABLE A (X INTEGER);", "CREATE TABLE B (X INTEGER);", "CREATE TABLE A (Y INTEGER);",
         "CREATE TABLE C (X INTEGER);"});
    ASSERT_EQ(executeErrors_.size(), 1u);
    EXPECT_EQ(executeErrors_[0].text, "CREATE TABLE A (Y INTEGER)");
    EXPECT_EQ(executeErrors_[0].line, 3);
    EXPECT_FALSE(executeErrors_[0].error.empty());
    // The failed statement is not passed on.
    EXPECT_EQ(parsed, (std::vector<std::string>{"CREATE TABLE A (X INTEGER)", "CREATE TABLE B (X INTEGER)",
                                                "CREATE TABLE C (X INTEGER)"}));
    // C exists, so execution resumed after the ignored error.
    EXPECT_EQ(Tables("C"), 1);
}

// Stopping is quiet: Run returns normally instead of throwing, and the statement after the failure
// never runs.
TEST_F(ScriptExecutorTest, ErrorNotIgnoredStopsQuietly) {
    CollectExecuteErrors(false);
    Run({"CREATE TABLE A (Y UNKNOWN_TYPE);", "CREATE TABLE B (X INTEGER);"});
    EXPECT_EQ(executeErrors_.size(), 1u);
    EXPECT_EQ(Tables("B"), 0);
}

// The handler counts A in another connection at each DDL and COMMIT event. The expected {0, 1}
// shows two things: the CREATE stays uncommitted with AutoDDL off, and the COMMIT event is raised
// once the commit is done. SET AUTODDL is not a DDL event, so it adds no entry.
TEST_F(ScriptExecutorTest, AutoDdlOffKeepsDefinitionsUncommittedUntilCommit) {
    std::vector<int64_t> visible;
    script_.OnParse = [&](ScriptEventSender&, K kind, const std::string&) {
        if (kind == K::stmtDDL || kind == K::stmtCOMMIT) visible.push_back(Tables("A"));
    };
    Run({"SET AUTODDL OFF;", "CREATE TABLE A (X INTEGER);", "COMMIT;"});
    EXPECT_FALSE(script_.AutoDDL());
    EXPECT_EQ(visible, (std::vector<int64_t>{0, 1}));
    EXPECT_FALSE(transaction_.Active());
}

// CREATE TABLE is committed at once under AutoDDL, so the other connection can query T. It sees 0
// rows because the inserts sit in transaction_ until the later COMMIT.
TEST_F(ScriptExecutorTest, DataStatementsStayInTheCallersTransaction) {
    Run({"CREATE TABLE T (X INTEGER);", "INSERT INTO T VALUES (1);", "INSERT INTO T VALUES (2);"});
    EXPECT_TRUE(transaction_.Active());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 0);
    Run({"COMMIT;"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);
}

// With no transaction active, all four forms do nothing. No handler is installed here, so an error
// would have thrown out of Run.
TEST_F(ScriptExecutorTest, CommitAndRollbackWithNothingActiveDoNothing) {
    Run({"COMMIT;", "ROLLBACK;", "COMMIT RETAINING;", "ROLLBACK RETAINING;"});
    EXPECT_FALSE(transaction_.Active());
}

// Trace: 1 is rolled back, and 2 is kept by COMMIT RETAINING. 3 is undone by ROLLBACK RETAINING,
// which leaves the transaction active. The committed sum is therefore 2.
TEST_F(ScriptExecutorTest, RollbackAndRetainingForms) {
    Run({"CREATE TABLE T (X INTEGER);", "INSERT INTO T VALUES (1);", "ROLLBACK;", "INSERT INTO T VALUES (2);",
         "COMMIT RETAINING;", "INSERT INTO T VALUES (3);", "ROLLBACK RETAINING;"});
    EXPECT_TRUE(transaction_.Active());
    EXPECT_EQ(Count("SELECT SUM(X) FROM T"), 2);
}

// Trace: 1 is kept, 2 is undone back to S1, 3 is kept, and 4 is undone back to S2. S1 is then
// released and everything committed. The rows are {1, 3}, so the count is 2 and the sum 4.
TEST_F(ScriptExecutorTest, Savepoints) {
    Run({"CREATE TABLE T (X INTEGER);", "INSERT INTO T VALUES (1);", "SAVEPOINT S1;", "INSERT INTO T VALUES (2);",
         "ROLLBACK TO SAVEPOINT S1;", "INSERT INTO T VALUES (3);", "SAVEPOINT S2;", "INSERT INTO T VALUES (4);",
         "ROLLBACK WORK TO SAVEPOINT S2;", "RELEASE SAVEPOINT S1;", "COMMIT;"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);
    EXPECT_EQ(Count("SELECT SUM(X) FROM T"), 4);
}

TEST_F(ScriptExecutorTest, SelectWithoutDatasetRunsAndReadsNoRows) {
    // The division fails only when a row is fetched.
    Run({"SELECT 1 / 0 FROM RDB$DATABASE;", "CREATE TABLE AFTER_SELECT (X INTEGER);"});
    EXPECT_EQ(Tables("AFTER_SELECT"), 1);

    // The dataset shares transaction_. The script executes the SELECT into it and leaves fetching
    // to the caller, which is where the division error surfaces.
    FbStatement dataset(transaction_);
    script_.SetDataset(&dataset);
    Run({"SELECT 1 / 0 FROM RDB$DATABASE;"});
    EXPECT_THROW(dataset.Fetch(), FbError);
}

// The ":A" inside the body must reach the server unchanged. The procedure returns 41 + 1 = 42,
// read back by column name from the caller's dataset.
TEST_F(ScriptExecutorTest, ColonInProcedureBodyIsSentAsWritten) {
    FbStatement dataset(transaction_);
    script_.SetDataset(&dataset);
    Run({"SET TERM ^ ;", "CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER) AS", "BEGIN", "  B = :A + 1;",
         "  SUSPEND;", "END^", "SET TERM ; ^", "SELECT B FROM P(41);"});
    ASSERT_TRUE(dataset.Fetch());
    EXPECT_EQ(dataset.Column("B").AsInteger(), 42);
}

// Both procedures use the default ";" terminator. The parser keeps the semicolons inside
// BEGIN…END, whether the body spans lines or sits on one line, so both are created.
TEST_F(ScriptExecutorTest, ProcedureWithSemicolonTerminatorRuns) {
    Run({"CREATE PROCEDURE P1 RETURNS (B INTEGER) AS", "BEGIN", "  B = 1;", "  SUSPEND;", "END;",
         "CREATE PROCEDURE P2 RETURNS (B INTEGER) AS BEGIN B = 2; SUSPEND; END;"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME IN ('P1', 'P2')"), 2);
}

// The block runs as one statement with its local variable intact: I = 5 is inserted and the sum is
// 5. COMMIT makes the row visible because the block's insert stays in the caller's transaction.
TEST_F(ScriptExecutorTest, ExecuteBlockKeepsItsVariables) {
    Run({"CREATE TABLE T (X INTEGER);", "SET TERM ^ ;",
         "EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = 5; INSERT INTO T VALUES (:I); END^", "SET TERM ; ^",
         "COMMIT;"});
    EXPECT_EQ(Count("SELECT SUM(X) FROM T"), 5);
}

// The script pauses after OnParseError, so B is never created and A stays. A bare parser, by
// contrast, goes on after the same error.
TEST_F(ScriptExecutorTest, ParseErrorPausesQuietlyAfterReportingIt) {
    struct Seen {
        std::string message, text;
        int32_t line;
    };
    std::vector<Seen> seen;
    script_.OnParseError = [&](ScriptEventSender& sender, const std::string& message, const std::string& text,
                               int32_t line) {
        EXPECT_EQ(&sender, &script_);
        seen.push_back({message, text, line});
    };
    Run({"CREATE TABLE A (X INTEGER);", "BOGUS STATEMENT;", "CREATE TABLE B (X INTEGER);"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "Invalid statement");
    EXPECT_EQ(seen[0].text, "BOGUS STATEMENT");
    EXPECT_EQ(seen[0].line, 2);
    EXPECT_TRUE(script_.Parser().Paused());
    EXPECT_EQ(Tables("A"), 1);
    EXPECT_EQ(Tables("B"), 0);

    // Statements that lack the word the executor needs are parse errors as well.
    for (const char* statement : {"SAVEPOINT;", "RELEASE SAVEPOINT;", "CREATE DATABASE;"}) {
        seen.clear();
        Run({statement, "CREATE TABLE C (X INTEGER);"});
        ASSERT_EQ(seen.size(), 1u) << statement;
        EXPECT_EQ(seen[0].message, "Invalid statement");
    }
    EXPECT_EQ(Tables("C"), 0);
}

// Firebird reports a broken dependency only when the DROP is committed, and leaves the transaction
// open: the script rolls it back and reports the commit's error as the statement's.
TEST_F(ScriptExecutorTest, FailedCommitIsRolledBackAndReported) {
    CollectExecuteErrors(true);
    // V2 depends on V1. DROP VIEW V1 executes, but its AutoDDL commit fails; that failure is
    // reported as the DROP's error. V1 survives, and since the error is ignored the next CREATE
    // runs and is committed.
    Run({"CREATE TABLE T (X INTEGER);", "CREATE VIEW V1 AS SELECT X FROM T;", "CREATE VIEW V2 AS SELECT X FROM V1;",
         "DROP VIEW V1;", "CREATE TABLE AFTER_DROP (X INTEGER);"});
    ASSERT_EQ(executeErrors_.size(), 1u);
    EXPECT_EQ(executeErrors_[0].text, "DROP VIEW V1");
    EXPECT_NE(executeErrors_[0].error.find("dependencies"), std::string::npos) << executeErrors_[0].error;
    EXPECT_EQ(Tables("V1"), 1);
    EXPECT_EQ(Tables("AFTER_DROP"), 1);

    // The same through COMMIT with AutoDDL off: the caller's transaction is rolled back.
    executeErrors_.clear();
    // Here the DROP sits in transaction_ and the COMMIT fails. The error is reported against
    // "COMMIT" and the transaction is rolled back, so it is inactive. With AutoDDL back on, the
    // following CREATE is committed.
    Run({"SET AUTODDL OFF;", "DROP VIEW V1;", "COMMIT;", "SET AUTODDL ON;", "CREATE TABLE AFTER_COMMIT (X INTEGER);"});
    ASSERT_EQ(executeErrors_.size(), 1u);
    EXPECT_EQ(executeErrors_[0].text, "COMMIT");
    EXPECT_FALSE(transaction_.Active());
    EXPECT_EQ(Tables("V1"), 1);
    EXPECT_EQ(Tables("AFTER_COMMIT"), 1);
}

// The second database is created and detached first so that CONNECT can attach to it. SET NAMES
// before CONNECT shows up as an lc_ctype parameter on the script's new connection.
TEST_F(ScriptExecutorTest, ConnectMakesAndUsesItsOwnConnection) {
    FbConnection second(client_);
    const std::string secondName = NameOf("second.fdb");
    second.CreateDatabase(secondName, Params());
    second.Detach();

    Run({"CREATE TABLE IN_FIRST (X INTEGER);", "SET NAMES WIN1250;",
         "CONNECT '" + secondName + "' USER '" + Server().user + "' PASSWORD '" + Server().password + "';",
         "CREATE TABLE IN_SECOND (X INTEGER);", "INSERT INTO IN_SECOND VALUES (7);", "COMMIT;"});
    // CONNECT replaces the script's database and transaction with ones it made itself. Later
    // statements go there, and the fixture's objects are left in place.
    ASSERT_NE(script_.Database(), &connection_);
    ASSERT_NE(script_.Transaction(), &transaction_);
    EXPECT_TRUE(script_.Database()->Connected());
    EXPECT_EQ(script_.Database()->DatabaseName(), secondName);
    const std::vector<std::string>& params = script_.Database()->Params();
    EXPECT_NE(std::find(params.begin(), params.end(), "lc_ctype=WIN1250"), params.end());
    EXPECT_EQ(TablesIn(secondName, "IN_SECOND"), 1);
    EXPECT_EQ(CountIn(secondName, "SELECT SUM(X) FROM IN_SECOND"), 7);
    // Statements before CONNECT went to the first database, and those after it only to the second.
    EXPECT_EQ(Tables("IN_SECOND"), 0);
    EXPECT_EQ(Tables("IN_FIRST"), 1);
    // The caller's connection stays as it was.
    EXPECT_TRUE(connection_.Connected());
}

// The wrong password must not be echoed in the reported error text. With ignore false, the run
// stops quietly after this one error.
TEST_F(ScriptExecutorTest, ConnectWithWrongPasswordIsAnExecutionError) {
    CollectExecuteErrors(false);
    Run({"CONNECT '" + name_ + "' USER '" + Server().user + "' PASSWORD 'wrong-password';"});
    ASSERT_EQ(executeErrors_.size(), 1u);
    EXPECT_EQ(executeErrors_[0].error.find("wrong-password"), std::string::npos);
}

// created is the server's name for the database, while path is the same file on the local disk,
// used to check existence.
TEST_F(ScriptExecutorTest, CreateAndDropDatabase) {
    const std::string created = NameOf("created.fdb");
    const std::string path = folder_ + "/created.fdb";
    Run({"CREATE DATABASE '" + created + "' USER '" + Server().user + "' PASSWORD '" + Server().password +
             "' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;",
         "CREATE TABLE IN_CREATED (X INTEGER);"});
    ASSERT_NE(script_.Database(), &connection_);
    EXPECT_TRUE(script_.Database()->Connected());
    // The PAGE_SIZE and DEFAULT CHARACTER SET clauses reach the new database, and the script stays
    // connected to it for the next statement.
    EXPECT_EQ(script_.Database()->PageSize(), 8192);
    EXPECT_EQ(TablesIn(created, "IN_CREATED"), 1);
    EXPECT_EQ(CountIn(created, "SELECT COUNT(*) FROM RDB$DATABASE WHERE RDB$CHARACTER_SET_NAME = 'WIN1250'"), 1);
    ASSERT_TRUE(fs::exists(path));

    // DROP DATABASE deletes the file and leaves the script's connection detached.
    Run({"DROP DATABASE;"});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(script_.Database()->Connected());
}

// RECONNECT keeps using the fixture's connection_, which is connected again afterwards. SET SQL
// DIALECT 1 sets the dialect on both the connection and the script. The committed insert gives a
// count of 1.
TEST_F(ScriptExecutorTest, ReconnectAndDialect) {
    Run({"CREATE TABLE T (X INTEGER);", "RECONNECT;", "SET SQL DIALECT 1;", "INSERT INTO T VALUES (1);", "COMMIT;"});
    EXPECT_TRUE(connection_.Connected());
    EXPECT_EQ(connection_.SqlDialect(), 1);
    EXPECT_EQ(script_.SqlDialect(), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 1);

    CollectExecuteErrors(true);
    // A dialect that is not a number throws std::invalid_argument out of Run. It does not go
    // through OnExecuteError, even though an ignoring handler is installed.
    EXPECT_THROW(Run({"SET SQL DIALECT three;"}), std::invalid_argument);
}

TEST_F(ScriptExecutorTest, SetOptions) {
    Run({"SET AUTODDL OFF;", "SET STATISTICS OFF;", "SET SAVEPOINTS OFF;"});
    EXPECT_FALSE(script_.AutoDDL());
    EXPECT_FALSE(script_.Statistics());
    // SAVEPOINTS OFF appends "no_savepoint" to the transaction's params. ON restores them to
    // exactly ReadCommittedParams().
    EXPECT_EQ(transaction_.Params().back(), "no_savepoint");
    Run({"SET AUTODDL ON;", "SET STATISTICS ON;", "SET SAVEPOINTS ON;"});
    EXPECT_TRUE(script_.AutoDDL());
    EXPECT_TRUE(script_.Statistics());
    EXPECT_EQ(transaction_.Params(), ReadCommittedParams());
}

TEST_F(ScriptExecutorTest, BatchIsRefused) {
    CollectExecuteErrors(true);
    Run({"CREATE TABLE T (X INTEGER);", "BATCH START;", "INSERT INTO T VALUES (1);", "COMMIT;", "BATCH EXECUTE;",
         "INSERT INTO T VALUES (2);", "COMMIT;"});
    // Two errors: the COMMIT refused inside the batch, and the following BATCH EXECUTE. The INSERT
    // of 1 inside the batch is not kept, so the sum comes only from the 2 inserted afterwards.
    ASSERT_EQ(executeErrors_.size(), 2u);
    EXPECT_EQ(executeErrors_[0].error, "Only DDL and DML (excluding Select statements) allowed within a Batch block");
    EXPECT_EQ(executeErrors_[0].text, "COMMIT");
    EXPECT_EQ(executeErrors_[1].text, "BATCH EXECUTE");
    // The batch is left and its statements are dropped.
    EXPECT_EQ(Count("SELECT SUM(X) FROM T"), 2);
}

// OnParamCheck is asked only for the statement with the :X parameter. Setting pause stops the run
// before that insert executes.
TEST_F(ScriptExecutorTest, ParamCheckCanPause) {
    Run({"CREATE TABLE T (X INTEGER);"});
    int asked = 0;
    script_.OnParamCheck = [&](TQ7IBScript& sender, bool& pause) {
        EXPECT_EQ(&sender, &script_);
        ++asked;
        pause = true;
    };
    Run({"INSERT INTO T VALUES (:X);", "INSERT INTO T VALUES (5);", "COMMIT;"});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(script_.Parser().Paused());
    // Clearing the pause resumes the rest of the run at once: INSERT 5 and COMMIT. The sum of 5
    // also shows the :X insert never ran, and asked stays at 1.
    script_.Parser().SetPaused(false);
    EXPECT_EQ(Count("SELECT SUM(X) FROM T"), 5);
}

// With statistics on, the run counts fetches. A later run with statistics off reports zero
// fetches.
TEST_F(ScriptExecutorTest, StatisticsCountTheRun) {
    Run({"CREATE TABLE T (X INTEGER);", "INSERT INTO T VALUES (1);", "INSERT INTO T VALUES (2);", "COMMIT;",
         "SELECT COUNT(*) FROM T;"});
    EXPECT_GT(script_.Stats().Fetches(), 0);
    script_.SetStatistics(false);
    Run({"INSERT INTO T VALUES (3);"});
    EXPECT_EQ(script_.Stats().Fetches(), 0);
}

// The script opens its own connection via CONNECT and leaves the insert uncommitted. Destroying
// the script rolls its transaction back, so a fresh connection counts 0 rows. The setup block
// commits the table and closes its connection before the script runs.
TEST(ScriptExecutorOwnership, DestroyingTheScriptRollsBackWhatItHoldsOpen) {
    FbClient client;
    const test::FirebirdTestServer& server = test::TestServers::Get().newServer;
    const std::string name = server.DatabaseName(test::MakeTestFolder("script-own") + "/own.fdb");
    const std::vector<std::string> params = AttachParams(server.user, server.password);
    {
        FbConnection setup(client);
        setup.CreateDatabase(name, params);
        FbTransaction transaction(setup);
        FbStatement statement(transaction);
        statement.SetSql("CREATE TABLE T (X INTEGER)", false);
        statement.Execute();
        transaction.Commit();
    }
    {
        TQ7IBScript script(client);
        script.SetScript({"CONNECT '" + name + "' USER '" + server.user + "' PASSWORD '" + server.password + "';",
                          "INSERT INTO T VALUES (1);"});
        script.ExecuteScript();
        // This assert makes sure the 0 below comes from the destructor's rollback and not from an
        // insert that never ran.
        ASSERT_TRUE(script.Transaction()->Active());
    }
    FbConnection check(client);
    check.Attach(name, params);
    FbTransaction transaction(check);
    FbStatement query(transaction);
    query.SetSql("SELECT COUNT(*) FROM T");
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column(0).AsInt64(), 0);
}

}  // namespace
}  // namespace marlo
