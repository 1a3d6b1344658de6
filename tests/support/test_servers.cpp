/*
 * Loads connection settings for the three Firebird test servers, taking each key from the
 * environment first and from servers.env in the state folder second. It also hands out scratch
 * folders under that same state folder. Get reads everything once on first use, and a missing or
 * empty key throws, so tests stop instead of running without a server.
 */
#include "test_servers.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace marlo::test {
namespace {

// Reads KEY=VALUE lines, skipping blank lines, # comments and lines without =. One pair of
// matching surrounding quotes is removed, a later line for the same key wins, and keys are not
// trimmed. A missing file yields an empty map, since the stream reads no line.
std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values[line.substr(0, eq)] = value;
    }
    return values;
}

std::string StateDir() {
    const char* dir = std::getenv("MARLO_TEST_SERVERS_DIR");
    // An unset or empty variable falls back to the default folder.
    return dir && *dir ? dir : "/var/tmp/marlo-test-servers";
}

TestServers Load() {
    TestServers servers;
    servers.stateDir = StateDir();
    const auto file = ReadEnvFile(servers.stateDir + "/servers.env");
    auto value = [&](const std::string& key) {
        // An empty environment value counts as unset, so the file value is used.
        if (const char* env = std::getenv(key.c_str()); env && *env) return std::string(env);
        auto it = file.find(key);
        if (it == file.end() || it->second.empty())
            throw std::runtime_error("Firebird test servers are not set up: " + key +
                                     " is neither in the environment nor in " + servers.stateDir +
                                     "/servers.env; run tools/test-servers.sh start");
        return it->second;
    };
    auto fill = [&](FirebirdTestServer& s, const std::string& prefix) {
        // std::stoi throws if the port value is not a number.
        s.port = std::stoi(value(prefix + "_PORT"));
        s.password = value(prefix + "_PASSWORD");
        s.gbak = value(prefix + "_GBAK");
        s.isql = value(prefix + "_ISQL");
    };
    fill(servers.oldServer, "MARLO_FB_OLD");
    fill(servers.newServer, "MARLO_FB_NEW");
    fill(servers.newServerNoUdf, "MARLO_FB_NEW_NOUDF");
    return servers;
}

}  // namespace

std::string FirebirdTestServer::DatabaseName(const std::string& path) const {
    return host + "/" + std::to_string(port) + ":" + path;
}

const TestServers& TestServers::Get() {
    // Function-local static: Load runs once, thread-safely, and if it throws the next call tries
    // again.
    static const TestServers servers = Load();
    return servers;
}

std::string MakeTestFolder(const std::string& hint) {
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    fs::path base = fs::path(StateDir()) / "scratch";
    fs::create_directories(base);
    // The process id and a per-process counter keep folders apart between concurrent test
    // processes and between calls in one process, e.g. dump-1234-0 then dump-1234-1. remove_all
    // clears a folder left by an earlier process that had the same id.
    fs::path dir = base / (hint + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Set explicitly, whatever the umask applied by create_directories, so the server processes
    // can read and write the folder.
    fs::permissions(dir, fs::perms::all);
    return dir.string();
}

}  // namespace marlo::test
