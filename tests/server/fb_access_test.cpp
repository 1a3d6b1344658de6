// Runs the access layer against both real test servers (3.0 old side, 4.0 new side).
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <langinfo.h>
#include <memory>
#include <string>

#include "base/text_utils.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace marlo {
namespace {

namespace fs = std::filesystem;
using test::FirebirdTestServer;
using test::TestServers;

const char kPolish[] = "Zażółć gęślą jaźń – ĄĘŁŃÓŚŹŻ ąęłńóśźż";

class FbAccessTest : public ::testing::TestWithParam<bool> {
protected:
    const FirebirdTestServer& Server() const {
        return GetParam() ? TestServers::Get().newServer : TestServers::Get().oldServer;
    }
    std::vector<std::string> Params() const { return AttachParams(Server().user, Server().password); }

    // A new database (page size 4096, WIN1250) in a fresh folder; returns its full name.
    std::string CreateDatabase(FbConnection& connection, const std::string& hint, const std::string& subfolder = "") {
        fs::path folder = test::MakeTestFolder(hint);
        if (!subfolder.empty()) {
            folder /= subfolder;
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::all);
        }
        const std::string name = Server().DatabaseName((folder / "test.fdb").string());
        auto params = Params();
        params.push_back("page_size=4096");
        params.push_back("set_db_charset=WIN1250");
        connection.CreateDatabase(name, params);
        return name;
    }

    static void Run(FbTransaction& transaction, const std::string& sql) {
        FbStatement statement(transaction);
        statement.SetSql(sql, false);
        statement.Execute();
    }

    static int64_t Count(FbTransaction& transaction, const std::string& sql) {
        FbStatement query(transaction);
        query.SetSql(sql);
        query.Execute();
        EXPECT_TRUE(query.Fetch());
        return query.Column(0).AsInt64();
    }

    FbClient client_;
};

TEST_P(FbAccessTest, AttachReadsEngineVersion) {
    FbConnection connection(client_);
    const std::string name = CreateDatabase(connection, "attach");
    connection.Detach();
    EXPECT_FALSE(connection.Connected());
    connection.Attach(name, Params());
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(connection.SqlDialect(), 3);

    FbTransaction transaction(connection, ReadCommittedParams());
    const std::string version = ReadEngineVersion(transaction);
    EXPECT_EQ(version.rfind(GetParam() ? "4.0." : "3.0.", 0), 0u) << version;
    EXPECT_EQ(EngineVersionAtLeast4(version), GetParam());

    FbStatement dialect(transaction);
    dialect.SetSql("SELECT MON$SQL_DIALECT FROM MON$DATABASE");
    dialect.Execute();
    ASSERT_TRUE(dialect.Fetch());
    EXPECT_EQ(dialect.Column("mon$sql_dialect").AsInteger(), 3);
}

