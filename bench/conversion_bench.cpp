// Converts a restored database with about 200 objects that depend on a UDF (directly or through views),
// three ways side by side: through the conversion (TQ7UsuwanieUdf::Konwertuj: reading the sources,
// building the script, running it through TQ7IBScript in one transaction), the same steps with the
// script run in the per-statement form (TQ7IBScript's defaults: every definition committed on its own),
// and the same generated script run by the 4.0 isql (which also commits every definition). Prints the
// times and their ratios. Needs the Firebird test servers.
//
//   conversion_bench [rounds=3] [async]
//
// With "async" the restored copies get forced writes off (gfix -write async) before the clock starts,
// so that the flushes of every committed definition, which other work on the machine slows down
// unevenly, weigh less and the processing of the sides shows.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/message_list.h"
#include "convert/script_executor.h"
#include "convert/udf_removal.h"
#include "copy/process_runner.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace {

using Clock = std::chrono::steady_clock;
using marlo::test::FirebirdTestServer;

// Each table adds five UDF-dependent objects: the two computed columns, the two CHECK domains and
// the CHECK constraint, hence 5 * kTables in kObjects.
constexpr int kTables = 10;         // two computed columns, two CHECK domains and a CHECK constraint each
constexpr int kViews = 50;          // call the UDF
constexpr int kViewsOfViews = 20;   // read those views
constexpr int kTriggers = 40;       // call the UDF
constexpr int kViewTriggers = 10;   // read the views
constexpr int kProcedures = 20;     // call the UDF, half of them selectable
constexpr int kViewProcedures = 10; // read the views
// With the values above this comes to 5 * 10 + 50 + 20 + 40 + 10 + 20 + 10 = 200 objects.
constexpr int kObjects = 5 * kTables + kViews + kViewsOfViews + kTriggers + kViewTriggers + kProcedures +
                         kViewProcedures;

