// The application's database user on the new servers: the logins tried in turn, the users created or
// altered with the right to create databases, the refusals and their lines. The default
// administrator's password is given as the test servers' SYSDBA password here; the test with the
// built-in password lives in user_migration_admin_test.cpp.
//
// Users are created on the 4.0 server without UDFs, under names of their own, and dropped again. The
// tests run one at a time (see CMakeLists.txt): some compare that server's whole list of users.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/data_module.h"
#include "copy/user_migration.h"
#include "server/fb_client.h"
#include "server/fb_error.h"
#include "user_fixtures.h"

namespace marlo {
namespace {

using test::FirebirdTestServer;
using test::ScriptedLogin;
using test::SecurityAdmin;
using test::TestServers;

const FirebirdTestServer& New() { return TestServers::Get().newServer; }
const FirebirdTestServer& Users() { return TestServers::Get().newServerNoUdf; }

std::string Unavailable(const std::string& name) { return "Błąd: " + name + " - serwer baz danych jest niedostępny."; }

class UserMigrationTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Whatever a test created goes again, so the server keeps only its own users.
        dm_.SetUserManager(nullptr);
        for (const std::string& user : created_) SecurityAdmin(client_, Users()).DropUser(user);
    }

    std::string NewUserName(const std::string& suffix) {
        created_.push_back(test::UniqueUserName(suffix));
        return created_.back();
    }

    TUserLoginSources AdministratorKnown() const { return {nullptr, Users().password}; }

    FbClient client_;
    TdmMain dm_{client_};
    std::vector<std::string> created_;
};

TEST_F(UserMigrationTest, OwnLoginAcceptedSendsNoStatement) {
    // A user that may not create databases: accepted all the same, nothing is granted.
    SecurityAdmin admin(client_, New());
    const std::string user = test::UniqueUserName("WLASNY");
    admin.CreateUser(user, "Wlasne'1");
    const std::string before = admin.Snapshot(user);
    ASSERT_NE(before.find(user), std::string::npos);

    test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro Łódź", New(), user, "Wlasne'1")});
    ScriptedLogin login({});
    MessageList messages;
    const bool ready = MigrateDatabaseUser(dm_, 0, messages, {&login, "nie-to-haslo"});
    const std::string after = admin.Snapshot(user);
    admin.DropUser(user);

    EXPECT_TRUE(ready);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(login.questions.empty());
    EXPECT_EQ(after, before);
    // The manager stays attached to the server's security database, named without the directory.
    auto* manager = dynamic_cast<TUserManager*>(dm_.UserManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->Connection().Connected());
    EXPECT_EQ(manager->Connection().DatabaseName(), New().DatabaseName("security.db"));
}

TEST_F(UserMigrationTest, AdministratorCreatesOrAltersTheUserAndGrantsCreateDatabase) {
    SecurityAdmin admin(client_, Users());
    struct Case {
        const char* suffix;
        const char* oldPassword;  // nullptr: no such user yet
        const char* password;
    };
    for (const Case& c : {Case{"NOWY", nullptr, "O'Brien:x"}, Case{"ISTNIEJE", "stare", "Nowe''haslo"}}) {
        SCOPED_TRACE(c.suffix);
        const std::string user = NewUserName(c.suffix);
        if (c.oldPassword) admin.CreateUser(user, c.oldPassword);
        ASSERT_EQ(admin.HasUser(user), c.oldPassword != nullptr);
        ASSERT_FALSE(admin.CanCreateDatabases(user));

        test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro", Users(), user, c.password)});
        MessageList messages;
        EXPECT_TRUE(MigrateDatabaseUser(dm_, 0, messages, AdministratorKnown()));
        EXPECT_TRUE(messages.empty()) << messages.front();

        EXPECT_TRUE(admin.HasUser(user));
        EXPECT_TRUE(admin.CanCreateDatabases(user));
        EXPECT_EQ(test::TryLogin(client_, Users(), user, c.password), 0);
        if (c.oldPassword) {
            EXPECT_EQ(test::TryLogin(client_, Users(), user, c.oldPassword), kFbErrorLoginRejected);
        }
        EXPECT_EQ(test::CreateDatabaseAs(client_, Users(), user, c.password), "");

        // Once in place, the user's own login is enough.
        const std::string before = admin.Snapshot(user);
        EXPECT_EQ(ConnectUserManager(dm_, 0, kLoginOwnUser, AdministratorKnown()), kUserReady);
        EXPECT_EQ(admin.Snapshot(user), before);
    }
}

