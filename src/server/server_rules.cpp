/*
 * Builds database and security-database names from a configuration's protocol, server, port and
 * directory. It also holds the fixed attach and transaction parameter lists, a query that reads
 * the engine version plus a parser for that text, and the paths of the two gbak tools under the
 * program folder. ServerPrefix is the only place where the protocol number is interpreted;
 * DatabaseName and SecurityDatabaseName just append a name to its result.
 */
#include "server/server_rules.h"

#include <charconv>
#include <system_error>

#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"

namespace marlo {

namespace {

// ("srv", "3050", "/db/") gives "srv/3050:/db/", and with an empty port it gives "srv:/db/".
std::string ServerPortDirectory(std::string_view server, std::string_view port, std::string_view directory) {
    std::string text(server);
    if (!port.empty()) {
        text += '/';
        text += port;
    }
    text += ':';
    text += directory;
    return text;
}

// A whole text of decimal digits as an integer; false for anything else (sign, blanks, empty).
bool ParseDigits(std::string_view text, int& value) {
    // The digits are checked first because from_chars accepts a leading "-"; from_chars still
    // fails on overflow, as with "99999999999".
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string ServerPrefix(int protocol, std::string_view server, std::string_view port,
                         std::string_view directory, bool zebedeeUse) {
    switch (protocol) {
    case 1:
        return ServerPortDirectory(server, port, directory);
    case 2:
        // Server "srv" with directory "data\" gives \\srv\data\.
        return "\\\\" + std::string(server) + "\\" + std::string(directory);
    case 3:
        return std::string(directory);
    case 4:
        // zebedeeUse replaces only the server; the port and directory are kept.
        return ServerPortDirectory(zebedeeUse ? std::string_view("127.0.0.1") : server, port, directory);
    default:
        return std::string();
    }
}

std::string DatabaseName(int protocol, std::string_view server, std::string_view port,
                         std::string_view directory, bool zebedeeUse, std::string_view fileName) {
    return ServerPrefix(protocol, server, port, directory, zebedeeUse) + std::string(fileName);
}

std::string SecurityDatabaseName(int protocol, std::string_view server, std::string_view port,
                                 bool zebedeeUse) {
    // With the empty directory, protocol 3 gives "security.db" alone, and an unknown protocol
    // gives the same.
    return ServerPrefix(protocol, server, port, "", zebedeeUse) + kSecurityDatabaseName;
}

std::vector<std::string> AttachParams(std::string_view user, std::string_view password) {
    return {"lc_ctype=WIN1250", "user_name=" + std::string(user), "password=" + std::string(password)};
}

std::vector<std::string> ReadCommittedParams() { return {"read_committed", "rec_version", "nowait"}; }

std::string ReadEngineVersion(FbTransaction& transaction) {
    FbStatement query(transaction);
    query.SetSql(kEngineVersionQuery);
    query.Execute();
    // A query that returns no row throws rather than returning an empty version.
    if (!query.Fetch()) throw FbError("The engine version query returned no row");
    std::string version = query.Column(0).AsString();
    // The cursor is closed before returning, so the transaction is left without an open statement.
    query.Close();
    return version;
}

float EngineVersionNumber(std::string_view versionText) {
    // The result for any text that cannot be parsed as major.minor.something.
    constexpr float kUnknown = 2.5f;
    const size_t firstDot = versionText.find('.');
    if (firstDot == std::string_view::npos) return kUnknown;
    const size_t secondDot = versionText.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return kUnknown;
    int major = 0;
    int minor = 0;
    // "4.0.5" has dots at 1 and 3, so major "4" and minor "0" give 4.0, while "WI-V4.0.5" fails on
    // "WI-V4" and gives 2.5.
    if (!ParseDigits(versionText.substr(0, firstDot), major) ||
        !ParseDigits(versionText.substr(firstDot + 1, secondDot - firstDot - 1), minor))
        return kUnknown;
    return static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
}

bool EngineVersionAtLeast4(std::string_view versionText) { return EngineVersionNumber(versionText) >= 4.0f; }

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    // /proc/self/exe is a Linux path; if it cannot be read, the working directory is used, and if
    // that also fails, the path is empty.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path OldGbakPath(const std::filesystem::path& programFolder) {
    return programFolder / "2.5" / "gbak";
}

std::filesystem::path NewGbakPath(const std::filesystem::path& programFolder) {
    return programFolder / "4.0" / "gbak";
}

}  // namespace marlo
