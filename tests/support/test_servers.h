#pragma once

#include <string>

namespace marlo::test {

// One Firebird server started by tools/test-servers.sh.
struct FirebirdTestServer {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string user = "SYSDBA";
    std::string password;
    std::string gbak;   // that version's gbak, runnable as it is
    std::string isql;   // that version's isql, runnable as it is

    // "127.0.0.1/PORT:" followed by the path: the form used to attach a file on this server.
    std::string DatabaseName(const std::string& path) const;
};

// The servers the tests run against. Values come from the environment (MARLO_FB_*), or else from the
// file the start script writes (servers.env in $MARLO_TEST_SERVERS_DIR, by default
// /var/tmp/marlo-test-servers). A missing server is a hard failure: tests never skip it.
struct TestServers {
    FirebirdTestServer oldServer;          // Firebird 3.0, stands for the 2.5 source server
    FirebirdTestServer newServer;          // Firebird 4.0 with the UDF libraries
    FirebirdTestServer newServerNoUdf;     // Firebird 4.0 that cannot load UDF libraries
    std::string stateDir;

    // Reads the settings once; throws std::runtime_error naming what is missing.
    static const TestServers& Get();
};

// A fresh, empty folder for one test's files that every server process can read and write.
// Removed by the caller when it wants; left behind otherwise for post-mortem.
std::string MakeTestFolder(const std::string& hint);

}  // namespace marlo::test
