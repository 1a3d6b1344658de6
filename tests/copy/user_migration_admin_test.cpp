// The default administrator login as built into the program ("sysdba" with its built-in password),
// against the 4.0 server without UDFs whose SYSDBA password is set to it for the test alone. It runs
// serially (see CMakeLists.txt): while it runs, that server does not take its usual SYSDBA password.
#include <gtest/gtest.h>

#include <string>

#include "config/data_module.h"
#include "copy/user_migration.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "user_fixtures.h"

namespace marlo {
namespace {

using test::FirebirdTestServer;
using test::TestServers;

const FirebirdTestServer& Users() { return TestServers::Get().newServerNoUdf; }

// Sets SYSDBA's password on the server, logged in with the current one.
void SetSysdbaPassword(FbClient& client, const std::string& current, const std::string& wanted) {
    FbConnection connection(client);
    connection.Attach(Users().DatabaseName(kSecurityDatabaseName), AttachParams(Users().user, current));
    FbTransaction transaction(connection, ReadCommittedParams());
    FbStatement statement(transaction);
    statement.SetSql("ALTER USER SYSDBA SET PASSWORD " + PasswordLiteral(wanted), false);
    statement.Execute();
    transaction.Commit();
}

// Puts the server's own SYSDBA password back, also after a run that ended halfway.
void RestoreSysdbaPassword(FbClient& client) {
    if (test::TryLogin(client, Users(), Users().user, Users().password) == 0) return;
    SetSysdbaPassword(client, kDefaultAdministratorPassword, Users().password);
}

class DefaultAdministratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        RestoreSysdbaPassword(client_);
        ASSERT_NE(std::string(Users().password), kDefaultAdministratorPassword);
        SetSysdbaPassword(client_, Users().password, kDefaultAdministratorPassword);
    }
    void TearDown() override {
        dm_.SetUserManager(nullptr);
        RestoreSysdbaPassword(client_);
        EXPECT_EQ(test::TryLogin(client_, Users(), Users().user, Users().password), 0);
        test::SecurityAdmin(client_, Users()).DropUser(user_);
    }

    FbClient client_;
    TdmMain dm_{client_};
    std::string user_ = test::UniqueUserName("DOMYSLNY");
};

TEST_F(DefaultAdministratorTest, BuiltInAdministratorLoginCreatesTheUser) {
    test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro", Users(), user_, "haslo'1")});
    MessageList messages;
    EXPECT_TRUE(MigrateDatabaseUser(dm_, 0, messages));
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(test::TryLogin(client_, Users(), user_, "haslo'1"), 0);
}

}  // namespace
}  // namespace marlo
