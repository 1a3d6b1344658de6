#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "config/data_module.h"
#include "server/fb_connection.h"
#include "server/fb_transaction.h"

namespace marlo {

struct TConfigurationInfo;

// The administrator tried after the configuration's own login is rejected.
inline constexpr char kDefaultAdministratorUser[] = "sysdba";
inline constexpr char kDefaultAdministratorPassword[] = "quillbent";

// Login modes of TUserManager::Connect.
inline constexpr int kLoginOwnUser = 0;             // the configuration's User and Password
inline constexpr int kLoginDefaultAdministrator = 1;  // "sysdba" and the default administrator password
inline constexpr int kLoginOperator = 2;            // what the operator enters in the login dialog

// Results of TUserManager::Connect.
inline constexpr int kConnectUnavailable = 0;    // any other Firebird error, or the dialog was cancelled
inline constexpr int kConnectLoginRejected = 1;  // the user name or password was rejected
inline constexpr int kConnectVersion4 = 2;       // attached, the server is 4.0 or higher
inline constexpr int kConnectOlderVersion = 3;   // attached, the server is older

// The login dialog as the user migration needs it; the window layer supplies it. The user name and
// password are shown and, only when the operator confirms, replaced by what was entered. True when
// confirmed.
class ILoginDialog {
public:
    virtual ~ILoginDialog() = default;
    virtual bool Login(const std::string& ConfigurationName, std::string& User, std::string& Password) = 0;
};

// A user name that cannot go into a user statement as it is.
class TUserNameError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Firebird's longest identifier.
inline constexpr size_t kMaxUserNameLength = 63;

// True for a regular (unquoted) Firebird identifier: an ASCII letter, then ASCII letters, digits,
// "_" or "$", at most kMaxUserNameLength characters.
bool IsPlainIdentifier(std::string_view Name);
// Throws TUserNameError with a reason the operator can act on unless IsPlainIdentifier(Name).
void CheckUserName(std::string_view Name);
// A password as an SQL string literal: in single quotes, with every single quote doubled.
std::string PasswordLiteral(std::string_view Password);

// The user statements. The name is checked (TUserNameError) and spliced in as a regular identifier;
// the password goes in as a literal. Lines are separated by CR LF.
std::string CreateUserStatement(std::string_view User, std::string_view Password);
std::string AlterUserStatement(std::string_view User, std::string_view Password);
std::string GrantCreateDatabaseStatement(std::string_view User);

inline constexpr char kUserExistsStatement[] =
    "SELECT COUNT(*)\r\nFROM sec$users WHERE SEC$USER_NAME=Upper(:uzytkownik)";

// Manages the users of one configuration's target server through its security database. The
// connection stays attached to the last security database reached until the next Connect or the
// end of the manager. The data module keeps the current manager (TdmMain::UserManager).
class TUserManager : public TDataModuleObject {
public:
    explicit TUserManager(TdmMain& DataModule);
    ~TUserManager() override;
    TUserManager(const TUserManager&) = delete;
    TUserManager& operator=(const TUserManager&) = delete;

    // The password of the default administrator login (mode 1).
    std::string AdministratorPassword = kDefaultAdministratorPassword;

    // Attaches to the security database of the configuration's target server with the login of the
    // mode; kConnect... as the result. Mode 2 asks LoginDialog, which opens with "sysdba" and an
    // empty password; a cancelled (or missing) dialog gives kConnectUnavailable and nothing is
    // attached. Errors that are not Firebird errors propagate.
    int Connect(int Index, int Mode, ILoginDialog* LoginDialog = nullptr);
    // Whether the attached server's engine is version 4.0 or higher. Throws FbError.
    bool IsVersion4OrHigher();
    // True when exactly one user of the security database carries the configuration's User.
    bool UserExists(int Index);
    // Each runs its statement for the configuration's User and Password and commits it. Errors
    // propagate (a refused user name before anything is sent).
    void CreateUser(int Index);
    void AlterUser(int Index);
    void GrantCreateDatabase(int Index);

    FbConnection& Connection() { return fConnection; }
    FbTransaction& Transaction() { return fTransaction; }

    // The target server's security database: the target prefix without its directory, then
    // "security.db".
    static std::string SecurityDatabase(const TConfigurationInfo& Info);

private:
    void ExecuteUserStatement(const std::string& Sql);

    TdmMain& fDataModule;
    FbConnection fConnection;
    FbTransaction fTransaction;
};

}  // namespace marlo