TEST_F(UserMigrationTest, OperatorIsAskedUntilAcceptedOrCancelled) {
    SecurityAdmin admin(client_, Users());
    using Answer = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        const char* suffix;
        std::vector<Answer> answers;
        bool ready;
    };
    const std::vector<Case> cases{
        {"ANULUJ", {Answer{{"SYSDBA", "zle"}}, std::nullopt}, false},
        {"PODANE", {Answer{{"sysdba", "zle"}}, Answer{{"SYSDBA", Users().password}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const std::string user = NewUserName(c.suffix);
        // Neither the application's own login nor the default administrator's is accepted.
        test::LoadConfigurations(dm_, {test::TargetConfiguration("Sklep nr 2", Users(), user, "haslo")});
        ScriptedLogin login(c.answers);
        MessageList messages;
        EXPECT_EQ(MigrateDatabaseUser(dm_, 0, messages, {&login, "nie-to-haslo"}), c.ready);

        ASSERT_EQ(login.questions.size(), 2u);
        for (const ScriptedLogin::Question& question : login.questions) {
            EXPECT_EQ(question.configuration, "Sklep nr 2");
            EXPECT_EQ(question.user, "sysdba");
            EXPECT_EQ(question.password, "");
        }
        EXPECT_EQ(admin.HasUser(user), c.ready);
        if (c.ready) {
            EXPECT_TRUE(messages.empty()) << messages.front();
        } else {
            EXPECT_EQ(messages, MessageList{Unavailable("Sklep nr 2")});
        }
    }
}

TEST_F(UserMigrationTest, ServersThatCannotTakeTheUser) {
    const FirebirdTestServer& old = TestServers::Get().oldServer;
    TConfigurationInfo closed = test::TargetConfiguration("Zamknięty", Users(), old.user, old.password);
    closed.TargetPort = std::to_string(test::ClosedPort());
    test::LoadConfigurations(dm_, {test::TargetConfiguration("Stary serwer", old, old.user, old.password),
                                   closed});
    ScriptedLogin login({});
    MessageList messages;
    EXPECT_FALSE(MigrateDatabaseUser(dm_, 0, messages, {&login, old.password}));
    EXPECT_FALSE(MigrateDatabaseUser(dm_, 1, messages, {&login, old.password}));
    EXPECT_EQ(messages, (MessageList{"Błąd: Stary serwer - serwer baz danych nie jest w wersji 4.0 lub wyższej.",
                                     Unavailable("Zamknięty")}));
    EXPECT_TRUE(login.questions.empty());
}

TEST_F(UserMigrationTest, RefusedUserNamesSendNothing) {
    SecurityAdmin admin(client_, Users());
    for (const std::string user : {"MARLO UM", "MARLO'UM", "MARLO\"UM"}) {
        SCOPED_TRACE(user);
        const std::string before = admin.Snapshot();
        test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro", Users(), user, "haslo")});
        MessageList messages;
        EXPECT_FALSE(MigrateDatabaseUser(dm_, 0, messages, AdministratorKnown()));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(std::string(kCreateUserFailedLine) + "\r\nNazwa użytkownika bazy danych \"" +
                                        user + "\" nie jest zwykłym identyfikatorem Firebird.",
                                    0),
                  0u)
            << messages[0];
        EXPECT_EQ(admin.Snapshot(), before);
    }
}

TEST_F(UserMigrationTest, FailingStatementGivesTheServersReasonWithoutThePassword) {
    // A reserved word passes as an identifier but not as a user name.
    test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro", Users(), "SELECT", "Tajne'Haslo")});
    MessageList messages;
    EXPECT_FALSE(MigrateDatabaseUser(dm_, 0, messages, AdministratorKnown()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(std::string(kCreateUserFailedLine) + "\r\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("Token unknown"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("Tajne"), std::string::npos) << messages[0];

    // The manager goes on after the failure: the next user is created on the same connection.
    const std::string user = NewUserName("PO_BLEDZIE");
    dm_.PutConfiguration(0, test::TargetConfiguration("Biuro", Users(), user, "haslo"));
    EXPECT_TRUE(CreateDatabaseUser(dm_, 0, messages));
    EXPECT_TRUE(SecurityAdmin(client_, Users()).HasUser(user));
}

TEST_F(UserMigrationTest, PolishLettersInThePassword) {
    const std::string user = NewUserName("PL");
    test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro", Users(), user, "Zażółć'gęślą")});
    MessageList messages;
    EXPECT_TRUE(MigrateDatabaseUser(dm_, 0, messages, AdministratorKnown()));
    EXPECT_EQ(test::TryLogin(client_, Users(), user, "Zażółć'gęślą"), 0);
}

TEST_F(UserMigrationTest, WithoutAManagerNothingIsCreated) {
    test::LoadConfigurations(dm_, {test::TargetConfiguration("Biuro", Users(), "MARLO", "haslo")});
    MessageList messages;
    EXPECT_FALSE(CreateDatabaseUser(dm_, 0, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(std::string(kCreateUserFailedLine) + "\r\n", 0), 0u);
}

}  // namespace
}  // namespace marlo
