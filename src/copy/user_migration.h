#pragma once

#include <string>

#include "base/message_list.h"
#include "copy/user_manager.h"

namespace marlo {

class TdmMain;

// Results of ConnectUserManager.
inline constexpr int kUserReady = 0;         // the configuration's own user attaches to a 4.0 server
inline constexpr int kUserNeedsUpdate = 1;   // attached as an administrator to a 4.0 server
inline constexpr int kServerTooOld = 2;      // the server is older than 4.0
inline constexpr int kServerUnavailable = 3;  // the server cannot be used

inline constexpr char kCreateUserFailedLine[] =
    "Błąd: nie udało się utworzyć użytkownika bazy danych dla aplikacji Marlo SQL z powodu:";

// Where the logins beyond the configuration's own come from.
struct TUserLoginSources {
    // Asked in mode 2, again and again until a login is accepted; none counts as cancelled.
    ILoginDialog* LoginDialog = nullptr;
    // The default administrator's password of mode 1.
    std::string AdministratorPassword = kDefaultAdministratorPassword;
};

// Replaces the data module's user manager by a new one and connects it to the configuration's
// target server, starting with the login mode given and going on to the next mode while logins are
// rejected (mode 2 repeats until accepted or cancelled). kUserReady ... kServerUnavailable.
int ConnectUserManager(TdmMain& DataModule, int Index, int Mode, const TUserLoginSources& Logins = {});

// On the current user manager: alters the configuration's user when it exists, else creates it,
// then grants it the right to create databases. False, with the failure line, the reason and no
// password in the messages, when anything fails.
bool CreateDatabaseUser(TdmMain& DataModule, int Index, MessageList& Messages);

// Makes sure the configuration's user is in place on its target server: true when the user is
// ready; otherwise false with the line that says why.
bool MigrateDatabaseUser(TdmMain& DataModule, int Index, MessageList& Messages,
                         const TUserLoginSources& Logins = {});

}  // namespace marlo
