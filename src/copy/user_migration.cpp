/*
 * Brings a configuration's database user into place on its target server. MigrateDatabaseUser
 * first has ConnectUserManager attach a fresh user manager with the configuration's own login, and
 * the result either ends the work, adds an error line or leads on to CreateDatabaseUser.
 * CreateDatabaseUser finds that manager again through the data module, so it relies on
 * ConnectUserManager having installed it and left it attached.
 */
#include "copy/user_migration.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "config/data_module.h"

namespace marlo {

int ConnectUserManager(TdmMain& DataModule, int Index, int Mode, const TUserLoginSources& Logins) {
    // The previous manager goes first, so two security database attachments are never held at once.
    DataModule.SetUserManager(nullptr);
    // Ownership moves into the data module, but the object itself stays where it is, so the
    // manager reference stays valid for the loop below.
    auto owned = std::make_unique<TUserManager>(DataModule);
    TUserManager& manager = *owned;
    manager.AdministratorPassword = Logins.AdministratorPassword;
    DataModule.SetUserManager(std::move(owned));

    for (;;) {
        switch (manager.Connect(Index, Mode, Logins.LoginDialog)) {
        case kConnectUnavailable:
            return kServerUnavailable;
        case kConnectVersion4:
            return Mode == kLoginOwnUser ? kUserReady : kUserNeedsUpdate;
        case kConnectOlderVersion:
            return kServerTooOld;
        // A rejected mode 0 goes on to 1, a rejected 1 goes on to 2, and a rejected 2 stays 2. The
        // loop therefore ends only on an attach, an older server or an unavailable result.
        default:  // login rejected: the next mode; the operator is asked again and again
            Mode = Mode == kLoginOwnUser ? kLoginDefaultAdministrator : kLoginOperator;
            break;
        }
    }
}

bool CreateDatabaseUser(TdmMain& DataModule, int Index, MessageList& Messages) {
    try {
        auto* manager = dynamic_cast<TUserManager*>(DataModule.UserManager());
        if (manager == nullptr || !manager->Connection().Connected())
            throw std::logic_error("Brak połączenia z bazą użytkowników serwera.");
        // Refused before the first statement, so a bad name sends nothing at all.
        CheckUserName(DataModule.Configuration(Index).User);
        // An existing user gets the ALTER statement and a new one the CREATE statement; the grant
        // follows either way.
        if (manager->UserExists(Index))
            manager->AlterUser(Index);
        else
            manager->CreateUser(Index);
        manager->GrantCreateDatabase(Index);
        return true;
    } catch (const std::exception& error) {
        Messages.push_back(std::string(kCreateUserFailedLine) + "\r\n" + error.what());
        return false;
    }
}

bool MigrateDatabaseUser(TdmMain& DataModule, int Index, MessageList& Messages, const TUserLoginSources& Logins) {
    switch (ConnectUserManager(DataModule, Index, kLoginOwnUser, Logins)) {
    case kUserReady:
        return true;
    case kUserNeedsUpdate:
        return CreateDatabaseUser(DataModule, Index, Messages);
    case kServerTooOld:
        Messages.push_back("Błąd: " + DataModule.Configuration(Index).Name +
                           " - serwer baz danych nie jest w wersji 4.0 lub wyższej.");
        return false;
    default:
        Messages.push_back("Błąd: " + DataModule.Configuration(Index).Name +
                           " - serwer baz danych jest niedostępny.");
        return false;
    }
}

}  // namespace marlo
