/*
 * Helpers for user tests against a Firebird test server: configurations pointing at it, loading
 * them into a TdmMain, unique user names and an unused port. SecurityAdmin opens a fresh
 * connection and transaction to the security database, using the server's own user and password,
 * for every query or statement, so nothing is kept between calls. TryLogin and CreateDatabaseAs
 * turn failures into return values instead of exceptions. ScriptedLogin plays back prepared
 * answers to login prompts.
 */
#include "user_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"

namespace marlo::test {

TConfigurationInfo TargetConfiguration(const std::string& name, const FirebirdTestServer& server,
                                       const std::string& user, const std::string& password) {
    // The source fields never name the test server; only the Target fields lead to it.
    TConfigurationInfo info;
    info.Name = name;
    info.User = user;
    info.Password = password;
    info.Server = "stary-serwer";
    info.Port = "3050";
    info.Path = "D:\\Bazy";
    info.TargetServer = server.host;
    info.TargetPort = std::to_string(server.port);
    info.TargetPath = "/nie/ma/takiego/katalogu/";
    info.Protocol = 1;
    return info;
}

void LoadConfigurations(TdmMain& dm, const std::vector<TConfigurationInfo>& configurations) {
    const std::string file = MakeTestFolder("users-config") + "/config.xml";
    {
        std::ofstream out(file);
        out << "<vuvari7><configuration><servers>";
        // One empty server element per configuration, named k0, k1 and so on, just to fix the
        // record count.
        for (size_t i = 0; i < configurations.size(); ++i) out << "<server NAME=\"k" << i << "\"/>";
        out << "</servers></configuration></vuvari7>";
    }
    dm.LoadConfigurations(file, true);
    // ASSERT returns from this helper early, skipping the replacement when the count is off.
    ASSERT_EQ(dm.ConfigurationCount(), static_cast<int>(configurations.size()));
    for (size_t i = 0; i < configurations.size(); ++i) dm.PutConfiguration(static_cast<int>(i), configurations[i]);
}

std::string UniqueUserName(const std::string& suffix) {
    static std::atomic<int> counter{0};
    // The pid separates test processes and the counter separates calls, so the first call in
    // process 4242 with suffix X gives MARLO_UM_4242_0_X.
    return "MARLO_UM_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + suffix;
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets bind pick a free port, and getsockname reads it back; the
    // socket never listens and is closed.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

SecurityAdmin::SecurityAdmin(FbClient& client, const FirebirdTestServer& server) : client_(client), server_(server) {}

std::vector<std::string> SecurityAdmin::Rows(const std::string& sql, const std::string& parameter) {
    FbConnection connection(client_);
    connection.Attach(server_.DatabaseName(kSecurityDatabaseName), AttachParams(server_.user, server_.password));
    FbTransaction transaction(connection, ReadCommittedParams());
    FbStatement query(transaction);
    query.SetSql(sql);
    // Only a non-empty parameter is bound, so Snapshot adds its WHERE :p clause only for a user
    // name.
    if (!parameter.empty()) query.SetParamText("p", parameter);
    query.Execute();
    std::vector<std::string> rows;
    while (query.Fetch()) {
        std::string row;
        // Each column ends in '|', so a row of A and B reads A|B|.
        for (size_t i = 0; i < query.ColumnCount(); ++i) row += query.Column(i).AsString() + "|";
        rows.push_back(row);
    }
    return rows;
}

void SecurityAdmin::Execute(const std::string& sql) {
    FbConnection connection(client_);
    connection.Attach(server_.DatabaseName(kSecurityDatabaseName), AttachParams(server_.user, server_.password));
    FbTransaction transaction(connection, ReadCommittedParams());
    FbStatement statement(transaction);
    statement.SetSql(sql, false);
    statement.Execute();
    // Commits so the statement takes effect on the server.
    transaction.Commit();
}

std::string SecurityAdmin::Snapshot(const std::string& user) {
    struct Query {
        const char* columns;
        const char* from;
        const char* nameColumn;
    };
    std::string text;
    for (const Query& q : {Query{"SEC$USER_NAME, SEC$PLUGIN, SEC$ACTIVE", "SEC$USERS", "SEC$USER_NAME"},
                           Query{"PLG$USER_NAME, PLG$SALT, PLG$VERIFIER", "PLG$SRP", "PLG$USER_NAME"},
                           Query{"RDB$USER, RDB$USER_TYPE", "RDB$DB_CREATORS", "RDB$USER"}}) {
        std::string sql = std::string("SELECT ") + q.columns + " FROM " + q.from;
        if (!user.empty()) sql += std::string(" WHERE ") + q.nameColumn + " = :p";
        // Ordering makes the text repeatable, and each table's '--' line marks its end even when
        // the table has no rows.
        for (const std::string& row : Rows(sql + " ORDER BY 1, 2", user)) text += row + "\n";
        text += "--\n";
    }
    return text;
}

bool SecurityAdmin::HasUser(const std::string& name) {
    return Rows("SELECT 1 FROM SEC$USERS WHERE SEC$USER_NAME = :p", name).size() == 1;
}

bool SecurityAdmin::CanCreateDatabases(const std::string& name) {
    return !Rows("SELECT 1 FROM RDB$DB_CREATORS WHERE RDB$USER = :p AND RDB$USER_TYPE = 8", name).empty();
}

void SecurityAdmin::CreateUser(const std::string& name, const std::string& password) {
    Execute("CREATE USER " + name + " PASSWORD " + PasswordLiteral(password));
}

void SecurityAdmin::DropUser(const std::string& name) noexcept {
    // Each statement is tried on its own, so a user without the create right is still dropped.
    for (const std::string& sql : {"REVOKE CREATE DATABASE FROM USER " + name, "DROP USER " + name}) {
        try {
            Execute(sql);
        } catch (const std::exception&) {
        }
    }
}

long TryLogin(FbClient& client, const FirebirdTestServer& server, const std::string& user,
              const std::string& password) {
    FbConnection connection(client);
    try {
        connection.Attach(server.DatabaseName(kSecurityDatabaseName), AttachParams(user, password));
        return 0;
    } catch (const FbError& error) {
        // A zero code becomes -1, so only a successful attach returns 0.
        return error.Code() == 0 ? -1 : error.Code();
    }
}

std::string CreateDatabaseAs(FbClient& client, const FirebirdTestServer& server, const std::string& user,
                             const std::string& password) {
    FbConnection connection(client);
    try {
        connection.CreateDatabase(server.DatabaseName(MakeTestFolder("users-created") + "/nowa.fdb"),
                                  AttachParams(user, password));
        // Dropping at once leaves no database behind; an FbError from either step returns its
        // message.
        connection.DropDatabase();
        return {};
    } catch (const FbError& error) {
        return error.Message();
    }
}

bool ScriptedLogin::Login(const std::string& ConfigurationName, std::string& User, std::string& Password) {
    questions.push_back({ConfigurationName, User, Password});
    // questions.size() - 1 is this question's index; past the last answer or at an empty one the
    // prompt is cancelled and User and Password keep the values shown. With answers {none, (A,
    // B)}, the first call returns false and the second sets A and B.
    if (questions.size() > answers_.size() || !answers_[questions.size() - 1]) return false;
    User = answers_[questions.size() - 1]->first;
    Password = answers_[questions.size() - 1]->second;
    return true;
}

}  // namespace marlo::test
