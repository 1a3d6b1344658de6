// Page sizes through both stages against the real servers: stage 1 records each source database's
// page size in the settings file, stage 2 restores with it; a plan without the record restores with
// 4096-byte pages. Also what the window shows of a database's progress.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/progress_window.h"
#include "app/settings_file.h"
#include "app_test_support.h"
#include "config/data_module.h"
#include "copy/kopia_db.h"
#include "copy_fixtures.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace marlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FirebirdTestServer;
using test::TestServers;

// Stage 1 backs up from the old server, and stage 2 restores on the new one.
const FirebirdTestServer& Old() { return TestServers::Get().oldServer; }
const FirebirdTestServer& New() { return TestServers::Get().newServer; }

// One client is built on first use and shared by every connection and module in the process.
FbClient& Client() {
    static FbClient client;
    return client;
}

// Configuration 0 has a global database with 16 KiB pages whose unique key on a VARCHAR(600) UTF8
// column fits only pages of 16 KiB, and a company with an 8 KiB company database and a 4 KiB
// attachments database; configuration 1 only a global database with 8 KiB pages.
const char* const kNames[] = {"Duże strony", "Stara kopia"};

std::string Folder(const std::string& path) {
    // All permissions are granted to everyone, because the database files are created by the
    // server through isql and not by the test; the trailing slash lets file names be appended
    // directly.
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
    return path + "/";
}

// isql runs in the database's own folder, creates the database with the given page size and a
// WIN1250 default character set, then runs the body in the same script.
void CreateDatabase(const std::string& path, int pageSize, const std::string& body) {
    test::RunIsql(Old(), fs::path(path).parent_path().string(),
                  "set names utf8;\ncreate database '" + Old().DatabaseName(path) + "' user '" + Old().user + "' password '" +
                      Old().password + "' page_size " + std::to_string(pageSize) +
                      " default character set WIN1250;\n" + body);
}

// Rows 1 and 2 fill the UTF8 column with 600 characters each, so the unique index holds long keys;
// after the restore the test checks that this index is still active.
const char kWideKeyTable[] =
    "create table t (id integer not null primary key,\n"
    "  nazwa varchar(600) character set utf8 not null, constraint uq_t_nazwa unique (nazwa));\ncommit;\n"
    "insert into t select 1, lpad('', 600, 'ąę') from rdb$database;\n"
    "insert into t select 2, lpad('', 600, 'żź') from rdb$database;\n"
    "insert into t values (3, 'krótka');\ncommit;\n";
const char kSmallTable[] = "create table t (id integer not null primary key, s varchar(20));\n"
                           "insert into t values (1, 'a');\ncommit;\n";

struct Installation {
    std::string root;
    std::string program;
    std::string configXml;
};

const Installation& Install() {
    // A static initialised by a lambda, so the four source databases (16384, 8192, 4096 and
    // 8192-byte pages) and config.xml are built only once per process; both configurations point
    // at the old server's port on 127.0.0.1.
    static const Installation installation = [] {
        Installation in;
        in.root = test::MakeTestFolder("page-size");
        in.program = Folder(in.root + "/program");
        test::LinkGbakTools(in.program);
        const std::string sources[] = {Folder(in.root + "/zrodlo-0"), Folder(in.root + "/zrodlo-1")};
        CreateDatabase(sources[0] + "Marlo3000.fdb", 16384, kWideKeyTable);
        CreateDatabase(sources[0] + "F00001.fdb", 8192, kSmallTable);
        CreateDatabase(sources[0] + "Z00001.fdb", 4096, kSmallTable);
        CreateDatabase(sources[1] + "Marlo3000.fdb", 8192, kSmallTable);
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvari7><configuration><servers>\n";
        for (int i = 0; i < 2; ++i)
            xml += std::string("<server NAME=\"") + kNames[i] + "\" SERVER_IP=\"127.0.0.1\" CONNECTION_PORT=\"" +
                   std::to_string(Old().port) + "\" PROTOCOL=\"1\" DATABASE_PATH=\"" + sources[i] + "\"/>\n";
        xml += "</servers></configuration></vuvari7>\n";
        in.configXml = in.root + "/config.xml";
        std::ofstream(in.configXml) << xml;
        return in;
    }();
    return installation;
}

