// Backs up the same small databases of the old test server twice in one run, side by side: through
// the copy engine (TKopiaDB::Backup, gbak under the program folder) and as bare gbak commands in a
// shell loop, and prints both times and their ratio. Needs the Firebird test servers.
//
//   copy_backup_bench [databases=24] [rounds=3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "copy/kopia_db.h"
#include "copy/process_runner.h"
#include "test_servers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Run(const std::vector<std::string>& command, std::string* output = nullptr) {
    marlo::ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = -1;
    bool ok = marlo::RunProcess(command, handle, out, err, exitCode, std::nullopt, std::chrono::minutes(30)) &&
              exitCode == 0;
    if (!ok) std::fprintf(stderr, "failed (%d): %s\n%s%s", exitCode, command.front().c_str(), out.c_str(), err.c_str());
    if (output) *output = out;
    return ok;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 24;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto& server = marlo::test::TestServers::Get().oldServer;
    const std::string folder = marlo::test::MakeTestFolder("copy-bench");

    // gbak under a program folder of its own, as an installation has it.
    const std::string programFolder = folder + "/program/";
    fs::create_directories(programFolder + "2.5");
    fs::create_symlink(server.gbak, programFolder + "2.5/gbak");

    std::string script;
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        const std::string file = marlo::TKopiaDB::DatabaseFileName(1, 0, i);
        const std::string path = folder + "/" + file;
        names.push_back(file);
        script += "create database '" + server.DatabaseName(path) + "' user '" + server.user + "' password '" +
                  server.password + "' default character set WIN1250;\n"
                  "create table t (id integer not null primary key, s varchar(100));\ncommit;\n"
                  "set term ^;\nexecute block as declare i integer = 0; begin while (i < 500) do begin "
                  "insert into t values (:i, 'Wiersz ' || :i); i = i + 1; end end^\nset term ;^\ncommit;\n";
    }
    std::ofstream(folder + "/create.sql") << script;
    if (!Run({server.isql, "-q", "-i", folder + "/create.sql"})) return 1;

    // The same gbak command lines as the engine builds, run one after another by the shell.
    std::string loop;
    for (const std::string& file : names)
        loop += Quote(server.gbak) + " -b -t -g -ig " + Quote(server.DatabaseName(folder + "/" + file)) + " " +
                Quote(folder + "/bare/" + file.substr(0, file.size() - 4) + ".fbk") + " -user " + Quote(server.user) +
                " -pass " + Quote(server.password) + " || exit 1\n";
    std::ofstream(folder + "/bare.sh") << loop;

    auto runBare = [&]() -> double {
        fs::remove_all(folder + "/bare");
        fs::create_directories(folder + "/bare");
        const auto start = Clock::now();
        if (!Run({"/bin/sh", folder + "/bare.sh"})) std::exit(1);
        return Seconds(Clock::now() - start);
    };
    auto runEngine = [&]() -> double {
        marlo::MessageList messages;
        marlo::TKopiaDB engine(messages);
        engine.ToolFolder = programFolder;
        engine.User = server.user;
        engine.Password = server.password;
        const std::string backupFolder = folder + "/kopie/" + marlo::TKopiaDB::ConfigurationFolderName("Biuro 1");
        fs::remove_all(folder + "/kopie");
        const auto start = Clock::now();
        for (const std::string& file : names) {
            if (!engine.Backup(server.DatabaseName(folder + "/" + file), file, backupFolder)) {
                for (const std::string& line : messages) std::fprintf(stderr, "%s\n", line.c_str());
                std::exit(1);
            }
        }
        return Seconds(Clock::now() - start);
    };

    // The order alternates between rounds so that neither side always runs on a warmer server.
    double totalEngine = 0, totalBare = 0;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        double viaEngine = 0, bare = 0;
        if (round % 2) {
            bare = runBare();
            viaEngine = runEngine();
        } else {
            viaEngine = runEngine();
            bare = runBare();
        }
        std::printf("round %d: engine %.3f s, bare gbak loop %.3f s, ratio %.3f\n", round, viaEngine, bare,
                    viaEngine / bare);
        totalEngine += viaEngine;
        totalBare += bare;
        ratios.push_back(viaEngine / bare);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("databases %d, rounds %d: engine %.3f s, bare gbak loop %.3f s in all, ratio %.3f (median of rounds %.3f)\n",
                count, rounds, totalEngine, totalBare, totalEngine / totalBare, ratios[ratios.size() / 2]);
    fs::remove_all(folder);
    return 0;
}
