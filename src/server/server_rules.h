#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

class FbTransaction;

// Server part and directory of a database name, by the configuration's PROTOCOL:
//   1  server + ("/" + port, or nothing when the port is empty) + ":" + directory
//   2  "\\" + server + "\" + directory (the port is not used)
//   3  the directory alone
//   4  as 1, with the server "127.0.0.1" when zebedeeUse is true
//   any other value: empty, so the database name is the file name alone.
// The directory is used as given (it already ends with its separator).
std::string ServerPrefix(int protocol, std::string_view server, std::string_view port,
                         std::string_view directory, bool zebedeeUse);

// Prefix followed by the file name.
std::string DatabaseName(int protocol, std::string_view server, std::string_view port,
                         std::string_view directory, bool zebedeeUse, std::string_view fileName);

inline constexpr char kSecurityDatabaseName[] = "security.db";

// The server's security database: the prefix with an empty directory, then "security.db"
// (protocol 1: "server/port:security.db").
std::string SecurityDatabaseName(int protocol, std::string_view server, std::string_view port,
                                 bool zebedeeUse);

// The attach parameters, exactly "lc_ctype=WIN1250", "user_name=" + user, "password=" + password.
std::vector<std::string> AttachParams(std::string_view user, std::string_view password);

// "read_committed", "rec_version", "nowait": the transactions of the data module and the user
// migration.
std::vector<std::string> ReadCommittedParams();

inline constexpr char kEngineVersionQuery[] =
    "SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE";

// Runs kEngineVersionQuery in the transaction (started when needed) and returns the first column,
// e.g. "4.0.5". Throws FbError.
std::string ReadEngineVersion(FbTransaction& transaction);

// The version number of the user migration: major + minor / 10 in single precision ("4.0.5" -> 4.0,
// "3.0.11" -> 3.0). Text without two dots, or whose major or minor part is not a number, counts as 2.5.
float EngineVersionNumber(std::string_view versionText);
// True when that number is 4.0 or higher.
bool EngineVersionAtLeast4(std::string_view versionText);

// The folder of the running program (from /proc/self/exe).
std::filesystem::path ProgramFolder();
// The backup tools under a program folder: "2.5/gbak" (backs up from the old servers) and
// "4.0/gbak" (restores to the new ones).
std::filesystem::path OldGbakPath(const std::filesystem::path& programFolder);
std::filesystem::path NewGbakPath(const std::filesystem::path& programFolder);

}  // namespace marlo
