#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_servers.h"

namespace marlo::test {

// Places "2.5/gbak" and "4.0/gbak" under the folder as links to the test servers' gbak tools, as an
// installation has them beside the program. Safe when several test processes do it at once.
void LinkGbakTools(const std::string& folder);

// Runs an isql script file against a server; returns its standard output and fails the test on an
// error. The script names its own databases (CREATE DATABASE / CONNECT).
std::string RunIsql(const FirebirdTestServer& server, const std::string& folder, const std::string& script);

// Creates a WIN1250 database at path on the server with a table T of rows rows (ID, S VARCHAR(200)).
void CreateCompanyDatabase(const FirebirdTestServer& server, const std::string& path, int rows);

// SELECT COUNT(*) FROM T of a database on the server; -1 when it cannot be read.
long CountRows(const FirebirdTestServer& server, const std::string& path);

// A TCP relay on a loopback port in front of a server that passes the server's replies at a limited
// rate, so that a real gbak run through it lasts long enough to be aborted or checked midway.
class SlowRelay {
public:
    SlowRelay(int targetPort, std::size_t bytesPerSecond);
    ~SlowRelay();
    SlowRelay(const SlowRelay&) = delete;
    SlowRelay& operator=(const SlowRelay&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1/PORT:" + path through the relay.
    std::string DatabaseName(const std::string& path) const;

private:
    void AcceptLoop();
    void Pump(int from, int to, bool throttled);

    int targetPort_;
    std::size_t rate_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace marlo::test
