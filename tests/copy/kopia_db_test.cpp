/*
 * Tests of TKopiaDB: its naming helpers, the gbak environment and limits, and real backups and
 * restores on the two Firebird test servers. The static members are called directly. The server
 * tests use KopiaDbServerTest, which makes a fresh folder, links gbak under the program folder and
 * starts with the old server's credentials; tests switch to the new server before a restore. The
 * engine's messages collect in messages_, where they are compared line by line and checked for the
 * password. Slow cases go through SlowRelay, so a gbak run lasts long enough to be aborted or to
 * meet the free-space check.
 */
#include "copy/kopia_db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "copy_fixtures.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace marlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FirebirdTestServer;
using test::TestServers;

TEST(KopiaDbNamingTest, FileAndFolderNames) {
    // The first argument picks the form: 0 gives the fixed Marlo3000, 1 gives F and 2 gives Z plus
    // a number padded to five digits. The second picks gdb (1) or fdb (0). Form 0 ignores the
    // number, and 123456 shows that a longer number is kept whole.
    EXPECT_EQ(TKopiaDB::DatabaseFileName(0, 0, -1), "Marlo3000.fdb");
    EXPECT_EQ(TKopiaDB::DatabaseFileName(0, 1, 7), "Marlo3000.gdb");
    EXPECT_EQ(TKopiaDB::DatabaseFileName(1, 1, 12), "F00012.gdb");
    EXPECT_EQ(TKopiaDB::DatabaseFileName(2, 0, 123456), "Z123456.fdb");

    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    // The name is trimmed of outer white space and upper-cased. Every character that is not an
    // ASCII letter or digit becomes one underscore, whatever its UTF-8 length (ó gives one, 日本
    // gives two, a lone malformed byte gives one). The platform separator is then appended.
    EXPECT_EQ(TKopiaDB::ConfigurationFolderName("Biuro Kraków"), "BIURO_KRAK_W" + sep);
    EXPECT_EQ(TKopiaDB::ConfigurationFolderName("  Biuro 1 \t"), "BIURO_1" + sep);
    EXPECT_EQ(TKopiaDB::ConfigurationFolderName("łódź/ż\\x.y"), "__D____X_Y" + sep);
    EXPECT_EQ(TKopiaDB::ConfigurationFolderName("日本"), "__" + sep);
    EXPECT_EQ(TKopiaDB::ConfigurationFolderName("A\xC4" "B"), "A_B" + sep);  // malformed UTF-8 byte

    // The extension is replaced with .fbk, or .fbk is appended when the name has none.
    EXPECT_EQ(TKopiaDB::BackupFileName("/k/BIURO_1/", "F00012.gdb"), "/k/BIURO_1/F00012.fbk");
    EXPECT_EQ(TKopiaDB::BackupFileName("/k/", "Marlo3000"), "/k/Marlo3000.fbk");
    // The program folder is the directory of the running executable, with a trailing separator.
    EXPECT_EQ(TKopiaDB::ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path().string() + sep);
}

TEST(KopiaDbNamingTest, GbakGetsAUtf8CharacterTypeOnlyWhenTheProgramHasNone) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"LC_ALL", "", false}, {"LC_CTYPE", "", false}, {"LANG", "", false}};
    for (Saved& s : saved)
        if (const char* v = std::getenv(s.name)) s = {s.name, v, true};

    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", "pl_PL.utf8", 1);
    // LANG names a UTF-8 locale and nothing overrides it, so gbak needs no overlay.
    EXPECT_FALSE(TKopiaDB::GbakEnvironment());
    ::setenv("LC_ALL", "C", 1);  // LC_ALL overrides LANG
    ASSERT_TRUE(TKopiaDB::GbakEnvironment());
    EXPECT_EQ(*TKopiaDB::GbakEnvironment(), EnvironmentOverlay{"LC_ALL=C.UTF-8"});
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
    // With none of the three variables set, the program has no character type, so gbak gets the
    // overlay too.
    EXPECT_TRUE(TKopiaDB::GbakEnvironment());

    for (const Saved& s : saved) {
        if (s.set) ::setenv(s.name, s.value.c_str(), 1);
        else ::unsetenv(s.name);
    }
}

