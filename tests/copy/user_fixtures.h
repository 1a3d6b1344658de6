#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/data_module.h"
#include "copy/user_manager.h"
#include "server/fb_client.h"
#include "test_servers.h"

namespace marlo::test {

// A configuration that targets a test server with the application's user and password.
TConfigurationInfo TargetConfiguration(const std::string& name, const FirebirdTestServer& server,
                                       const std::string& user, const std::string& password);

// A data module holding exactly the given configurations (read from a config.xml of that many
// records, then replaced record by record).
void LoadConfigurations(TdmMain& dm, const std::vector<TConfigurationInfo>& configurations);

// A user name no other test run uses; the suffix tells the tests apart in a listing.
std::string UniqueUserName(const std::string& suffix);

// A loopback port nothing listens on.
int ClosedPort();

// The server's users as SYSDBA sees them through the security database.
class SecurityAdmin {
public:
    SecurityAdmin(FbClient& client, const FirebirdTestServer& server);

    // Users with their plugin, password salts (new at every ALTER USER ... PASSWORD) and the holders
    // of the right to create databases: any user statement changes this text. With a user name, only
    // that user's rows.
    std::string Snapshot(const std::string& user = {});
    bool HasUser(const std::string& name);
    bool CanCreateDatabases(const std::string& name);
    void CreateUser(const std::string& name, const std::string& password);
    // Takes the right to create databases back and drops the user; silent when there is none.
    void DropUser(const std::string& name) noexcept;

private:
    std::vector<std::string> Rows(const std::string& sql, const std::string& parameter = {});
    void Execute(const std::string& sql);

    FbClient& client_;
    const FirebirdTestServer& server_;
};

// Attaches the server's security database with that login: 0 attached, else the first status code.
long TryLogin(FbClient& client, const FirebirdTestServer& server, const std::string& user,
              const std::string& password);

// Creates a database on the server as that user in a fresh folder, then drops it. Empty on
// success, else the error text.
std::string CreateDatabaseAs(FbClient& client, const FirebirdTestServer& server, const std::string& user,
                             const std::string& password);

// The login dialog as an operator answers it: one entry per question, nothing for "cancel". Each
// question is recorded with what the dialog showed.
class ScriptedLogin : public ILoginDialog {
public:
    struct Question {
        std::string configuration, user, password;
    };
    explicit ScriptedLogin(std::vector<std::optional<std::pair<std::string, std::string>>> answers)
        : answers_(std::move(answers)) {}

    bool Login(const std::string& ConfigurationName, std::string& User, std::string& Password) override;

    std::vector<Question> questions;

private:
    std::vector<std::optional<std::pair<std::string, std::string>>> answers_;
};

}  // namespace marlo::test