// The same config.xml serves both stages; each configuration's user and password are overwritten
// with the chosen server's credentials.
struct Module {
    explicit Module(const FirebirdTestServer& server) {
        dm.LoadConfigurations(Install().configXml, true);
        for (int i = 0; i < 2; ++i) {
            dm.Configuration(i).User = server.user;
            dm.Configuration(i).Password = server.password;
        }
    }
    // This member is initialised before the constructor body runs, so it is ready for
    // LoadConfigurations.
    TdmMain dm{Client()};
};

// The plan with both configurations, the chosen ones going to folders on the new server.
void WritePlan(const std::string& file, const std::string& backupFolder, const TdmMain& dm,
               const std::vector<std::string>& targets) {
    std::vector<TPanelChoice> panels;
    for (int i = 0; i < 2; ++i) {
        TPanelChoice panel{i, false, "", "", ""};
        if (!targets[i].empty()) panel = {i, true, "127.0.0.1", std::to_string(New().port), Folder(targets[i])};
        panels.push_back(panel);
    }
    WriteSettingsFile(file, backupFolder, panels, dm);
}

TfrmProgress* FindWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TfrmProgress*>(widget)) return window;
    return nullptr;
}

struct StageRun {
    bool Result = false;
    MessageList Messages;
    std::vector<std::string> Progress;  // what the database's progress line showed
};

StageRun Run(TStage kind, TdmMain& dm, const std::string& settings, std::function<void()> beforeBackup = {}) {
    StageRun run;
    test::RecordingUiServices ui;
    TStageServices services{dm, ui, true, settings, Install().program, nullptr};
    QTimer poll;
    poll.setInterval(1);
    // A 1 ms timer, while RunStage processes events, samples the progress window's database line
    // and keeps each non-empty text only when it differs from the last one kept.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfrmProgress* window = FindWindow();
        if (!window) return;
        const std::string text = window->lblPostepBazy->text().toStdString();
        if (!text.empty() && (run.Progress.empty() || run.Progress.back() != text)) run.Progress.push_back(text);
    });
    poll.start();
    // beforeBackup is handed to RunStage; in the copy stage the test uses it to write the plan
    // file.
    run.Result = RunStage(kind, run.Messages, std::move(beforeBackup), services);
    return run;
}

// Page size and the indices of table T with whether each is active.
struct Restored {
    std::int64_t PageSize = 0;
    std::string Indices;
};

Restored Inspect(const std::string& databaseName) {
    FbConnection connection(Client());
    connection.Attach(databaseName, AttachParams(New().user, New().password));
    Restored restored{connection.PageSize(), ""};
    FbTransaction transaction(connection);
    FbStatement statement(transaction);
    // Ordering by unique flag and then by name puts RDB$PRIMARY… before UQ_T_NAZWA.
    statement.SetSql("SELECT TRIM(RDB$INDEX_NAME), COALESCE(RDB$INDEX_INACTIVE, 0), RDB$UNIQUE_FLAG FROM RDB$INDICES "
                     "WHERE RDB$RELATION_NAME = 'T' ORDER BY RDB$UNIQUE_FLAG, RDB$INDEX_NAME",
                     false);
    statement.Execute();
    while (statement.Fetch())
        restored.Indices += statement.Column(0).AsString().substr(0, 6) + " inactive=" + statement.Column(1).AsString() + ";";
    return restored;
}