TEST(KopiaDbLimitsTest, GbakTimeLimitIsAnHourOrTheTimeAtTheSlowRate) {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The cases fit max(1 hour, bytes / 2 000 000 per second). For example, 7 202 000 000 bytes
    // gives 3601 s and 25 000 000 000 bytes gives 12 500 s. The limits are compared in
    // milliseconds.
    const struct {
        std::uintmax_t bytes;
        milliseconds limit;
    } cases[] = {
        {0, hours(1)},
        {1'000'000'000, hours(1)},                        // 1 GB: 500 s at 2 MB/s
        {7'200'000'000, hours(1)},                        // exactly an hour's worth
        {7'202'000'000, hours(1) + seconds(1)},
        {25'000'000'000, seconds(12'500)},                // an attachments database of 25 GB
        {100'000'000'000, seconds(50'000)},               // 100 GB: almost 14 hours
        {1, hours(1)},
    };
    for (const auto& c : cases) EXPECT_EQ(TKopiaDB::GbakTimeLimit(c.bytes), c.limit) << c.bytes;
    // The largest size must still give a huge limit and not wrap around to a small one.
    EXPECT_GT(TKopiaDB::GbakTimeLimit(UINTMAX_MAX), hours(24 * 365));  // no overflow into a short limit
}

TEST(KopiaDbLimitsTest, RestoreKeepsThePageSizeWith4096AsTheFloor) {
    // Only 4096, 8192, 16384 and 32768 are kept. Every other recorded value, including 0, smaller
    // sizes, 3000, 65536 and negative values, restores at 4096.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 4096},    {1024, 4096},  {2048, 4096},  {4096, 4096}, {8192, 8192},
        {16384, 16384}, {32768, 32768}, {3000, 4096}, {65536, 4096}, {-8192, 4096},
    };
    for (const auto& [source, restored] : cases) EXPECT_EQ(TKopiaDB::RestorePageSize(source), restored) << source;
}

