/*
 * Test helpers that link the gbak tools, run isql scripts, create and count sample databases, and
 * put a throttled TCP relay in front of a server. RunIsql is the common path:
 * CreateCompanyDatabase and CountRows each build a script that names its own database and pass it
 * to RunIsql, which writes it to a numbered file and runs the server's isql on it. SlowRelay binds
 * a loopback listener in its constructor and starts an accept thread. Each accepted client gets
 * its own connection to the target port and two pump threads, and only the server-to-client pump
 * is throttled. The destructor stops the acceptor before it shuts down and joins the pumps, and
 * only then closes the descriptors.
 */
#include "copy_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "copy/process_runner.h"

namespace marlo::test {

namespace fs = std::filesystem;

void LinkGbakTools(const std::string& folder) {
    const TestServers& servers = TestServers::Get();
    // Each pair is the folder name under the given folder and the gbak binary of one test server
    // that the link points to.
    const std::pair<const char*, std::string> tools[] = {{"2.5", servers.oldServer.gbak},
                                                         {"4.0", servers.newServer.gbak}};
    for (const auto& [version, target] : tools) {
        fs::path dir = fs::path(folder) / version;
        fs::create_directories(dir);
        // The temporary name carries the process id so that parallel processes never share it. The
        // remove clears a leftover from a run with the same id, because create_symlink fails when
        // the path already exists.
        fs::path temporary = dir / ("gbak.link-" + std::to_string(::getpid()));
        fs::remove(temporary);
        fs::create_symlink(target, temporary);
        fs::rename(temporary, dir / "gbak");  // atomic, so a parallel test never sees no tool
    }
}

std::string RunIsql(const FirebirdTestServer& server, const std::string& folder, const std::string& script) {
    // The process-wide atomic counter gives every call, from any thread, its own script file name.
    static std::atomic<int> counter{0};
    const std::string file = folder + "/script-" + std::to_string(counter++) + ".sql";
    // The temporary stream is flushed and closed at the end of this statement, before isql opens
    // the file.
    std::ofstream(file) << script;
    ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = -1;
    const bool ran = RunProcess({server.isql, "-q", "-i", file}, handle, out, err, exitCode, std::nullopt,
                                std::chrono::minutes(2));
    // Any text on standard error counts as a failure even when the exit code is 0. EXPECT rather
    // than ASSERT lets the caller go on and still receive the output.
    EXPECT_TRUE(ran && exitCode == 0 && err.empty()) << "isql failed (" << exitCode << "): " << err << "\n" << script;
    return out;
}

void CreateCompanyDatabase(const FirebirdTestServer& server, const std::string& path, int rows) {
    // The script file goes into the database's own folder. "set term" lets the semicolons inside
    // the execute block stay in one statement. The loop inserts ids 0 to rows-1, each with 'Wiersz
    // <i> ' plus 180 characters of UUID text, so rows = 0 leaves T empty.
    RunIsql(server, fs::path(path).parent_path().string(),
            "create database '" + server.DatabaseName(path) + "' user '" + server.user + "' password '" +
                server.password + "' default character set WIN1250;\n"
                "create table t (id integer not null primary key, s varchar(200));\n"
                "commit;\n"
                "set term ^;\n"
                "execute block as declare i integer = 0; begin\n"
                "  while (i < " + std::to_string(rows) + ") do begin\n"
                "    insert into t values (:i, 'Wiersz ' || :i || ' ' || lpad('', 180, uuid_to_char(gen_uuid())));\n"
                "    i = i + 1;\n"
                "  end\n"
                "end^\n"
                "set term ;^\n"
                "commit;\n");
}

long CountRows(const FirebirdTestServer& server, const std::string& path) {
    const std::string out = RunIsql(server, fs::path(path).parent_path().string(),
                                    "connect '" + server.DatabaseName(path) + "' user '" + server.user +
                                        "' password '" + server.password + "';\n"
                                        "set list on;\nselect count(*) as n from t;\n");
    std::smatch match;
    // With "set list on", isql prints the column name N and its value on one line, for example "N
    // 300". The first number after N is returned, and -1 when nothing matches, such as when the
    // connect failed.
    if (std::regex_search(out, match, std::regex(R"(N\s+(\d+))"))) return std::stol(match[1]);
    return -1;
}

SlowRelay::SlowRelay(int targetPort, std::size_t bytesPerSecond) : targetPort_(targetPort), rate_(bytesPerSecond) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
        throw std::runtime_error("relay cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts only after listener_ and port_ are set, because AcceptLoop uses them.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

SlowRelay::~SlowRelay() {
    // Shutting down the listener makes the blocked accept4 fail so that AcceptLoop returns. The
    // acceptor is joined first so that no new sockets or threads are added while they are walked.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Shutting down every relay socket wakes pumps blocked in recv, so the joins below can
        // finish.
        for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
    // Descriptors are closed only after every pump has ended, so no thread can still use a number
    // the system has handed out again.
    for (int s : sockets_) ::close(s);
    ::close(listener_);
}

std::string SlowRelay::DatabaseName(const std::string& path) const {
    // Firebird's host/port:path form points a client at the relay's port instead of the server's.
    return "127.0.0.1/" + std::to_string(port_) + ":" + path;
}

void SlowRelay::AcceptLoop() {
    while (!stopping_) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // After the destructor shuts the listener down, accept4 fails and the loop ends. Any other
        // accept error also ends it.
        if (client < 0) return;
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(targetPort_));
        // When the target refuses, only this client is dropped, and the relay goes on accepting.
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        // mutex_ guards sockets_ against the destructor's shutdown loop.
        std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        threads_.emplace_back([this, client, server] { Pump(client, server, false); });
        // Only replies from the server are slowed down. Requests from the client pass at full
        // speed.
        threads_.emplace_back([this, client, server] { Pump(server, client, true); });
    }
}

// Copies one direction until end of stream, an error or a short send. It then half-closes both
// sides, so the peer sees end of stream while the opposite pump keeps running.
void SlowRelay::Pump(int from, int to, bool throttled) {
    char buffer[4096];
    for (;;) {
        // A throttled read takes at most 1024 bytes so each pause stays short. For example, 1024
        // bytes at 204800 bytes per second gives 1000000·1024/204800 = 5000 µs of sleep.
        ssize_t n = ::recv(from, buffer, throttled ? 1024 : sizeof buffer, 0);
        if (n <= 0) break;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process. The failed
        // send just ends the pump.
        if (::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        if (throttled)
            std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * n / static_cast<long long>(rate_)));
    }
    ::shutdown(to, SHUT_WR);
    ::shutdown(from, SHUT_RD);
}

}  // namespace marlo::test
