/*
 * Runs the Firebird command line tools isql and gbak as child processes for the conversion tests.
 * RunTool is the common path: it starts a command under a UTF-8 locale with a three minute limit,
 * and only exit code zero counts as success. Each public helper builds a command line from a
 * FirebirdTestServer's tool paths and credentials. A failure becomes a non-fatal test expectation
 * that carries the tool's output.
 */
#include "conversion_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "copy/process_runner.h"

namespace marlo::test {

namespace {

// Passed to every tool run so that tool output does not depend on the locale of the test runner.
const EnvironmentOverlay kUtf8Locale{"LC_ALL=C.UTF-8"};

bool RunTool(const std::vector<std::string>& command, std::string& out, std::string& err) {
    ProcessHandle handle;
    std::int32_t exitCode = -1;
    const bool ran = RunProcess(command, handle, out, err, exitCode, kUtf8Locale, std::chrono::minutes(3));
    // A false return from RunProcess and a nonzero exit code both count as failure. out and err
    // are filled for the caller's message either way.
    return ran && exitCode == 0;
}

// Wraps a value in single quotes for use as a string literal in an isql script.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string ConvertDataFile(const std::string& name) {
    return (std::filesystem::path(MARLO_CONVERT_TEST_DATA) / name).string();
}

std::string RunIsql(const FirebirdTestServer& server, const std::string& folder, const std::string& script) {
    // Each call takes the next counter value, so scripts written by one process, including from
    // parallel calls, get distinct file names.
    static std::atomic<int> counter{0};
    const std::string file = folder + "/isql-" + std::to_string(counter++) + ".sql";
    std::ofstream(file) << script;
    std::string out, err;
    const bool ok = RunTool({server.isql, "-q", "-i", file}, out, err);
    // A run counts as good only when isql succeeds and writes nothing to standard error.
    EXPECT_TRUE(ok && err.empty()) << "isql failed: " << err << "\n" << out;
    return out;
}

void CreateDatabaseFromFixture(const FirebirdTestServer& server, const std::string& path,
                               const std::vector<std::string>& fixtures) {
    // SET NAMES UTF8 matches the UTF-8 locale the script runs under, while the database is created
    // with WIN1250 as its default character set.
    std::string script = "SET NAMES UTF8;\nCREATE DATABASE " + Quoted(server.DatabaseName(path)) + " USER " +
                         Quoted(server.user) + " PASSWORD " + Quoted(server.password) +
                         " DEFAULT CHARACTER SET WIN1250;\n";
    // Each fixture is pulled in with INPUT in the order given, and one COMMIT closes the script.
    // The script file is written in the database's own folder.
    for (const std::string& fixture : fixtures) script += "INPUT " + Quoted(ConvertDataFile(fixture)) + ";\n";
    RunIsql(server, std::filesystem::path(path).parent_path().string(), script + "COMMIT;\n");
}

std::string ExtractMetadata(const FirebirdTestServer& server, const std::string& path) {
    std::string out, err;
    const bool ok =
        RunTool({server.isql, "-x", "-user", server.user, "-password", server.password, server.DatabaseName(path)},
                out, err);
    EXPECT_TRUE(ok && err.empty()) << "isql -x failed: " << err << "\n" << out;
    return out;
}

void BackUpDatabase(const std::string& databasePath, const std::string& backupPath) {
    // Backups always come from the old server's gbak, whatever server restores them later.
    const FirebirdTestServer& old = TestServers::Get().oldServer;
    std::string out, err;
    EXPECT_TRUE(RunTool({old.gbak, "-b", "-g", old.DatabaseName(databasePath), backupPath, "-user", old.user, "-pass",
                         old.password},
                        out, err))
        << "backup failed: " << err << out;
}

void RestoreDatabase(const FirebirdTestServer& target, const std::string& backupPath, const std::string& databasePath) {
    std::string out, err;
    // -p 4096 sets the page size of the restored database, independent of the page size of the
    // backed-up one.
    EXPECT_TRUE(RunTool({target.gbak, "-c", "-p", "4096", "-r", "-o", backupPath, target.DatabaseName(databasePath),
                         "-user", target.user, "-pass", target.password},
                        out, err))
        << "restore failed: " << err << out;
}

}  // namespace marlo::test