// The limit each run gets is the one gbak is held to.
TEST(KopiaDbLimitsTest, GbakPastItsLimitIsEnded) {
    TGbakInfo info;
    // exec makes sleep the same process as the shell, so ending that one process ends the whole
    // run.
    info.CommandLine = {"/bin/sh", "-c", "echo started; exec sleep 30"};
    info.TimeLimit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    // The output written before the kill is kept, and the handle is cleared to pid 0 once the
    // process has ended.
    EXPECT_EQ(TKopiaDB::RunGbak(info), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(info.StdOut, "started\n");
    EXPECT_EQ(info.ProcessHandle.Pid(), 0);
}

// Backups and restores against the real servers, with gbak found under the program folder as in an
// installation.
class KopiaDbServerTest : public ::testing::Test {
protected:
    // Each test gets its own folder. The gbak links are refreshed every time because parallel test
    // processes share the program folder.
    void SetUp() override {
        folder_ = test::MakeTestFolder("copy");
        test::LinkGbakTools(TKopiaDB::ProgramFolder());
        engine_.User = oldServer().user;
        engine_.Password = oldServer().password;
    }

    static const FirebirdTestServer& oldServer() { return TestServers::Get().oldServer; }
    static const FirebirdTestServer& newServer() { return TestServers::Get().newServer; }

    std::string BackupFolder(const std::string& configuration) {
        return folder_ + "/Kopie/" + TKopiaDB::ConfigurationFolderName(configuration);
    }

    void ExpectNoPassword() {
        // This checks the current value of engine_.Password, so call it while the password used
        // for the run is still set.
        for (const std::string& line : messages_) EXPECT_EQ(line.find(engine_.Password), std::string::npos) << line;
    }

    std::string folder_;
    MessageList messages_;
    TKopiaDB engine_{messages_};
};

TEST_F(KopiaDbServerTest, CompanyDatabaseIsBackedUpIntoTheConfigurationFolderAndRestoredOnTheNewServer) {
    const std::string sourceDir = folder_ + "/zrodlo/";
    fs::create_directories(sourceDir);
    const std::string backupFolder = BackupFolder("Biuro 1");
    ASSERT_EQ(backupFolder, folder_ + "/Kopie/BIURO_1/");
    std::vector<bool> busy;
    engine_.BusyIndicator = [&](bool on) { busy.push_back(on); };

    // The source named with the gdb extension and the one named fdb give the same backup name.
    for (int extension : {1, 0}) {
        SCOPED_TRACE(extension);
        messages_.clear();
        const std::string sourceFile = TKopiaDB::DatabaseFileName(1, extension, 12);
        test::CreateCompanyDatabase(oldServer(), sourceDir + sourceFile, 300);
        ASSERT_TRUE(engine_.Backup(oldServer().DatabaseName(sourceDir + sourceFile), sourceFile, backupFolder));
        const std::string backupFile = backupFolder + "F00012.fbk";
        EXPECT_EQ(messages_, (MessageList{"Info: Początek kopiowania " + oldServer().DatabaseName(sourceDir + sourceFile) +
                                              " do " + backupFile,
                                          "Info: kopia bazy została utworzona.", ""}));
        EXPECT_GT(fs::file_size(backupFile), 0u);
        EXPECT_FALSE(engine_.Abort());
    }
    ExpectNoPassword();

    messages_.clear();
    const std::string targetDir = folder_ + "/cel/";
    fs::create_directories(targetDir);
    // The folder is opened to every user so that the server's process can create the target file
    // in it.
    fs::permissions(targetDir, fs::perms::all);
    const std::string targetFile = TKopiaDB::DatabaseFileName(1, 0, 12);
    const std::string target = newServer().DatabaseName(targetDir + targetFile);
    engine_.User = newServer().user;
    engine_.Password = newServer().password;
    ASSERT_TRUE(engine_.Restore(target, targetFile, backupFolder));
    EXPECT_EQ(messages_, (MessageList{"Info: Początek odtwarzania do " + target + " z " + backupFolder + "F00012.fbk",
                                      "Info: kopia bazy została odtworzona, uruchamianie konwersji."}));
    EXPECT_EQ(test::CountRows(newServer(), targetDir + targetFile), 300);
    // Each of the two backups and the one restore turns the indicator on once and off once, in
    // that order.
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false, true, false}));
    ExpectNoPassword();
}