TEST_P(FbAccessTest, LoginAndMissingFileErrorsCarryTheirCodes) {
    FbConnection connection(client_);
    const std::string name = CreateDatabase(connection, "errors");
    connection.Detach();

    const std::string wrongPassword = "Zle-haslo-123";
    try {
        connection.Attach(name, AttachParams(Server().user, wrongPassword));
        FAIL() << "attach with a wrong password succeeded";
    } catch (const FbError& e) {
        EXPECT_EQ(e.Code(), kFbErrorLoginRejected) << e.what();
        EXPECT_TRUE(e.HasCode(335544472));
        EXPECT_EQ(std::string(e.what()).find(wrongPassword), std::string::npos);
    }
    EXPECT_FALSE(connection.Connected());

    try {
        connection.Attach(Server().DatabaseName(test::MakeTestFolder("missing") + "/nie-ma.fdb"), Params());
        FAIL() << "attach to a missing file succeeded";
    } catch (const FbError& e) {
        EXPECT_EQ(e.Code(), kFbErrorIoError) << e.what();
        EXPECT_NE(std::string(e.what()).find("nie-ma.fdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(connection.Connected());

    // A server error inside a statement: text and code, and the connection stays usable.
    connection.Attach(name, Params());
    FbTransaction transaction(connection);
    FbStatement statement(transaction);
    statement.SetSql("SELECT * FROM NO_SUCH_TABLE");
    try {
        statement.Execute();
        FAIL();
    } catch (const FbError& e) {
        EXPECT_NE(e.Code(), 0);
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Count(transaction, "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
}

TEST_P(FbAccessTest, NamedParametersCommitRollbackAndSavepoints) {
    FbConnection connection(client_);
    CreateDatabase(connection, "params");
    FbTransaction transaction(connection, ReadCommittedParams());
    Run(transaction, "CREATE TABLE FIRMY (ID INTEGER NOT NULL PRIMARY KEY, NAZWA VARCHAR(40), KWOTA NUMERIC(15,2))");
    transaction.Commit();
    EXPECT_FALSE(transaction.Active());

    FbStatement insert(transaction);
    insert.SetSql("INSERT INTO FIRMY (ID, NAZWA, KWOTA) VALUES (:id, :nazwa, :kwota)");
    EXPECT_EQ(insert.ParamNames(), (std::vector<std::string>{"id", "nazwa", "kwota"}));
    insert.SetParamInt64("ID", 1);
    insert.SetParamText("nazwa", "pierwsza");
    insert.SetParamText("kwota", "12.5");
    insert.Execute();  // starts the transaction
    EXPECT_TRUE(transaction.Active());
    EXPECT_EQ(insert.RowsAffected(), 1);
    transaction.Commit();

    insert.SetParamInt64("id", 2);
    insert.SetParamNull("kwota");
    insert.Execute();
    transaction.Rollback();
    EXPECT_EQ(Count(transaction, "SELECT COUNT(*) FROM FIRMY"), 1);

    insert.SetParamInt64("id", 3);
    insert.Execute();
    transaction.CommitRetaining();
    EXPECT_TRUE(transaction.Active());
    transaction.StartSavepoint("PRZED_4");
    insert.SetParamInt64("id", 4);
    insert.Execute();
    transaction.RollbackToSavepoint("PRZED_4");
    transaction.ReleaseSavepoint("PRZED_4");
    transaction.RollbackRetaining();
    EXPECT_EQ(Count(transaction, "SELECT COUNT(*) FROM FIRMY"), 2);

    FbStatement query(transaction);
    // The same name twice, a ':' inside a literal and a comment that must stay as they are.
    query.SetSql("SELECT ID, NAZWA, KWOTA, ':x' AS LIT FROM FIRMY /* :x */ WHERE ID = :x OR ID = :x + 2 ORDER BY ID");
    query.SetParamInt64("x", 1);
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column("ID").AsInteger(), 1);
    EXPECT_EQ(query.Column("nazwa").AsString(), "pierwsza");
    EXPECT_EQ(query.Column(2).AsString(), "12.50");
    EXPECT_EQ(query.Column("LIT").AsString(), ":x");
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column("ID").AsInteger(), 3);
    EXPECT_TRUE(query.Column("KWOTA").IsNull());
    EXPECT_EQ(query.Column("KWOTA").AsString(), "");
    EXPECT_EQ(query.Column("KWOTA").AsInteger(), 0);
    EXPECT_FALSE(query.Fetch());
    EXPECT_FALSE(query.IsOpen());
    EXPECT_THROW(query.Column("NO_SUCH"), FbError);
    EXPECT_THROW(query.SetParamInt64("no_such", 1), FbError);

    FbStatement ddl(transaction);
    ddl.SetSql("CREATE PROCEDURE DWA (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = :X * 2; SUSPEND; END", false);
    EXPECT_EQ(ddl.Type(), FbStatementType::Ddl);
    ddl.Execute();
    transaction.Commit();
    query.SetSql("SELECT Y FROM DWA(:x)");
    query.SetParamInt64("x", 21);
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column("Y").AsInteger(), 42);

    // EXECUTE PROCEDURE gives its values as one row.
    Run(transaction, "CREATE PROCEDURE TRZY (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = :X * 3; END");
    transaction.Commit();
    query.SetSql("EXECUTE PROCEDURE TRZY :x");
    query.SetParamInt64("x", 5);
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column("Y").AsInteger(), 15);
    EXPECT_FALSE(query.Fetch());
}

TEST_P(FbAccessTest, TransactionParametersReachTheServer) {
    FbConnection first(client_);
    const std::string name = CreateDatabase(first, "tpb");
    FbTransaction setup(first);
    Run(setup, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)");
    setup.Commit();
    Run(setup, "INSERT INTO T VALUES (1, 0)");
    setup.Commit();

    FbTransaction holder(first, {"concurrency", "wait", "lock_timeout=1", "no_savepoint"});
    Run(holder, "UPDATE T SET N = 1 WHERE ID = 1");

    FbConnection second(client_);
    second.Attach(name, Params());
    FbTransaction nowait(second, ReadCommittedParams());
    try {
        Run(nowait, "UPDATE T SET N = 2 WHERE ID = 1");
        FAIL() << "no update conflict";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.HasCode(335544336)) << e.what();  // update conflict, at once (nowait)
    }
    nowait.Rollback();

    FbTransaction bad(second, {"read_committed", "no_such_option"});
    EXPECT_THROW(bad.Start(), FbError);
    bad.SetParams({"lock_timeout=soon"});
    EXPECT_THROW(bad.Start(), FbError);
    EXPECT_FALSE(bad.Active());
    holder.Rollback();
}