// Succeeds only if the process starts, exits with 0 and writes nothing to stderr, so a warning on
// stderr also counts as a failure. The child runs under LC_ALL=C.UTF-8 with a 30-minute limit.
bool Run(const std::vector<std::string>& command) {
    marlo::ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = -1;
    const bool ok = marlo::RunProcess(command, handle, out, err, exitCode, marlo::EnvironmentOverlay{"LC_ALL=C.UTF-8"},
                                      std::chrono::minutes(30)) &&
                    exitCode == 0 && err.empty();
    if (!ok) std::fprintf(stderr, "failed (%d): %s\n%s%s", exitCode, command.front().c_str(), out.c_str(), err.c_str());
    return ok;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Puts the text between single quotes for SQL string literals and inserts it unchanged.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Builds the isql script that creates the source database on the old server. It declares the two
// ib_udf functions first, then creates domains, tables and a committed row per table. Views come
// after that commit, and triggers and procedures follow under the "!!" terminator.
std::string FixtureScript(const FirebirdTestServer& server, const std::string& path) {
    std::string s = "SET NAMES UTF8;\nCREATE DATABASE " + Quoted(server.DatabaseName(path)) + " USER " +
                    Quoted(server.user) + " PASSWORD " + Quoted(server.password) + " DEFAULT CHARACTER SET WIN1250;\n";
    s += "DECLARE EXTERNAL FUNCTION abs DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE "
         "ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf';\n"
         "DECLARE EXTERNAL FUNCTION ltrim CSTRING(255) RETURNS CSTRING(255) FREE_IT "
         "ENTRY_POINT 'IB_UDF_ltrim' MODULE_NAME 'ib_udf';\nCOMMIT;\n";
    for (int t = 0; t < kTables; ++t) {
        const std::string n = std::to_string(t);
        s += "CREATE DOMAIN D_KWOTA" + n + " AS NUMERIC(15,2) CHECK (abs(VALUE) < 1000000);\n";
        s += "CREATE DOMAIN D_ILOSC" + n + " AS INTEGER CHECK (abs(VALUE) < 100000);\n";
        s += "CREATE TABLE T" + n + " (ID INTEGER NOT NULL PRIMARY KEY, A D_ILOSC" + n + ", B D_KWOTA" + n +
             ", C VARCHAR(40), K1 COMPUTED BY (abs(A)), K2 INTEGER COMPUTED BY (abs(B) * 2), D TIMESTAMP, "
             "CONSTRAINT CHK_T" + n + " CHECK (abs(A) + abs(B) < 2000000));\n";
        // One row per table. Its negative values make abs() matter and pass each CHECK: abs(-5) +
        // abs(-12.5) is 17.5, under 2000000. The triggers do not exist yet, so this insert fires
        // none.
        s += "INSERT INTO T" + n + " VALUES (1, -5, -12.5, ' tekst', '2024-01-01');\n";
    }
    s += "COMMIT;\n";
    // View v reads table v % kTables with threshold v % 3. For example, V13 reads T3 WHERE abs(A)
    // >= 1.
    for (int v = 0; v < kViews; ++v) {
        const std::string t = std::to_string(v % kTables);
        s += "CREATE VIEW V" + std::to_string(v) + " AS SELECT ID, abs(B) AS BB, ltrim(C) AS CC FROM T" + t +
             " WHERE abs(A) >= " + std::to_string(v % 3) + ";\n";
    }
    // W0..W19 read V0..V19, so they depend on the UDF only through a view.
    for (int v = 0; v < kViewsOfViews; ++v) {
        s += "CREATE VIEW W" + std::to_string(v) + " AS SELECT ID, BB + 1 AS BB1, CC FROM V" + std::to_string(v) +
             " WHERE ID > 0;\n";
    }
    s += "COMMIT;\nSET TERM !! ;\n";
    // Trigger r goes on table r % 10 at position r / 10. Each table gets four BEFORE triggers at
    // positions 0 to 3; for example, TR37 is on T7 at position 3.
    for (int r = 0; r < kTriggers; ++r) {
        const std::string t = std::to_string(r % kTables);
        s += "CREATE TRIGGER TR" + std::to_string(r) + " FOR T" + t + " ACTIVE BEFORE INSERT OR UPDATE POSITION " +
             std::to_string(r / kTables) +
             " AS\nBEGIN\n  IF (abs(NEW.A) > 50000) THEN NEW.A = 0;\n  NEW.C = ltrim(NEW.C);\nEND!!\n";
    }
    // TW r sits on table r at position 0 and counts rows of W r, so it reaches the UDF through two
    // view levels.
    for (int r = 0; r < kViewTriggers; ++r) {
        const std::string t = std::to_string(r % kTables);
        s += "CREATE TRIGGER TW" + std::to_string(r) + " FOR T" + t + " ACTIVE AFTER INSERT POSITION " +
             std::to_string(r / kTables) + " AS\nDECLARE N INTEGER;\nBEGIN\n  SELECT COUNT(*) FROM W" +
             std::to_string(r) + " INTO :N;\nEND!!\n";
    }
    // Even-numbered procedures contain SUSPEND and are selectable. N defaults to 1, so the loop
    // runs once.
    for (int p = 0; p < kProcedures; ++p) {
        const bool selectable = p % 2 == 0;
        s += "CREATE PROCEDURE P" + std::to_string(p) +
             " (X NUMERIC(15,2), N INTEGER = 1)\nRETURNS (Y NUMERIC(15,2))\nAS\n"
             "DECLARE I INTEGER = 0;\nBEGIN\n  WHILE (I < N) DO\n  BEGIN\n    Y = abs(X) + I;\n    I = I + 1;\n" +
             std::string(selectable ? "    SUSPEND;\n" : "") + "  END\nEND!!\n";
    }
    // Q p reads V p and W(p + 10), so W10..W19, which no TW trigger reads, are also used. For
    // example, Q0 reads V0 and W10.
    for (int p = 0; p < kViewProcedures; ++p) {
        s += "CREATE PROCEDURE Q" + std::to_string(p) + "\nRETURNS (S NUMERIC(15,2))\nAS\nBEGIN\n"
             "  SELECT SUM(BB) FROM V" + std::to_string(p) + " INTO :S;\n  SELECT SUM(BB1) FROM W" +
             std::to_string(p + kViewTriggers) + " INTO :S;\nEND!!\n";
    }
    // Restores ";" as the terminator and commits the last batch of definitions.
    s += "SET TERM ; !!\nCOMMIT;\n";
    return s;
}

// Ends every entry, the last one included, with CR LF, matching the header written with the script
// file.
std::string Join(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + "\r\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    // Forced writes are turned off only when the second argument is exactly "async".
    const bool async = argc > 2 && std::string(argv[2]) == "async";
    const auto& servers = marlo::test::TestServers::Get();
    const FirebirdTestServer& oldServer = servers.oldServer;
    const FirebirdTestServer& newServer = servers.newServer;
    const std::string folder = marlo::test::MakeTestFolder("conversion-bench");

    const std::string source = folder + "/zrodlo.fdb";
    const std::string backup = folder + "/zrodlo.fbk";
    // The temporary stream is flushed and closed at the end of this statement, so isql below reads
    // the complete script.
    std::ofstream(folder + "/fixture.sql") << FixtureScript(oldServer, source);
    if (!Run({oldServer.isql, "-q", "-i", folder + "/fixture.sql"})) return 1;
    // The backup is made on the old server and restored afresh on the new server for every copy in
    // every round.
    if (!Run({oldServer.gbak, "-b", "-g", oldServer.DatabaseName(source), backup, "-user", oldServer.user, "-pass",
              oldServer.password})) {
        return 1;
    }

    marlo::FbClient client;
    const std::vector<std::string> params = marlo::AttachParams(newServer.user, newServer.password);
    // gfix is looked up in the folder of the new server's gbak.
    const std::string gfix = (std::filesystem::path(newServer.gbak).parent_path() / "gfix").string();
    // Restores the backup into path with page size 4096, replacing any existing file. With async,
    // gfix runs only after a successful restore because of the short-circuit &&.
    auto restore = [&](const std::string& path) {
        return Run({newServer.gbak, "-c", "-p", "4096", "-r", "-o", backup, newServer.DatabaseName(path), "-user",
                    newServer.user, "-pass", newServer.password}) &&
               (!async || Run({gfix, "-write", "async", newServer.DatabaseName(path), "-user", newServer.user, "-pass",
                               newServer.password}));
    };

    std::printf(
        "| round | objects | one transaction | per statement | isql | per statement / one transaction | "
        "one transaction / isql | reading the sources |\n"
        "|---|---|---|---|---|---|---|---|\n");
    // Index 0 is one transaction, 1 is per statement and 2 is isql. best starts at 1e30, so the
    // first round always replaces it.
    double total[3] = {0, 0, 0};
    double best[3] = {1e30, 1e30, 1e30};
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        // Three fresh copies per round, named with the round number, so each side converts a
        // database no other side has touched.
        const std::string copies[3] = {folder + "/jedna" + std::to_string(round) + ".fdb",
                                       folder + "/osobno" + std::to_string(round) + ".fdb",
                                       folder + "/isql" + std::to_string(round) + ".fdb"};
        for (const std::string& copy : copies) {
            if (!restore(copy)) return 1;
        }

        // The script the conversion would run on the isql copy, written for isql (not timed).
        std::string scriptFile = folder + "/skrypt" + std::to_string(round) + ".sql";
        // Only attaching and loading the UDF list and dependent objects are timed here. Writing
        // the script file comes after the clock stops.
        double reading = 0;
        {
            const auto start = Clock::now();
            marlo::FbConnection connection(client);
            connection.Attach(newServer.DatabaseName(copies[2]), params);
            marlo::FbTransaction transaction(connection, marlo::ReadCommittedParams());
            marlo::MessageList messages;
            marlo::TQ7UsuwanieUdf conversion(connection, transaction, messages);
            conversion.LoadUdfList();
            conversion.LoadDependentObjects();
            reading = Seconds(Clock::now() - start);
            // The script connects by itself, so isql needs only the input file. The BuildScript
            // entries follow, joined with CR LF.
            std::ofstream(scriptFile) << "SET NAMES UTF8;\r\nCONNECT " << Quoted(newServer.DatabaseName(copies[2]))
                                      << " USER " << Quoted(newServer.user) << " PASSWORD "
                                      << Quoted(newServer.password) << ";\r\n"
                                      << Join(conversion.BuildScript());
        }

        // Times the whole conversion, attach and detach included. It stops the benchmark if
        // Konwertuj returns false or the first message is not kMessageConverted, printing the
        // messages first.
        auto timeOneTransaction = [&]() -> double {
            const auto start = Clock::now();
            marlo::FbConnection connection(client);
            connection.Attach(newServer.DatabaseName(copies[0]), params);
            marlo::FbTransaction transaction(connection, marlo::ReadCommittedParams());
            marlo::MessageList messages;
            marlo::TQ7UsuwanieUdf conversion(connection, transaction, messages);
            if (!conversion.Konwertuj() || messages.front() != marlo::kMessageConverted) {
                for (const std::string& line : messages) std::fprintf(stderr, "%s\n", line.c_str());
                std::exit(1);
            }
            connection.Detach();
            return Seconds(Clock::now() - start);
        };
        // The same steps, the script run with the executor's defaults: every definition committed alone.
        auto timePerStatement = [&]() -> double {
            const auto start = Clock::now();
            marlo::FbConnection connection(client);
            connection.Attach(newServer.DatabaseName(copies[1]), params);
            marlo::FbTransaction transaction(connection, marlo::ReadCommittedParams());
            marlo::MessageList messages;
            marlo::TQ7UsuwanieUdf conversion(connection, transaction, messages);
            // Exits without a message if the engine is older than 4.0 or no external function is
            // declared. Otherwise it reads and builds the script exactly as the conversion does.
            if (conversion.EngineVersion() < 4.0f || conversion.ExternalFunctionCount() == 0) std::exit(1);
            conversion.LoadUdfList();
            conversion.LoadDependentObjects();
            // The executor gets only the connection, transaction and script, so its commit
            // behaviour stays at the defaults.
            marlo::TQ7IBScript runner(client);
            runner.SetDatabase(&connection);
            runner.SetTransaction(&transaction);
            runner.SetScript(conversion.BuildScript());
            runner.ExecuteScript();
            connection.Detach();
            return Seconds(Clock::now() - start);
        };
        auto timeIsql = [&]() -> double {
            const auto start = Clock::now();
            // Any output on stderr also stops the run, since Run treats it as a failure.
            if (!Run({newServer.isql, "-q", "-i", scriptFile})) std::exit(1);
            return Seconds(Clock::now() - start);
        };
        // Each round starts with another side.
        std::function<double()> sides[3] = {timeOneTransaction, timePerStatement, timeIsql};
        double seconds[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            // Rotates the starting side. Round 1 runs sides 0, 1, 2; round 2 runs 1, 2, 0; round 3
            // runs 2, 0, 1. Results are stored by side, not by run order.
            const int side = (i + round - 1) % 3;
            seconds[side] = sides[side]();
        }
        for (int side = 0; side < 3; ++side) {
            total[side] += seconds[side];
            best[side] = std::min(best[side], seconds[side]);
        }
        // Per-round ratio of per statement to one transaction, collected for the median.
        ratios.push_back(seconds[1] / seconds[0]);
        std::printf("| %d | %d | %.3f s | %.3f s | %.3f s | %.2f | %.2f | %.3f s |\n", round, kObjects, seconds[0],
                    seconds[1], seconds[2], seconds[1] / seconds[0], seconds[0] / seconds[2], reading);
    }
    // After sorting, ratios[size / 2] is the middle value for an odd count and the upper of the
    // two middle values for an even one. With 4 rounds it is the third smallest.
    std::sort(ratios.begin(), ratios.end());
    // The bold ratios divide totals over all rounds, which differ from the median of the per-round
    // ratios.
    std::printf("| all | | %.3f s | %.3f s | %.3f s | **%.2f** (median of rounds %.2f) | **%.2f** | |\n", total[0],
                total[1], total[2], total[1] / total[0], ratios[ratios.size() / 2], total[0] / total[2]);
    // Each best time may come from a different round, so these ratios compare fastest runs rather
    // than runs of the same round.
    std::printf("| best | | %.3f s | %.3f s | %.3f s | **%.2f** | **%.2f** | |\n", best[0], best[1], best[2],
                best[1] / best[0], best[0] / best[2]);
    return 0;
}