// Joins the stage messages into one text for a failure report.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Returns true if any collected text starts with the prefix.
bool StartsWith(const std::vector<std::string>& texts, const std::string& prefix) {
    for (const std::string& text : texts)
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

class PageSizeStageTest : public QObject {
    Q_OBJECT

private slots:
    void ProgressTexts() {
        const struct {
            TGbakProgress progress;
            const char* text;
        } cases[] = {
            {{false, 0, 300 * 1024 * 1024, 0ms, false}, "Kopiowanie: 0 % (0,0 MB z 300,0 MB)"},
            {{false, 150 * 1024 * 1024, 300 * 1024 * 1024, 2000ms, false}, "Kopiowanie: 50 % (150,0 MB z 300,0 MB), 75,0 MB/s"},
            {{true, 3ull << 30, 3ull << 30, 60000ms, true}, "Odtwarzanie: 100 % (3,00 GB z 3,00 GB), 51,2 MB/s"},
            {{true, (3ull << 30) - 1, 3ull << 30, 60000ms, false}, "Odtwarzanie: 99 % (3,00 GB z 3,00 GB), 51,2 MB/s"},
            {{false, 5 * 1024 * 1024, 0, 500ms, false}, "Kopiowanie: 5,0 MB"},
        };
        for (const auto& c : cases) QCOMPARE(DatabaseProgressText(c.progress), std::string(c.text));
    }

    void StagesKeepEachDatabasesPageSize() {
        const std::string base = Install().root;
        const std::string backups = base + "/kopie/";
        const std::string settings = base + "/marlo.settings";
        const std::vector<std::string> targets = {base + "/cel-0", base + "/cel-1"};

        Module stage1(Old());
        stage1.dm.SetBackupFolder(backups);
        for (int i = 0; i < 2; ++i) stage1.dm.Configuration(i).Selected = true;
        *stage1.dm.Configuration(0).Companies = {{"Alfa=1", 3}};
        // The plan is written before the backups start, and stage 1 then records each source page
        // size in that same file, as the reads below confirm.
        const StageRun copy = Run(TStage::Copy, stage1.dm, settings, [&] { WritePlan(settings, backups, stage1.dm, targets); });
        QVERIFY2(copy.Result, Joined(copy.Messages).c_str());
        QCOMPARE(ReadSourcePageSize(settings, kNames[0], "Marlo3000.fdb"), std::int64_t(16384));
        QCOMPARE(ReadSourcePageSize(settings, kNames[0], "F00001.fdb"), std::int64_t(8192));
        QCOMPARE(ReadSourcePageSize(settings, kNames[0], "Z00001.fdb"), std::int64_t(4096));
        QCOMPARE(ReadSourcePageSize(settings, kNames[1], "Marlo3000.fdb"), std::int64_t(8192));
        QVERIFY(StartsWith(copy.Progress, "Kopiowanie: 100 % ("));

        Module stage2(New());
        // Stage 2 reads the plan into a new module that carries the new server's credentials.
        QVERIFY(ReadSettingsFile(settings, stage2.dm, "", {}));
        const StageRun restore = Run(TStage::Restore, stage2.dm, settings);
        QVERIFY2(restore.Result, Joined(restore.Messages).c_str());
        QVERIFY(StartsWith(restore.Progress, "Odtwarzanie: 100 % ("));

        const Restored wide = Inspect(New().DatabaseName(targets[0] + "/Marlo3000.fdb"));
        QCOMPARE(wide.PageSize, std::int64_t(16384));
        // Both indices come back active, which shows that the 16 KiB restore has room for the wide
        // unique key.
        QCOMPARE(wide.Indices, std::string("RDB$PR inactive=0;UQ_T_N inactive=0;"));
        QCOMPARE(Inspect(New().DatabaseName(targets[0] + "/F00001.fdb")).PageSize, std::int64_t(8192));
        QCOMPARE(Inspect(New().DatabaseName(targets[0] + "/Z00001.fdb")).PageSize, std::int64_t(4096));
        QCOMPARE(Inspect(New().DatabaseName(targets[1] + "/Marlo3000.fdb")).PageSize, std::int64_t(8192));

        // A plan without the record, as an earlier stage 1 wrote it, restores with 4096-byte pages.
        const std::string oldPlan = base + "/bez-rozmiaru.settings";
        const std::string target = base + "/cel-bez-rozmiaru";
        // This plan is written without running stage 1, so it holds no page-size record;
        // configuration 0 has no target and stays unselected.
        WritePlan(oldPlan, backups, stage1.dm, {"", target});
        // A missing record reads as 0, and the restore then falls back to 4096-byte pages.
        QCOMPARE(ReadSourcePageSize(oldPlan, kNames[1], "Marlo3000.fdb"), std::int64_t(0));
        Module again(New());
        QVERIFY(ReadSettingsFile(oldPlan, again.dm, "", {}));
        const StageRun oldRestore = Run(TStage::Restore, again.dm, oldPlan);
        QVERIFY2(oldRestore.Result, Joined(oldRestore.Messages).c_str());
        QCOMPARE(Inspect(New().DatabaseName(target + "/Marlo3000.fdb")).PageSize, std::int64_t(4096));
    }
};

}  // namespace marlo

QTEST_MAIN(marlo::PageSizeStageTest)
#include "page_size_stage_test.moc"