TEST_F(KopiaDbServerTest, FailedBackupReportsGbakErrorAndLeavesNoBackupFile) {
    const std::string source = folder_ + "/Marlo3000.fdb";
    test::CreateCompanyDatabase(oldServer(), source, 10);
    const std::string backupFolder = BackupFolder("Biuro");
    fs::create_directories(backupFolder);
    // A backup left by an earlier run must not survive a failed one: stage 2 would restore it.
    std::ofstream(backupFolder + "Marlo3000.fbk") << "earlier backup";

    engine_.Password = "zle-haslo-123";
    EXPECT_FALSE(engine_.Backup(oldServer().DatabaseName(source), "Marlo3000.fdb", backupFolder));
    ASSERT_EQ(messages_.size(), 3u);
    // The second line carries gbak's own error text. ExpectNoPassword below checks that the wrong
    // password is not echoed.
    EXPECT_EQ(messages_[1].rfind("Bład: gbak: ERROR:Your user name and password are not defined", 0), 0u) << messages_[1];
    EXPECT_EQ(messages_[2], "");
    EXPECT_FALSE(fs::exists(backupFolder + "Marlo3000.fbk"));
    ExpectNoPassword();

    // gbak that is not there at all fails the same way, without a line from gbak.
    messages_.clear();
    engine_.Password = oldServer().password;
    // With no gbak in the tool folder, the backup fails with only the start line and the empty
    // line.
    engine_.ToolFolder = folder_ + "/brak/";
    EXPECT_FALSE(engine_.Backup(oldServer().DatabaseName(source), "Marlo3000.fdb", backupFolder));
    EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(KopiaDbServerTest, BackupFolderThatCannotBeCreated) {
    // A regular file in the middle of the backup path makes folder creation fail, so the backup
    // stops before gbak runs.
    std::ofstream(folder_ + "/plik") << "x";
    EXPECT_FALSE(engine_.Backup(oldServer().DatabaseName(folder_ + "/a.fdb"), "a.fdb", folder_ + "/plik/BIURO/"));
    EXPECT_EQ(messages_, (MessageList{"Info: Początek kopiowania " + oldServer().DatabaseName(folder_ + "/a.fdb") +
                                          " do " + folder_ + "/plik/BIURO/a.fbk",
                                      "Błąd: nie udało się utworzyć folderu na dane tymczasowe.", ""}));
}

TEST_F(KopiaDbServerTest, RestoreSkipsAMissingBackupAndNeverOverwritesAnExistingTarget) {
    const std::string backupFolder = BackupFolder("Biuro");
    fs::create_directories(backupFolder);
    engine_.User = newServer().user;
    engine_.Password = newServer().password;
    const std::string target = newServer().DatabaseName(folder_ + "/Z00003.fdb");
    // A missing backup file counts as success. It gets a skip line followed by the same conversion
    // line as a real restore.
    EXPECT_TRUE(engine_.Restore(target, "Z00003.fdb", backupFolder));
    EXPECT_EQ(messages_, (MessageList{"Info: Plik kopii \"" + backupFolder +
                                          "Z00003.fbk\" nie istnieje. Odtwarzanie bazy zostało pominięte.",
                                      "Info: kopia bazy została odtworzona, uruchamianie konwersji."}));

    // A backup of 5 rows against a target that already holds 40.
    test::CreateCompanyDatabase(oldServer(), folder_ + "/zrodlo.fdb", 5);
    engine_.User = oldServer().user;
    engine_.Password = oldServer().password;
    ASSERT_TRUE(engine_.Backup(oldServer().DatabaseName(folder_ + "/zrodlo.fdb"), "F00003.fdb", backupFolder));
    // The backup was taken under the name F00003.fdb, so the restore below looks for F00003.fbk,
    // while the target already exists with 40 rows.
    test::CreateCompanyDatabase(newServer(), folder_ + "/F00003.fdb", 40);

    messages_.clear();
    engine_.User = newServer().user;
    engine_.Password = newServer().password;
    EXPECT_FALSE(engine_.Restore(newServer().DatabaseName(folder_ + "/F00003.fdb"), "F00003.fdb", backupFolder));
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_NE(messages_[1].find("already exists"), std::string::npos) << messages_[1];
    EXPECT_EQ(messages_[1].rfind("Bład: ", 0), 0u);
    EXPECT_EQ(test::CountRows(newServer(), folder_ + "/F00003.fdb"), 40);
    ExpectNoPassword();
}

TEST_F(KopiaDbServerTest, AbortDuringBackupTerminatesGbakAndRemovesThePartialFile) {
    const std::string source = folder_ + "/F00001.fdb";
    test::CreateCompanyDatabase(oldServer(), source, 20000);
    // 20000 rows of replies at 200 KiB per second keep gbak running long after the abort.
    test::SlowRelay relay(oldServer().port, 200 * 1024);  // the whole backup would take about 20 s
    const std::string backupFolder = BackupFolder("Biuro");
    const std::string backupFile = backupFolder + "F00001.fbk";

    std::atomic<bool> sawFile{false};
    std::thread aborter([&] {
        const auto start = std::chrono::steady_clock::now();
        // The abort waits until gbak has created the backup file, up to 30 s, so it lands during
        // the copy and not before gbak starts.
        while (!fs::exists(backupFile) && std::chrono::steady_clock::now() - start < 30s)
            std::this_thread::sleep_for(10ms);
        sawFile = fs::exists(backupFile);
        std::this_thread::sleep_for(300ms);
        engine_.SetAbort(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool result = engine_.Backup(relay.DatabaseName(source), "F00001.fdb", backupFolder);
    const auto took = std::chrono::steady_clock::now() - start;
    aborter.join();

    EXPECT_TRUE(sawFile);
    EXPECT_FALSE(result);
    // The 5 s bound includes the wait for the file plus 300 ms, so gbak must end right after
    // SetAbort.
    EXPECT_LT(took, 5s);  // ended at the abort, not at a poll or at gbak's own end
    EXPECT_FALSE(fs::exists(backupFile));
    EXPECT_TRUE(engine_.Abort());  // stays set for the stage runner
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(messages_[1], "Kopia została przerwana.");
    EXPECT_EQ(messages_[2], "");
}

TEST_F(KopiaDbServerTest, LowFreeSpaceEndsTheBackupAtTheFirstCheck) {
    const std::string source = folder_ + "/F00002.fdb";
    test::CreateCompanyDatabase(oldServer(), source, 20000);
    test::SlowRelay relay(oldServer().port, 200 * 1024);
    const std::string backupFolder = BackupFolder("Biuro");
    std::vector<std::string> queried;
    // The stub reports 50 MiB free and records each folder it is asked about.
    engine_.FreeSpace = [&](const std::string& folder) -> std::optional<std::uintmax_t> {
        queried.push_back(folder);
        return 50u * 1024 * 1024;
    };

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine_.Backup(relay.DatabaseName(source), "F00002.fdb", backupFolder));
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(queried, std::vector<std::string>{backupFolder});
    // The 5 to 8 s window, with exactly one query, shows that the first free-space check comes
    // about five seconds into the run and ends it at once.
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(fs::exists(backupFolder + "F00002.fbk"));
    ASSERT_EQ(messages_.size(), 4u);
    EXPECT_EQ(messages_[1], "Błąd: zabrakło wolnego miejsca na docelowym dysku.");
    EXPECT_EQ(messages_[2], "Kopia została przerwana.");
    EXPECT_EQ(messages_[3], "");
}

TEST_F(KopiaDbServerTest, QuickBackupDoesNotWaitForTheFreeSpaceCheck) {
    const std::string source = folder_ + "/Marlo3000.fdb";
    test::CreateCompanyDatabase(oldServer(), source, 10);
    int queries = 0;
    // The stub would report no space at all. A backup of 10 rows must finish before the first
    // check, so the stub is never called.
    engine_.FreeSpace = [&](const std::string&) -> std::optional<std::uintmax_t> {
        ++queries;
        return 0;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine_.Backup(oldServer().DatabaseName(source), "Marlo3000.fdb", BackupFolder("B")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(queries, 0);
}

TEST_F(KopiaDbServerTest, PolishLettersInTheDatabaseNameWorkUnderTheCLocale) {
    const std::string sourceDir = folder_ + "/Biuro Kraków/";
    fs::create_directories(sourceDir);
    fs::permissions(sourceDir, fs::perms::all);
    test::CreateCompanyDatabase(oldServer(), sourceDir + "Z00005.fdb", 3);
    ::setenv("LC_ALL", "C", 1);
    const bool result =
        engine_.Backup(oldServer().DatabaseName(sourceDir + "Z00005.fdb"), "Z00005.fdb", BackupFolder("Biuro Kraków"));
    ::unsetenv("LC_ALL");
    EXPECT_TRUE(result) << ::testing::PrintToString(messages_);
    EXPECT_TRUE(fs::exists(folder_ + "/Kopie/BIURO_KRAK_W/Z00005.fbk"));
}

// The backup reads its source's page size and size through the connection it is given; the restore
// gives the database the page size it is told, never less than 4096.
TEST_F(KopiaDbServerTest, BackupReadsTheSourceSizeAndRestoreKeepsThePageSize) {
    const std::string source = folder_ + "/F00008.fdb";
    test::CreateCompanyDatabase(oldServer(), source, 50);  // the 3.0 server's default: 8192-byte pages
    const std::string backupFolder = BackupFolder("Biuro");
    ASSERT_TRUE(engine_.Backup(oldServer().DatabaseName(source), "F00008.fdb", backupFolder));
    // Without a Connection, the backup still succeeds but records no source size.
    EXPECT_FALSE(engine_.SourceSize());  // no connection given

    FbClient client;
    FbConnection connection(client);
    engine_.Connection = &connection;
    ASSERT_TRUE(engine_.Backup(oldServer().DatabaseName(source), "F00008.fdb", backupFolder));
    ASSERT_TRUE(engine_.SourceSize());
    EXPECT_EQ(engine_.SourceSize()->PageSize, 8192);
    EXPECT_EQ(engine_.SourceSize()->Bytes(), fs::file_size(source));
    // The size is read through the given connection, which is detached again afterwards.
    EXPECT_FALSE(connection.Connected());
    // Six lines are the three lines of each of the two backups, with none added for the size.
    EXPECT_EQ(messages_.size(), 6u);  // the size is read without a line

    // A source that cannot be attached leaves no size, and gbak tells why.
    engine_.Password = "zle-haslo-123";
    EXPECT_FALSE(engine_.Backup(oldServer().DatabaseName(source), "F00009.fdb", backupFolder));
    EXPECT_FALSE(engine_.SourceSize());
    engine_.Password = oldServer().password;

    engine_.User = newServer().user;
    engine_.Password = newServer().password;
    FbConnection target(client);
    // The recorded page size goes through RestorePageSize. 8192 stays 8192, while 0 and 1024 both
    // become 4096.
    for (const auto& [recorded, expected] : {std::pair<std::int64_t, std::int64_t>{8192, 8192}, {0, 4096}, {1024, 4096}}) {
        SCOPED_TRACE(recorded);
        const std::string path = folder_ + "/cel-" + std::to_string(recorded) + ".fdb";
        ASSERT_TRUE(engine_.Restore(newServer().DatabaseName(path), "F00008.fdb", backupFolder, recorded));
        target.Attach(newServer().DatabaseName(path), AttachParams(newServer().user, newServer().password));
        EXPECT_EQ(target.PageSize(), expected);
        target.Detach();
        EXPECT_EQ(test::CountRows(newServer(), path), 50);
    }
    ExpectNoPassword();
}

TEST_F(KopiaDbServerTest, CheckDatabaseTellsExistingMissingAndFailedApart) {
    const std::string path = folder_ + "/F00004.fdb";
    test::CreateCompanyDatabase(oldServer(), path, 1);
    FbClient client;
    FbConnection dbMarlo(client);

    // The results are 0 for an attachable database, 1 for a missing file and 2 for any other
    // failure. The connection is left detached, with the engine's credentials as its parameters.
    EXPECT_EQ(engine_.CheckDatabase(dbMarlo, oldServer().DatabaseName(path)), 0);
    EXPECT_FALSE(dbMarlo.Connected());
    EXPECT_EQ(dbMarlo.Params(), AttachParams(engine_.User, engine_.Password));
    EXPECT_EQ(engine_.CheckDatabase(dbMarlo, oldServer().DatabaseName(folder_ + "/F00099.fdb")), 1);
    // Nothing listens on port 1, so the attach fails for a reason other than a missing file.
    EXPECT_EQ(engine_.CheckDatabase(dbMarlo, "127.0.0.1/1:" + path), 2);  // no server there
    engine_.Password = "zle-haslo";
    EXPECT_EQ(engine_.CheckDatabase(dbMarlo, oldServer().DatabaseName(path)), 2);
    EXPECT_FALSE(dbMarlo.Connected());
}

TEST_F(KopiaDbServerTest, DatabaseHeldByAnotherServerIsNotTakenForMissing) {
    const std::string path = folder_ + "/F00006.fdb";
    test::CreateCompanyDatabase(oldServer(), path, 1);
    FbClient client;
    FbConnection holder(client);
    // The holder keeps the file attached in the old server until the end of the test.
    holder.Attach(oldServer().DatabaseName(path), AttachParams(oldServer().user, oldServer().password));

    // The other server reports the same I/O error code as for a missing file, but with another cause.
    FbConnection probe(client);
    try {
        probe.Attach(newServer().DatabaseName(path), AttachParams(newServer().user, newServer().password));
        FAIL() << "a database held by another server was attached";
    } catch (const FbError& error) {
        EXPECT_TRUE(error.HasCode(kFbErrorIoError)) << error.what();
    }

    FbConnection dbMarlo(client);
    engine_.User = newServer().user;
    engine_.Password = newServer().password;
    // The error code is the same as for a missing file, but the file exists, so CheckDatabase must
    // return 2 rather than 1.
    EXPECT_EQ(engine_.CheckDatabase(dbMarlo, newServer().DatabaseName(path)), 2);
}

}  // namespace
}  // namespace marlo
