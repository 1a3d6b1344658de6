// The progress figure of a backup and a restore of a database of a few hundred MB, sampled the way a
// window samples it: from the engine's keep-responsive calls while gbak runs.
#include "copy/kopia_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "copy_fixtures.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace marlo {
namespace {

namespace fs = std::filesystem;
using test::TestServers;

constexpr std::uintmax_t kMegabyte = 1024 * 1024;

// The figures seen while gbak ran, then the one after it: totals fixed, amounts never going back, at
// least a few steps strictly inside the run, and 100 % only at the end.
void ExpectRisingTo100(const std::vector<TGbakProgress>& samples, const TGbakProgress& last, std::uintmax_t total,
                       bool restore) {
    ASSERT_FALSE(samples.empty());
    std::set<int> inside;
    std::uintmax_t done = 0;
    for (const TGbakProgress& sample : samples) {
        EXPECT_EQ(sample.Restore, restore);
        EXPECT_EQ(sample.Total, total);
        EXPECT_GE(sample.Done, done);
        EXPECT_FALSE(sample.Finished);
        EXPECT_LT(sample.Percent(), 100);
        done = sample.Done;
        if (sample.Percent() > 0) inside.insert(sample.Percent());
    }
    EXPECT_GE(inside.size(), 3u) << "distinct figures while gbak ran";
    EXPECT_TRUE(last.Finished);
    EXPECT_EQ(last.Percent(), 100);
    EXPECT_EQ(last.Done, total);
}

TEST(GbakProgressTest, FigureRisesDuringBackupAndRestoreOfALargeDatabase) {
    const auto& servers = TestServers::Get();
    const std::string folder = test::MakeTestFolder("large-progress");
    // Close to a gigabyte of files: gone also when the test fails.
    struct RemoveFolder {
        const std::string& path;
        ~RemoveFolder() {
            std::error_code error;
            fs::remove_all(path, error);
        }
    } removeFolder{folder};
    test::LinkGbakTools(TKopiaDB::ProgramFolder());
    const std::string source = folder + "/Z00001.fdb";
    // About 300 MB in one statement: a million rows of 250 bytes that do not compress.
    test::RunIsql(servers.oldServer, folder,
                  "create database '" + servers.oldServer.DatabaseName(source) + "' user '" + servers.oldServer.user +
                      "' password '" + servers.oldServer.password + "' page_size 8192 default character set WIN1250;\n"
                      "create table t (id integer not null primary key, s varchar(250));\ncommit;\n"
                      "insert into t (id, s) with recursive r as (select 0 as n from rdb$database union all "
                      "select n + 1 from r where n < 999) select a.n * 1000 + b.n, lpad('', 250, uuid_to_char(gen_uuid())) "
                      "from r a cross join r b;\ncommit;\n");
    ASSERT_GT(fs::file_size(source), 250 * kMegabyte);

    MessageList messages;
    TKopiaDB engine(messages);
    FbClient client;
    FbConnection connection(client);
    engine.Connection = &connection;
    engine.User = servers.oldServer.user;
    engine.Password = servers.oldServer.password;
    std::vector<TGbakProgress> samples;
    engine.KeepResponsive = [&] {
        if (auto progress = engine.CurrentProgress()) samples.push_back(*progress);
    };

    const std::string backupFolder = folder + "/kopie/";
    ASSERT_TRUE(engine.Backup(servers.oldServer.DatabaseName(source), "Z00001.fdb", backupFolder))
        << ::testing::PrintToString(messages);
    ASSERT_TRUE(engine.SourceSize());
    const std::uintmax_t databaseSize = fs::file_size(source);
    EXPECT_EQ(engine.SourceSize()->Bytes(), databaseSize);
    {
        SCOPED_TRACE("backup");
        ExpectRisingTo100(samples, *engine.CurrentProgress(), databaseSize, false);
    }
    fs::remove(source);

    samples.clear();
    engine.User = servers.newServer.user;
    engine.Password = servers.newServer.password;
    const std::string target = folder + "/cel.fdb";
    ASSERT_TRUE(engine.Restore(servers.newServer.DatabaseName(target), "Z00001.fdb", backupFolder, 8192))
        << ::testing::PrintToString(messages);
    {
        SCOPED_TRACE("restore");
        ExpectRisingTo100(samples, *engine.CurrentProgress(), fs::file_size(backupFolder + "Z00001.fbk"), true);
    }
}

}  // namespace
}  // namespace marlo