TEST_P(FbAccessTest, PolishTextRoundTripsAsWindows1250) {
    FbConnection connection(client_);
    CreateDatabase(connection, "polish");
    FbTransaction transaction(connection);
    Run(transaction,
        "CREATE TABLE T (ID INTEGER, V VARCHAR(60) CHARACTER SET WIN1250, B BLOB SUB_TYPE TEXT CHARACTER SET WIN1250)");
    transaction.Commit();

    FbStatement insert(transaction);
    insert.SetSql("INSERT INTO T (ID, V, B) VALUES (1, :v, :b)");
    insert.SetParamText("v", kPolish);
    insert.SetParamText("b", std::string(kPolish) + "\r\n" + kPolish);
    insert.Execute();
    // Polish letters in the SQL text itself.
    Run(transaction, std::string("INSERT INTO T (ID, V) VALUES (2, '") + kPolish + "')");
    transaction.Commit();

    FbStatement query(transaction);
    query.SetSql("SELECT ID, V, B, CHAR_LENGTH(V), OCTET_LENGTH(V), V = :v FROM T ORDER BY ID");
    query.SetParamText("v", kPolish);
    query.Execute();
    for (int id = 1; id <= 2; ++id) {
        ASSERT_TRUE(query.Fetch());
        SCOPED_TRACE(id);
        EXPECT_EQ(query.Column("V").AsString(), kPolish);
        // Stored as one byte per letter: no double encoding on the way.
        EXPECT_EQ(query.Column(3).AsInteger(), query.Column(4).AsInteger());
        EXPECT_EQ(query.Column(3).AsInteger(), static_cast<int>(Utf8Length(kPolish)));
        EXPECT_EQ(query.Column(5).AsString(), "true");
    }
    query.Close();
    query.SetSql("SELECT B FROM T WHERE ID = 1");
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column("B").AsString(), std::string(kPolish) + "\r\n" + kPolish);

    // A blob larger than one segment goes and comes back whole.
    std::string large;
    while (large.size() < 200000) large += std::string(kPolish) + "\r\n";
    insert.SetSql("INSERT INTO T (ID, B) VALUES (3, :b)");
    insert.SetParamText("b", large);
    insert.Execute();
    query.SetSql("SELECT B FROM T WHERE ID = 3");
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_EQ(query.Column("B").AsString(), large);
}

