/*
 * Checks database user names and builds the CREATE USER, ALTER USER and GRANT CREATE DATABASE
 * statements around them. TUserManager attaches to the target server's security database in one of
 * three login modes. It then checks for, creates or alters the configuration's user, or grants it
 * database creation, through one shared connection and transaction. Connect has to succeed before
 * the other methods are called, and each user statement is committed on its own.
 */
#include "copy/user_manager.h"

#include "config/configuration_info.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/server_rules.h"

namespace marlo {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts an ASCII letter first, then ASCII letters, digits, "_" or "$", up to kMaxUserNameLength
// characters. For example "user_1" passes, while "1user", "a b" and any name holding non-ASCII
// bytes fail.
bool IsPlainIdentifier(std::string_view Name) {
    if (Name.empty() || Name.size() > kMaxUserNameLength || !IsAsciiLetter(Name.front())) return false;
    for (char c : Name)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_' && c != '$') return false;
    return true;
}

void CheckUserName(std::string_view Name) {
    if (IsPlainIdentifier(Name)) return;
    // The name goes into the statement unquoted, so anything else could change the statement.
    std::string reason = Name.empty() ? std::string("Nazwa użytkownika bazy danych jest pusta.")
                                      : "Nazwa użytkownika bazy danych \"" + std::string(Name) +
                                            "\" nie jest zwykłym identyfikatorem Firebird.";
    // The message states the length limit from kMaxUserNameLength, so it stays in step with
    // IsPlainIdentifier.
    reason += " Dozwolona jest litera łacińska na początku, a dalej litery łacińskie, cyfry, \"_\" i \"$\", "
              "najwyżej " + std::to_string(kMaxUserNameLength) +
              " znaki (bez odstępów, cudzysłowów i polskich liter). Do serwera nie wysłano żadnego polecenia.";
    throw TUserNameError(reason);
}

// Doubles every single quote and wraps the result in quotes, so O'k becomes 'O''k' and an empty
// password becomes ''.
std::string PasswordLiteral(std::string_view Password) {
    std::string literal = "'";
    for (char c : Password) {
        if (c == '\'') literal += '\'';
        literal += c;
    }
    literal += '\'';
    return literal;
}

std::string CreateUserStatement(std::string_view User, std::string_view Password) {
    CheckUserName(User);
    // CheckUserName throws before any text is built, so an unfit name never reaches the server.
    return "CREATE USER " + std::string(User) + "\r\nPASSWORD " + PasswordLiteral(Password);
}

std::string AlterUserStatement(std::string_view User, std::string_view Password) {
    CheckUserName(User);
    return "ALTER USER " + std::string(User) + " SET\r\nPASSWORD " + PasswordLiteral(Password);
}

std::string GrantCreateDatabaseStatement(std::string_view User) {
    CheckUserName(User);
    return "GRANT CREATE DATABASE TO USER " + std::string(User);
}

TUserManager::TUserManager(TdmMain& DataModule)
    : fDataModule(DataModule),
      fConnection(DataModule.dbMarlo.Client()),
      fTransaction(fConnection, ReadCommittedParams()) {}

TUserManager::~TUserManager() = default;

std::string TUserManager::SecurityDatabase(const TConfigurationInfo& Info) {
    return TdmMain::TargetServerPrefix(Info, true) + kSecurityDatabaseName;
}

// Any earlier attachment is dropped first, so a failed call leaves the manager detached. An
// unknown mode throws std::invalid_argument.
int TUserManager::Connect(int Index, int Mode, ILoginDialog* LoginDialog) {
    fConnection.Detach();
    const TConfigurationInfo& info = fDataModule.Configuration(Index);

    std::string user;
    std::string password;
    switch (Mode) {
    case kLoginOwnUser:
        user = info.User;
        password = info.Password;
        break;
    case kLoginDefaultAdministrator:
        user = kDefaultAdministratorUser;
        password = AdministratorPassword;
        break;
    case kLoginOperator:
        user = kDefaultAdministratorUser;
        // A missing dialog or a false result from it gives kConnectUnavailable without any attach
        // being tried.
        if (LoginDialog == nullptr || !LoginDialog->Login(info.Name, user, password)) return kConnectUnavailable;
        break;
    default:
        throw std::invalid_argument("Unknown login mode " + std::to_string(Mode));
    }

    try {
        fConnection.Attach(SecurityDatabase(info), AttachParams(user, password));
        // The engine version is read through the new attachment, which decides between
        // kConnectVersion4 and kConnectOlderVersion.
        return IsVersion4OrHigher() ? kConnectVersion4 : kConnectOlderVersion;
    } catch (const FbError& error) {
        fConnection.Detach();
        // Only the login-rejected code is told apart; every other Firebird error counts as an
        // unavailable server.
        return error.Code() == kFbErrorLoginRejected ? kConnectLoginRejected : kConnectUnavailable;
    }
}

bool TUserManager::IsVersion4OrHigher() { return EngineVersionAtLeast4(ReadEngineVersion(fTransaction)); }

bool TUserManager::UserExists(int Index) {
    FbStatement query(fTransaction);
    query.SetSql(kUserExistsStatement);
    query.SetParamText("uzytkownik", fDataModule.Configuration(Index).User);
    query.Execute();
    // True only when a row comes back and its first column is 1; no row at all gives false.
    const bool exists = query.Fetch() && query.Column(0).AsInt64() == 1;
    query.Close();
    return exists;
}

void TUserManager::CreateUser(int Index) {
    const TConfigurationInfo& info = fDataModule.Configuration(Index);
    ExecuteUserStatement(CreateUserStatement(info.User, info.Password));
}

void TUserManager::AlterUser(int Index) {
    const TConfigurationInfo& info = fDataModule.Configuration(Index);
    ExecuteUserStatement(AlterUserStatement(info.User, info.Password));
}

void TUserManager::GrantCreateDatabase(int Index) {
    ExecuteUserStatement(GrantCreateDatabaseStatement(fDataModule.Configuration(Index).User));
}

void TUserManager::ExecuteUserStatement(const std::string& Sql) {
    try {
        FbStatement statement(fTransaction);
        // Sent as written: the password literal may hold a colon.
        statement.SetSql(Sql, false);
        statement.Execute();
        statement.Close();
        // Each statement is committed at once, so a later failure cannot undo an earlier user
        // change.
        fTransaction.Commit();
    } catch (...) {
        // The next statement starts afresh; what was committed before stays.
        if (fTransaction.Active()) {
            try {
                // A failing rollback is swallowed, so the rethrow below passes on the original
                // error rather than the rollback's.
                fTransaction.Rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

}  // namespace marlo
