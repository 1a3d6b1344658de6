// One large database through the copy engine against bare gbak, side by side in one run: the
// benchmark makes a database of the given size on the old test server, then per round backs it up
// through TKopiaDB::Backup and with the bare gbak command, and restores the backup through
// TKopiaDB::Restore and with the bare gbak command on the new server. The engine runs as the window
// runs it: the source's size read first, the progress figure taken at every keep-responsive call.
// Prints the times, their ratios and the peak resident memory of this process for each size.
// Needs the Firebird test servers; leaves nothing behind.
//
//   large_database_bench [rounds=2] [megabytes=1000 ...]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "copy/kopia_db.h"
#include "copy/process_runner.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using marlo::test::FirebirdTestServer;

// Rows of the generated table: 250 characters that do not compress, about 310 bytes a row with the
// primary key's index.
constexpr std::uintmax_t kBytesPerRow = 310;
constexpr std::uintmax_t kRowsPerBlock = 100000;

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void Run(const std::vector<std::string>& command) {
    marlo::ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = -1;
    if (!marlo::RunProcess(command, handle, out, err, exitCode, std::nullopt, std::chrono::hours(3)) || exitCode != 0) {
        std::fprintf(stderr, "failed (%d): %s\n%s%s", exitCode, command.back().c_str(), out.c_str(), err.c_str());
        std::exit(1);
    }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every run starts with the page cache written back, so that no run pays for the one before it.
Clock::time_point Start() {
    ::sync();
    return Clock::now();
}

// Peak resident memory of this process since the last reset, in MiB.
double PeakRssMib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string LoadAverage() {
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Drop(marlo::FbClient& client, const FirebirdTestServer& server, const std::string& path) {
    if (!fs::exists(path)) return;
    marlo::FbConnection connection(client);
    connection.Attach(server.DatabaseName(path), marlo::AttachParams(server.user, server.password));
    connection.DropDatabase();
}

void Fail(const marlo::MessageList& messages) {
    for (const std::string& line : messages) std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    std::vector<std::uintmax_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes.push_back(1000);

    const auto& servers = marlo::test::TestServers::Get();
    const FirebirdTestServer& oldServer = servers.oldServer;
    const FirebirdTestServer& newServer = servers.newServer;
    marlo::FbClient client;
    const std::string folder = marlo::test::MakeTestFolder("large-bench");
    const std::string programFolder = folder + "/program/";
    for (const auto& [version, gbak] : {std::pair{"2.5", oldServer.gbak}, std::pair{"4.0", newServer.gbak}}) {
        fs::create_directories(programFolder + version);
        fs::create_symlink(gbak, programFolder + version + "/gbak");
    }

    std::printf("| size | database | backup file | round | backup: engine | bare | ratio | restore: engine | bare | ratio |\n");
    for (std::uintmax_t megabytes : sizes) {
        const std::uintmax_t blocks = std::max<std::uintmax_t>(1, megabytes * 1000000 / kBytesPerRow / kRowsPerBlock);
        const std::string source = folder + "/Z00001.fdb";
        std::ofstream(folder + "/create.sql")
            << "create database '" << oldServer.DatabaseName(source) << "' user '" << oldServer.user << "' password '"
            << oldServer.password << "' page_size 8192 default character set WIN1250;\n"
            << "create table t (id integer not null primary key, s varchar(250));\ncommit;\n"
            // Three generators of their own: a filter over one generator joined thrice is not pushed
            // down, and the server then walks a thousand million rows.
            << "insert into t (id, s) with recursive "
               "a as (select 0 as n from rdb$database union all select n + 1 from a where n < 999), "
               "b as (select 0 as n from rdb$database union all select n + 1 from b where n < 99), "
               "c as (select 0 as n from rdb$database union all select n + 1 from c where n < "
            << blocks - 1
            << ") select c.n * 100000 + b.n * 1000 + a.n, lpad('', 250, uuid_to_char(gen_uuid())) "
               "from c cross join b cross join a;\ncommit;\n";
        const auto madeAt = Clock::now();
        Run({oldServer.isql, "-q", "-i", folder + "/create.sql"});
        const double made = Seconds(Clock::now() - madeAt);
        const std::uintmax_t databaseBytes = fs::file_size(source);

        const std::string backupFolder = folder + "/kopie/";
        const std::string engineBackup = backupFolder + "Z00001.fbk";
        const std::string bareBackup = folder + "/bare.fbk";
        const std::string engineTarget = folder + "/cel-engine.fdb";
        const std::string bareTarget = folder + "/cel-bare.fdb";

        ResetPeakRss();
        double sums[4] = {0, 0, 0, 0};
        std::vector<double> backupRatios, restoreRatios;
        const std::string loadBefore = LoadAverage();
        std::uintmax_t backupBytes = 0;
        for (int round = 1; round <= rounds; ++round) {
            marlo::MessageList messages;
            marlo::TKopiaDB engine(messages);
            marlo::FbConnection connection(client);
            engine.ToolFolder = programFolder;
            engine.Connection = &connection;
            int samples = 0;
            engine.KeepResponsive = [&] {
                if (engine.CurrentProgress()) ++samples;
            };

            const auto engineBackupRun = [&] {
                fs::remove(engineBackup);
                engine.User = oldServer.user;
                engine.Password = oldServer.password;
                const auto start = Start();
                if (!engine.Backup(oldServer.DatabaseName(source), "Z00001.fdb", backupFolder)) Fail(messages);
                return Seconds(Clock::now() - start);
            };
            const auto bareBackupRun = [&] {
                fs::remove(bareBackup);
                const auto start = Start();
                Run({"/bin/sh", "-c",
                     Quote(oldServer.gbak) + " -b -t -g -ig " + Quote(oldServer.DatabaseName(source)) + " " +
                         Quote(bareBackup) + " -user " + Quote(oldServer.user) + " -pass " + Quote(oldServer.password)});
                return Seconds(Clock::now() - start);
            };
            const auto engineRestoreRun = [&] {
                Drop(client, newServer, engineTarget);
                engine.User = newServer.user;
                engine.Password = newServer.password;
                const auto start = Start();
                if (!engine.Restore(newServer.DatabaseName(engineTarget), "Z00001.fdb", backupFolder, 8192)) Fail(messages);
                return Seconds(Clock::now() - start);
            };
            const auto bareRestoreRun = [&] {
                Drop(client, newServer, bareTarget);
                const auto start = Start();
                Run({"/bin/sh", "-c",
                     Quote(newServer.gbak) + " -c -p 8192 -r -o " + Quote(engineBackup) + " " +
                         Quote(newServer.DatabaseName(bareTarget)) + " -user " + Quote(newServer.user) + " -pass " +
                         Quote(newServer.password)});
                return Seconds(Clock::now() - start);
            };

            // The order alternates between rounds so that neither side always runs on a warmer server.
            double backup[2], restore[2];
            if (round % 2) {
                backup[1] = bareBackupRun();
                backup[0] = engineBackupRun();
                restore[1] = bareRestoreRun();
                restore[0] = engineRestoreRun();
            } else {
                backup[0] = engineBackupRun();
                backup[1] = bareBackupRun();
                restore[0] = engineRestoreRun();
                restore[1] = bareRestoreRun();
            }
            backupBytes = fs::file_size(engineBackup);
            std::printf("| %ju MB | %.0f MiB | %.0f MiB | %d | %.1f s | %.1f s | %.3f | %.1f s | %.1f s | %.3f |\n", megabytes,
                        static_cast<double>(databaseBytes) / 1048576.0, static_cast<double>(backupBytes) / 1048576.0,
                        round, backup[0], backup[1], backup[0] / backup[1], restore[0], restore[1],
                        restore[0] / restore[1]);
            std::fflush(stdout);
            if (samples == 0) std::fprintf(stderr, "no progress figure was taken\n");
            sums[0] += backup[0];
            sums[1] += backup[1];
            sums[2] += restore[0];
            sums[3] += restore[1];
            backupRatios.push_back(backup[0] / backup[1]);
            restoreRatios.push_back(restore[0] / restore[1]);
        }
        std::printf("| %ju MB | all rounds | | | %.1f s | %.1f s | **%.3f** | %.1f s | %.1f s | **%.3f** |\n", megabytes,
                    sums[0], sums[1], sums[0] / sums[1], sums[2], sums[3], sums[2] / sums[3]);
        std::printf("size %ju MB: median ratio of the rounds: backup %.3f, restore %.3f; load average %s before, "
                    "%s after; database made in %.0f s; peak RSS of this process during the rounds %.1f MiB\n",
                    megabytes, Median(backupRatios), Median(restoreRatios), loadBefore.c_str(), LoadAverage().c_str(),
                    made, PeakRssMib());
        std::fflush(stdout);

        Drop(client, newServer, engineTarget);
        Drop(client, newServer, bareTarget);
        fs::remove(source);
        fs::remove_all(backupFolder);
        fs::remove(bareBackup);
    }
    fs::remove_all(folder);
    return 0;
}