TEST_P(FbAccessTest, PolishFolderUnderTheCLocale) {
    // As if started with LC_ALL=C: the client library would refuse the name; the layer switches
    // LC_CTYPE to UTF-8 when it is created.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    ASSERT_STREQ(nl_langinfo(CODESET), "ANSI_X3.4-1968");
    FbClient client;
    EXPECT_STRNE(nl_langinfo(CODESET), "ANSI_X3.4-1968");

    FbConnection connection(client);
    const std::string name = CreateDatabase(connection, "locale", "Biuro Kraków");
    connection.Detach();
    connection.Attach(name, Params());
    FbTransaction transaction(connection);
    FbStatement query(transaction);
    query.SetSql("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
    query.Execute();
    ASSERT_TRUE(query.Fetch());
    EXPECT_NE(query.Column(0).AsString().find("Biuro Krak"), std::string::npos);
    transaction.Commit();
    connection.DropDatabase();
    EXPECT_FALSE(connection.Connected());
    EXPECT_THROW(connection.Attach(name, Params()), FbError);
}

TEST_P(FbAccessTest, InformationCounters) {
    FbConnection connection(client_);
    CreateDatabase(connection, "info");
    FbTransaction transaction(connection);
    Run(transaction, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)");
    transaction.Commit();
    Run(transaction, "INSERT INTO T SELECT RDB$RELATION_ID FROM RDB$RELATIONS");
    transaction.Commit();
    const int64_t relationId = Count(transaction, "SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T'");
    const int64_t rows = Count(transaction, "SELECT COUNT(*) FROM T");
    EXPECT_EQ(Count(transaction, "SELECT COUNT(*) FROM T WHERE ID = 1"), 1);

    const FbDatabaseCounters counters = connection.ReadCounters();
    EXPECT_EQ(counters.pageSize, 4096);
    EXPECT_EQ(connection.PageSize(), 4096);
    EXPECT_GT(counters.pageBuffers, 0);
    EXPECT_GT(counters.fetches, 0);
    EXPECT_GE(counters.reads, 0);
    EXPECT_GT(counters.writes, 0);
    EXPECT_GT(counters.currentMemory, 0);
    ASSERT_TRUE(counters.sequentialReads.count(static_cast<int>(relationId)));
    EXPECT_GE(counters.sequentialReads.at(static_cast<int>(relationId)), rows);
    ASSERT_TRUE(counters.indexedReads.count(static_cast<int>(relationId)));
    EXPECT_GE(counters.indexedReads.at(static_cast<int>(relationId)), 1);
    EXPECT_GE(counters.SequentialReadsTotal(), rows);

    // Counters only grow.
    Count(transaction, "SELECT COUNT(*) FROM T");
    const FbDatabaseCounters later = connection.ReadCounters();
    EXPECT_GT(later.fetches, counters.fetches);
    EXPECT_GE(later.sequentialReads.at(static_cast<int>(relationId)),
              counters.sequentialReads.at(static_cast<int>(relationId)) + rows);
}

TEST_P(FbAccessTest, DestroyingTheConnectionFirstRollsBackAndReleasesEverything) {
    auto connection = std::make_unique<FbConnection>(client_);
    const std::string name = CreateDatabase(*connection, "raii");
    auto transaction = std::make_unique<FbTransaction>(*connection);
    Run(*transaction, "CREATE TABLE T (ID INTEGER)");
    transaction->Commit();
    Run(*transaction, "INSERT INTO T VALUES (1)");
    auto query = std::make_unique<FbStatement>(*transaction);
    query->SetSql("SELECT ID FROM T");
    query->Execute();
    ASSERT_TRUE(query->Fetch());

    connection.reset();  // transaction and cursor still open
    EXPECT_FALSE(transaction->Active());
    EXPECT_THROW(transaction->Start(), FbError);
    EXPECT_THROW(query->Execute(), FbError);
    query.reset();
    transaction.reset();

    FbConnection again(client_);
    again.Attach(name, Params());
    FbTransaction check(again);
    EXPECT_EQ(Count(check, "SELECT COUNT(*) FROM T"), 0);  // the insert was rolled back
}

TEST_P(FbAccessTest, CreateDatabaseStatement) {
    FbConnection connection(client_);
    const std::string file = test::MakeTestFolder("createsql") + "/utworzona.fdb";
    connection.ExecuteCreateDatabase("CREATE DATABASE '" + Server().DatabaseName(file) + "' USER '" + Server().user +
                                     "' PASSWORD '" + Server().password + "' PAGE_SIZE 8192");
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(connection.PageSize(), 8192);
    connection.DropDatabase();
    EXPECT_FALSE(fs::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Servers, FbAccessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "New40" : "Old30"; });

}  // namespace
}  // namespace marlo
