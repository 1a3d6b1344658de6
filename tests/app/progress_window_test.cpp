// The progress window and both stages, driven through the window against the real servers, on a
// small installation the test makes: a config.xml, databases on the old server, gbak under the
// program folder.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/progress_window.h"
#include "app/settings_file.h"
#include "app_test_support.h"
#include "config/data_module.h"
#include "copy/kopia_db.h"
#include "copy/process_runner.h"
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
using test::FirebirdTestServer;
using test::TestServers;

// Old is the server the source databases are created on and backed up from; New is where stage 2
// restores them, and Stage2Module and Snapshot log in with New's user and password.
const FirebirdTestServer& Old() { return TestServers::Get().oldServer; }
const FirebirdTestServer& New() { return TestServers::Get().newServer; }

// A single client, made on first use and shared by every Module's data module and every Snapshot
// connection in the process.
FbClient& Client() {
    static FbClient client;
    return client;
}

// The configurations of the installation, in the order of its config.xml.
enum Config { kA, kEmpty, kB, kClosed, kSlow, kConfigCount };
// Indexed by Config, so the order must match the enum: the names become the NAME attributes of
// config.xml and are also the keys passed to ConfigFolder and ReadRestoreProgress.
const char* const kNames[kConfigCount] = {"Biuro Kraków", "Pusta", "Oddział Gdańsk", "Zamknięta", "Powolna"};

// Runs isql on a script file; the error text, empty on success.
std::string Isql(const FirebirdTestServer& server, const std::string& folder, const std::string& script) {
    // Each call gets a new file name, so no script overwrites an earlier one; for example, the
    // third call in a run writes script-2.sql.
    static int counter = 0;
    const std::string file = folder + "/script-" + std::to_string(counter++) + ".sql";
    std::ofstream(file) << script;
    ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = -1;
    // A false return means isql could not be run at all; after it runs, a nonzero exit code or any
    // text on stderr counts as failure, and stderr is returned.
    if (!RunProcess({server.isql, "-q", "-i", file}, handle, out, err, exitCode, std::nullopt, std::chrono::minutes(2)))
        return "isql did not run";
    return exitCode == 0 && err.empty() ? std::string() : "isql: " + err;
}

// The script sits beside the database file and names it as the server expects (DatabaseName); the
// body runs in the same isql session right after the create. Returning an empty string on success
// lets callers append the results into one error text.
std::string CreateDatabase(const FirebirdTestServer& server, const std::string& path, const std::string& body) {
    return Isql(server, fs::path(path).parent_path().string(),
                "create database '" + server.DatabaseName(path) + "' user '" + server.user + "' password '" +
                    server.password + "' default character set WIN1250;\n" + body);
}

// Table t gets rows rows with ids 0 to rows-1, and s set to 'Wiersz ' || id followed by width x's.
// For example, RowsBody(5, 10) gives "Wiersz 0xxxxxxxxxx" through "Wiersz 4xxxxxxxxxx". The prefix
// plus width must fit varchar(200): 20000 rows at width 180 give at most "Wiersz 19999" (12
// characters) plus 180, which is 192.
std::string RowsBody(int rows, int width) {
    return "create table t (id integer not null primary key, s varchar(200));\ncommit;\nset term ^;\n"
           "execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
           ") do begin insert into t values (:i, 'Wiersz ' || :i || lpad('', " + std::to_string(width) +
           ", 'x')); i = i + 1; end end^\nset term ;^\ncommit;\n";
}

// A company database whose view and procedure call a UDF; with a wrong entry point the server cannot
// load it, so its conversion fails at the first statement until the declaration is put right.
std::string UdfBody(bool brokenEntryPoint) {
    // abs is used by both the view VK and the procedure P_SUMA, whose result is 5 + 3 + 2.5 = 10.5
    // when the UDF loads.
    std::string body =
        "DECLARE EXTERNAL FUNCTION abs DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE\n"
        "  ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf';\nCOMMIT;\n"
        "CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY, V DOUBLE PRECISION);\n"
        "INSERT INTO K VALUES (1, -5);\nINSERT INTO K VALUES (2, 3);\nINSERT INTO K VALUES (3, -2.5);\nCOMMIT;\n"
        "CREATE VIEW VK AS SELECT ID, abs(V) AS AV FROM K;\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P_SUMA RETURNS (S DOUBLE PRECISION) AS BEGIN SELECT SUM(abs(V)) FROM K INTO :S; SUSPEND; END^\n"
        "SET TERM ; ^\nCOMMIT;\n";
    // The entry point is changed only after the view and the procedure exist, so they are created
    // against a working declaration and only the declaration itself is left broken.
    if (brokenEntryPoint) body += "ALTER EXTERNAL FUNCTION abs ENTRY_POINT 'IB_UDF_brak';\nCOMMIT;\n";
    return body;
}

// Binding to port 0 lets the kernel pick a free loopback port; getsockname reads it back, and the
// socket is closed without listening, so nothing answers there unless another process takes the
// port. ntohs turns it into host order for the XML.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The permissions are opened to everyone, and the trailing slash lets callers append file names
// directly, as in a + "Marlo3000.fdb".
std::string Folder(const std::string& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
    return path + "/";
}

// Each source[i] ends with a slash. root holds everything the tests make except the per-test
// folders from MakeTestFolder.
struct Installation {
    std::string root;
    std::string program;  // with gbak under "2.5" and "4.0"
    std::string configXml;
    std::string source[kConfigCount];
    std::string brokenUdfDatabase;  // F00001 with the wrong entry point, beside the installation
    std::string error;              // what went wrong while making it
};

// The lambda runs once, on the first call, and every test shares its result. Creation errors are
// collected in error instead of thrown, and initTestCase fails the run on them.
const Installation& Install() {
    static const Installation installation = [] {
        Installation in;
        in.root = test::MakeTestFolder("stages");
        in.program = Folder(in.root + "/program");
        // Install().program is passed to RunStage as the program folder, so the stages find these
        // gbak tools there.
        test::LinkGbakTools(in.program);
        // Every configuration gets its own folder, even kEmpty and kClosed, which get no database.
        // kEmpty's missing global database is what makes the "first backup fails" case fail.
        for (int i = 0; i < kConfigCount; ++i) in.source[i] = Folder(in.root + "/zrodlo-" + std::to_string(i));
        const std::string& a = in.source[kA];
        std::string errors;
        // The global database of A lists two firms in AD_FIRMS. The company files below match the
        // labels the copy test expects: F00001 is Alfa's company data, Z00002 Beta's attachments,
        // F00003 and Z00003 Gamma's, and Z00004 Delta's. There is no F00004, which gives the skip
        // line.
        errors += CreateDatabase(Old(), a + "Marlo3000.fdb",
                                 "create table AD_FIRMS (SHORTNAME varchar(20), NUMBER integer, DB_EXISTS smallint);\n"
                                 "insert into AD_FIRMS values ('Alfa', 1, 1);\ninsert into AD_FIRMS values ('Beta', 2, 1);\n"
                                 "commit;\n" + RowsBody(5, 10));
        errors += CreateDatabase(Old(), a + "F00001.fdb", UdfBody(false));
        for (const char* file : {"Z00002.fdb", "F00003.fdb", "Z00003.fdb", "Z00004.fdb"})
            errors += CreateDatabase(Old(), a + file, RowsBody(20, 30));
        errors += CreateDatabase(Old(), in.source[kB] + "Marlo3000.fdb", RowsBody(3, 5));
        // kSlow's database is by far the largest, about 20000 rows of up to 192 characters,
        // roughly 3.8 MB of text. That makes its backup through SlowRelay last long enough to be
        // aborted.
        errors += CreateDatabase(Old(), in.source[kSlow] + "Marlo3000.fdb", RowsBody(20000, 180));
        // The broken copy lives outside every configuration's source folder, so no stage reaches
        // it; the resume test backs it up over F00001.fbk.
        in.brokenUdfDatabase = Folder(in.root + "/uszkodzona") + "F00001.fdb";
        errors += CreateDatabase(Old(), in.brokenUdfDatabase, UdfBody(true));
        in.error = errors;

        // Every configuration points at the old server except kClosed, which gets a port with no
        // listener, so its source test cannot connect.
        const std::string port = std::to_string(Old().port);
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvari7><configuration><servers>\n";
        for (int i = 0; i < kConfigCount; ++i) {
            xml += std::string("<server NAME=\"") + kNames[i] + "\" SERVER_IP=\"127.0.0.1\" CONNECTION_PORT=\"" +
                   (i == kClosed ? std::to_string(ClosedPort()) : port) + "\" PROTOCOL=\"1\" DATABASE_PATH=\"" +
                   in.source[i] + "\"/>\n";
        }
        xml += "</servers></configuration></vuvari7>\n";
        in.configXml = in.root + "/config.xml";
        std::ofstream(in.configXml) << xml;
        return in;
    }();
    return installation;
}

// The data module of one run of the program, loaded from the installation's config.xml.
class Module {
public:
    // Each configuration gets the old server's credentials and starts unselected, so a test
    // chooses its configurations with Select.
    Module() {
        dm.LoadConfigurations(Install().configXml, true);
        for (int i = 0; i < kConfigCount; ++i) {
            TConfigurationInfo& configuration = dm.Configuration(i);
            configuration.User = Old().user;
            configuration.Password = Old().password;
            configuration.Selected = false;
        }
        // As stage 1 lists them: Delta's company database is missing on the source.
        *dm.Configuration(kA).Companies = {{"Alfa=1", 1}, {"Beta=2", 2}, {"Gamma=3", 3}, {"Delta=4", 3}};
        *dm.Configuration(kClosed).Companies = {{"Jedna=1", 1}};
    }
    // Only sets Selected; configurations not listed keep whatever they had.
    void Select(std::initializer_list<int> configurations) {
        for (int i : configurations) dm.Configuration(i).Selected = true;
    }
    // Initialised before the constructor body runs, so LoadConfigurations already has a data
    // module bound to the shared client.
    TdmMain dm{Client()};
};

// The plan as the main window writes it: every configuration, the chosen ones with their targets.
void WritePlan(const std::string& file, const std::string& backupFolder,
               const std::map<int, std::pair<const FirebirdTestServer*, std::string>>& targets) {
    // A fresh module stands in for the main window, with Delta's Flags already at 2 as stage 1
    // would have left them.
    Module module;
    module.dm.Configuration(kA).Companies->back().Flags = 2;  // as the source test left it
    std::vector<TPanelChoice> panels;
    for (int i = 0; i < kConfigCount; ++i) {
        TPanelChoice panel;
        panel.Tag = i;
        // Configurations without a target keep a default TPanelChoice with only Tag set. Targets
        // are selected, on loopback at that server's port, with their folder created.
        if (auto target = targets.find(i); target != targets.end())
            panel = {i, true, "127.0.0.1", std::to_string(target->second.first->port), Folder(target->second.second)};
        panels.push_back(panel);
    }
    // The plan has one panel per configuration, in config.xml order.
    WriteSettingsFile(file, backupFolder, panels, module.dm);
}

// Stage 2 of a new run of the program: the plan read back from the settings file.
struct Stage2Module : Module {
    // The base constructor runs first (config.xml, old credentials, test companies). The plan read
    // back then overrides it, and the credentials are switched to the new server. A plan that
    // cannot be read throws, which fails the test that built it.
    explicit Stage2Module(const std::string& plan) {
        if (!ReadSettingsFile(plan, dm, "", {})) throw std::runtime_error("no plan " + plan);
        for (int i = 0; i < kConfigCount; ++i) {
            dm.Configuration(i).User = New().user;
            dm.Configuration(i).Password = New().password;
        }
    }
};

// Finished and Maximum stay -1 if the progress bar never changes value.
struct StageRun {
    bool Result = false;
    MessageList Messages;
    std::vector<test::RecordingUiServices::Message> Boxes;
    std::vector<std::string> Labels;  // lblOpisBazy as painted, in order
    int Finished = -1;                 // the progress bar at the end
    int Maximum = -1;
};

// Returns null when no progress window is open.
TfrmProgress* FindWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TfrmProgress*>(widget)) return window;
    return nullptr;
}

// Records what a label shows each time it is painted.
class LabelRecorder : public QObject {
public:
    // The referenced vector must outlive the recorder; Run keeps it in the StageRun it returns.
    LabelRecorder(QLabel* label, std::vector<std::string>& texts) : label_(label), texts_(texts) {
        label->installEventFilter(this);
    }
    // Returning false lets the paint go on. Empty texts and repeats of the last text are skipped,
    // so painting "X", "X", "", "Y", "X" records X, Y, X.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == label_ && event->type() == QEvent::Paint) {
            const std::string text = label_->text().toStdString();
            if (!text.empty() && (texts_.empty() || texts_.back() != text)) texts_.push_back(text);
        }
        return false;
    }

private:
    QLabel* label_;
    std::vector<std::string>& texts_;
};

// The zero-delay timer fires only once an event loop runs, which here is inside RunStage while the
// window is up. If no window is found then, nothing is recorded and Labels, Finished and Maximum
// stay empty or -1.
StageRun Run(TStage kind, TdmMain& dm, const std::string& settingsFile = {}, bool installer = false,
             std::function<void(MessageList&)> beforeBackup = {}) {
    StageRun run;
    test::RecordingUiServices ui;
    TStageServices services{dm, ui, installer, settingsFile, Install().program, nullptr};
    std::unique_ptr<LabelRecorder> recorder;
    QTimer::singleShot(0, [&] {
        TfrmProgress* window = FindWindow();
        if (!window) return;
        recorder = std::make_unique<LabelRecorder>(window->lblOpisBazy, run.Labels);
        // Every value change also stores the maximum at that moment, so after the stage both hold
        // the bar's last state.
        QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&run, window](int value) {
            run.Finished = value;
            run.Maximum = window->ProgressBar1->maximum();
        });
    });
    std::function<void()> action;
    // The action stays empty when no callback is given. Otherwise the callback gets run.Messages,
    // so it sees exactly the lines written before the plan step.
    if (beforeBackup) action = [&] { beforeBackup(run.Messages); };
    run.Result = RunStage(kind, run.Messages, action, services);
    // The recorder writes into run.Labels by reference, so it is released before run leaves this
    // function.
    recorder.reset();
    run.Boxes = ui.Messages;
    return run;
}

// An exact match on a whole line.
bool Contains(const MessageList& messages, const std::string& line) {
    return std::find(messages.begin(), messages.end(), line) != messages.end();
}

// rfind from position 0 succeeds only at the start, so this is a starts-with test.
bool AnyStartsWith(const MessageList& messages, const std::string& prefix) {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

// With the error_code overload, a missing folder gives an empty list instead of throwing. Sorting
// makes comparisons independent of directory order.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Tests append file names straight after it, as in ConfigFolder(kB) + "Marlo3000.fbk".
std::string ConfigFolder(int configuration) { return TKopiaDB::ConfigurationFolderName(kNames[configuration]); }

// The gbak children of this process.
std::vector<pid_t> GbakChildren() {
    // Reads each numeric /proc entry's stat line, shaped like "1234 (gbak) S 1000 ...". The name
    // lies between the first '(' and the last ')', and state and parent pid start two characters
    // after the ')'. Zombies are excluded, so a killed but unreaped gbak does not count.
    std::vector<pid_t> result;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "gbak" && state != 'Z')
            result.push_back(std::stoi(name));
    }
    return result;
}

// Tables and views with their rows, procedures with their source and result, and the functions of a
// database on the new server.
std::string Snapshot(const std::string& databaseName) {
    // One connection and one transaction on the new server serve every query of the snapshot.
    FbConnection connection(Client());
    connection.Attach(databaseName, AttachParams(New().user, New().password));
    FbTransaction transaction(connection);
    // Each row becomes its columns as text, each followed by '|', then a newline.
    const auto rows = [&](const std::string& sql) {
        FbStatement statement(transaction);
        statement.SetSql(sql, false);
        statement.Execute();
        std::string text;
        while (statement.Fetch()) {
            for (size_t c = 0; c < statement.ColumnCount(); ++c) text += statement.Column(c).AsString() + "|";
            text += "\n";
        }
        return text;
    };
    // T or V tells tables from views, and a view's source is included, so a changed definition
    // shows in the text.
    std::string snapshot = rows(
        "SELECT TRIM(RDB$RELATION_NAME), IIF(RDB$VIEW_BLR IS NULL, 'T', 'V'), RDB$VIEW_SOURCE FROM RDB$RELATIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    // The user relation names are read in full first; each relation's rows are then dumped ordered
    // by their first column, so two runs give the same text.
    FbStatement names(transaction);
    names.SetSql("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1", false);
    names.Execute();
    std::vector<std::string> relations;
    while (names.Fetch()) relations.push_back(names.Column(0).AsString());
    for (const std::string& relation : relations) snapshot += relation + ":\n" + rows("SELECT * FROM " + relation + " ORDER BY 1");
    snapshot += rows("SELECT TRIM(RDB$PROCEDURE_NAME), RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    // Only the UDF database has P_SUMA. Calling it makes the snapshot depend on the UDF loading
    // and working (10.5).
    if (snapshot.find("P_SUMA") != std::string::npos) snapshot += rows("SELECT S FROM P_SUMA");
    // Declared functions with their module names, so a changed declaration also shows in the
    // comparison.
    snapshot += rows("SELECT TRIM(RDB$FUNCTION_NAME), RDB$MODULE_NAME FROM RDB$FUNCTIONS "
                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    return snapshot;
}

// The databases of configurations A and B in the order of the stages, with what their conversion says.
struct Expected {
    // Configuration is a Config index, File the database name, and Conversion the line its
    // conversion is expected to write.
    int Configuration;
    std::string File;
    const char* Conversion;
};
// Seven databases, matching the 7 backups of stage 1 and the progress maximum: A's global one
// first, then its company files, then B's. Only F00001, which uses the UDF, needs conversion.
const std::vector<Expected> kStage2Order = {
    {kA, "Marlo3000.fdb", "Baza nie wymaga konwersji."}, {kA, "F00001.fdb", "Baza została skonwertowana."},
    {kA, "Z00002.fdb", "Baza nie wymaga konwersji."},    {kA, "F00003.fdb", "Baza nie wymaga konwersji."},
    {kA, "Z00003.fdb", "Baza nie wymaga konwersji."},    {kA, "Z00004.fdb", "Baza nie wymaga konwersji."},
    {kB, "Marlo3000.fdb", "Baza nie wymaga konwersji."},
};

// Written after each restore, before its conversion starts.
const char kRestoredLine[] = "Info: kopia bazy została odtworzona, uruchamianie konwersji.";

// The lines of stage 2 that show its order: the start of each restore, its end and the conversion's word.
std::vector<std::string> OrderLines(const MessageList& messages) {
    std::vector<std::string> lines;
    for (const std::string& m : messages) {
        if (m.rfind("Info: Początek odtwarzania do ", 0) == 0 || m.rfind("Info: Baza danych ", 0) == 0 ||
            m == kRestoredLine || m == "Baza nie wymaga konwersji." || m == "Baza została skonwertowana.")
            lines.push_back(m);
    }
    return lines;
}

// The new server's name for file in folder.
std::string Target(const std::string& folder, const std::string& file) {
    return New().DatabaseName(folder + "/" + file);
}

}  // namespace

// Qt runs the private slots in declaration order, and later tests rely on it: the copy test fills
// backups_, and the clean restore test fills snapshots_ for the resume test.
class ProgressWindowTest : public QObject {
    Q_OBJECT

    std::string backups_;  // what the full stage 1 made, for the restore tests
    // Keys are the Config index followed by the file name, e.g. "0Marlo3000.fdb" for A and
    // "2Marlo3000.fdb" for B.
    std::map<std::string, std::string> snapshots_;  // target folder's database file -> snapshot of a clean run

private slots:
    // The first call to Install builds the whole installation, and any creation error stops the
    // run here.
    void initTestCase() { QVERIFY2(Install().error.empty(), Install().error.c_str()); }

    // Stage 1 over two configurations: the source test drops a missing company database with its
    // line before the plan is written, then every database is backed up in order into its folder.
    void CopyStageBacksUpEveryDatabaseInOrder() {
        // Selects A and B; the backups made here, in backups_, are the input of every restore test
        // below.
        Module module;
        module.Select({kA, kB});
        backups_ = Install().root + "/kopie/";
        module.dm.SetBackupFolder(backups_);
        const std::string settings = Install().root + "/marlo.settings";
        const std::string skipLine = "W konfiguracji Biuro Kraków baza danych F00004.fdb nie istnieje i zostanie pominięta.";
        bool skipLineBeforePlan = false, folderMadeAfterPlan = false;

        // The callback runs between the source test and the first backup. It records that the
        // messages then hold only the skip line and that the backup folder does not exist yet,
        // then writes the plan with each configuration's selection.
        const StageRun run = Run(TStage::Copy, module.dm, settings, false, [&](MessageList& messages) {
            skipLineBeforePlan = messages == MessageList{skipLine};
            folderMadeAfterPlan = !fs::exists(backups_);
            std::vector<TPanelChoice> panels;
            for (int i = 0; i < kConfigCount; ++i) {
                panels.emplace_back();
                panels.back().Tag = i;
                panels.back().Selected = module.dm.GetConfiguration(i).Selected;
            }
            WriteSettingsFile(settings, backups_, panels, module.dm);
        });

        QVERIFY(run.Result);
        QVERIFY(skipLineBeforePlan);
        QVERIFY(folderMadeAfterPlan);
        // Frima.4 is Delta, company number 4: no company data and attachments only, as Flags 2
        // says.
        const TIniFile plan = TIniFile::Load(settings);
        QVERIFY(!plan.ReadBool("Biuro Kraków.Frima.4", "Firmowa", true));
        QVERIFY(plan.ReadBool("Biuro Kraków.Frima.4", "Zalaczniki", false));
        QCOMPARE(module.dm.GetConfiguration(kA).Companies->back().Flags, 2);

        // One label per backup, in order, matching the seven .fbk files and the 7 of 7 on the
        // progress bar.
        const std::vector<std::string> labels = {
            "Konfiguracja Biuro Kraków - dane globalne",        "Konfiguracja Biuro Kraków firma Alfa - dane firmowe",
            "Konfiguracja Biuro Kraków firma Beta - załączniki", "Konfiguracja Biuro Kraków firma Gamma - dane firmowe",
            "Konfiguracja Biuro Kraków firma Gamma - załączniki", "Konfiguracja Biuro Kraków firma Delta - załączniki",
            "Konfiguracja Oddział Gdańsk - dane globalne"};
        QCOMPARE(run.Labels, labels);
        QCOMPARE(FilesIn(backups_ + ConfigFolder(kA)),
                 (std::vector<std::string>{"F00001.fbk", "F00003.fbk", "Marlo3000.fbk", "Z00002.fbk", "Z00003.fbk", "Z00004.fbk"}));
        QCOMPARE(FilesIn(backups_ + ConfigFolder(kB)), std::vector<std::string>{"Marlo3000.fbk"});
        QCOMPARE(run.Finished, 7);
        QCOMPARE(run.Maximum, 7);
        QCOMPARE(run.Boxes.size(), size_t(1));
        QCOMPARE(run.Boxes[0].Title, std::string("Informacja"));
        QCOMPARE(run.Boxes[0].Text, std::string("Wykonano kopie wszystkich baz danych."));
        // std::count returns a signed difference type, so the expected count is written as a long
        // to match it in QCOMPARE.
        QCOMPARE(std::count(run.Messages.begin(), run.Messages.end(), "Info: kopia bazy została utworzona."), 7L);
    }

    // How stage 1 ends without its success: what is written, what is left, what is shown.
    void CopyStageFailuresAndTheBackupFolder() {
        // selected lists the configurations to tick, and folderExists makes the backup folder
        // beforehand. planFails points the settings file into a missing folder, brak. The last
        // three fields are the expected result, whether the plan step ran, and whether the folder
        // remains.
        struct Case {
            const char* name;
            std::initializer_list<int> selected;
            bool folderExists;
            bool installer;
            bool planFails;
            bool result;
            bool planWritten;
            bool folderAfter;
        } cases[] = {
            // The source server cannot be reached: nothing is written, nothing is said.
            {"source test fails", {kClosed}, false, false, false, false, false, false},
            // The settings file cannot be written: the stage ends with the writer's error.
            {"plan cannot be written", {kB}, false, false, true, false, true, false},
            // The global database is missing: the stage stops at once, before the next configuration;
            // the folder it made is removed as it holds no backup.
            {"first backup fails", {kEmpty, kB}, false, false, false, false, true, false},
            {"folder that existed stays", {kEmpty}, true, false, false, false, true, true},
            {"installer sees no box", {kB}, false, true, false, true, true, true},
        };
        // Each case gets its own module and folder. In the installer case the stage succeeds but
        // shows no box.
        for (const Case& c : cases) {
            Module module;
            module.Select(c.selected);
            const std::string base = test::MakeTestFolder("stage1-failure");
            const std::string folder = base + "/kopie/";
            const std::string settings = base + (c.planFails ? "/brak/marlo.settings" : "/marlo.settings");
            if (c.folderExists) fs::create_directories(folder);
            module.dm.SetBackupFolder(folder);
            bool planWritten = false;
            // No settings file is passed to Run; the callback writes an empty plan to settings and
            // records that the plan step was reached.
            const StageRun run = Run(TStage::Copy, module.dm, {}, c.installer, [&](MessageList&) {
                planWritten = true;
                WriteSettingsFile(settings, folder, {}, module.dm);
            });

            QVERIFY2(run.Result == c.result, c.name);
            QVERIFY2(planWritten == c.planWritten, c.name);
            QVERIFY2(fs::exists(folder) == c.folderAfter, c.name);
            // No case shows a box: the failing cases end without one, and the successful case runs
            // as the installer.
            QVERIFY2(run.Boxes.empty(), c.name);
            if (std::string(c.name) == "source test fails") QVERIFY2(run.Messages.empty(), c.name);
            if (c.planFails) QCOMPARE(run.Messages, MessageList{"Błąd: Unable to write to " + settings});
            if (std::string(c.name) == "first backup fails") {
                // The first line names kEmpty's source folder, where the global database is
                // missing; the second begins with the error prefix.
                QCOMPARE(run.Messages.size(), size_t(3));
                QVERIFY(run.Messages[0].rfind("Info: Początek kopiowania ", 0) == 0);
                QVERIFY(run.Messages[0].find(Install().source[kEmpty]) != std::string::npos);
                QVERIFY(run.Messages[1].rfind("Bład: ", 0) == 0);
            }
            // In the installer case the backup of B still happened in full.
            if (c.installer) QVERIFY(fs::exists(folder + ConfigFolder(kB) + "Marlo3000.fbk"));
        }
    }

    // "Przerwij" during a backup that would take about 20 s: gbak is stopped at once, its partial
    // file removed, and the window kept repainting while gbak ran.
    void AbortStopsARunningBackupAtOnce() {
        // The relay forwards to the old server at a limited rate, so kSlow's backup stays running
        // well past the click.
        test::SlowRelay relay(Old().port, 200 * 1024);
        Module module;
        module.Select({kSlow});
        // Only this configuration's port changes, so its traffic goes through the relay.
        module.dm.Configuration(kSlow).Port = std::to_string(relay.Port());
        const std::string folder = test::MakeTestFolder("stage1-abort") + "/kopie/";
        module.dm.SetBackupFolder(folder);

        QElapsedTimer clock;
        qint64 gbakSeenAt = -1, clickedAt = -1;
        std::vector<pid_t> gbak;
        int paintsWhileGbakRan = 0;
        std::unique_ptr<QObject> painter;
        QTimer poll;
        poll.setInterval(50);
        // Each tick waits first for the window, then for a gbak child. On finding one it starts
        // counting paints of lblCzas, then clicks Przerwij once gbak has run 3 s. After the click
        // clickedAt is set and later ticks do nothing.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TfrmProgress* window = FindWindow();
            if (window == nullptr || clickedAt >= 0) return;
            if (gbak.empty()) {
                gbak = GbakChildren();
                if (gbak.empty()) return;
                gbakSeenAt = clock.elapsed();
                // The counter never filters an event; it only counts paints.
                struct Counter : QObject {
                    int& count;
                    explicit Counter(int& c) : count(c) {}
                    bool eventFilter(QObject*, QEvent* event) override {
                        if (event->type() == QEvent::Paint) ++count;
                        return false;
                    }
                };
                painter = std::make_unique<Counter>(paintsWhileGbakRan);
                window->lblCzas->installEventFilter(painter.get());
                return;
            }
            // 3000 ms gives gbak time to run and lblCzas time to repaint before the click.
            if (clock.elapsed() - gbakSeenAt < 3000) return;
            // If this fails, QVERIFY returns from the lambda before the click, clickedAt stays -1,
            // and the test also fails on clickedAt after the stage.
            QVERIFY(!GbakChildren().empty());  // still running when the button is pressed
            // The counter is removed before the click, so only paints made while gbak ran are
            // counted.
            window->lblCzas->removeEventFilter(painter.get());
            clickedAt = clock.elapsed();
            QTest::mouseClick(window->btnPrzerwij, Qt::LeftButton);
        });
        clock.start();
        poll.start();
        // Run blocks until the stage ends; the poll timer ticks inside its event loop.
        const StageRun run = Run(TStage::Copy, module.dm);
        const qint64 endedAt = clock.elapsed();
        poll.stop();

        QVERIFY(!run.Result);
        QVERIFY(!gbak.empty());
        QVERIFY(clickedAt > 0);
        // The time from click to stage end is printed when over one second.
        QVERIFY2(endedAt - clickedAt < 1000, std::to_string(endedAt - clickedAt).c_str());
        QVERIFY(GbakChildren().empty());
        // Signal 0 only checks that the process exists; -1 means the first gbak is gone.
        QCOMPARE(::kill(gbak.front(), 0), -1);
        QVERIFY(paintsWhileGbakRan >= 1);  // the elapsed time ticks every second
        QVERIFY(Contains(run.Messages, "Operację przerwano na życzenie użytkoniwka."));
        QVERIFY(Contains(run.Messages, "Kopia została przerwana."));
        QVERIFY(!fs::exists(folder + ConfigFolder(kSlow) + "Marlo3000.fbk"));
        // The stage made this folder and no backup was completed, so the folder goes too.
        QVERIFY(!fs::exists(folder));  // made by this stage and left with no backup
        QVERIFY(run.Boxes.empty());
    }

    // Stage 2 prepares the user on every selected target before it restores anything: a target
    // that is not a 4.0 server ends it first.
    void RestoreStagePreparesEveryUserFirst() {
        // Needs the backups of the copy test.
        QVERIFY(!backups_.empty());
        const std::string base = test::MakeTestFolder("stage2-users");
        const std::string plan = base + "/plan.settings";
        // A's target is valid, but B's is the old server, which fails the version check.
        WritePlan(plan, backups_, {{kA, {&New(), base + "/a"}}, {kB, {&Old(), base + "/b"}}});
        Stage2Module module(plan);
        const StageRun run = Run(TStage::Restore, module.dm, plan);

        QVERIFY(!run.Result);
        QVERIFY(Contains(run.Messages, "Błąd: Oddział Gdańsk - serwer baz danych nie jest w wersji 4.0 lub wyższej."));
        QVERIFY(!AnyStartsWith(run.Messages, "Info: Początek odtwarzania"));
        // Nothing reached A's target either, because every user is prepared before any restore
        // starts.
        QVERIFY(FilesIn(base + "/a").empty());
        QVERIFY(run.Boxes.empty());
    }

    // Every database is restored and then converted, in the stages' order; a database that needs no
    // conversion counts as done.
    void RestoreStageRestoresThenConvertsEachDatabase() {
        QVERIFY(!backups_.empty());
        const std::string base = test::MakeTestFolder("stage2-ok");
        const std::string plan = base + "/plan.settings";
        const std::string folders[] = {base + "/a", base + "/b"};
        // Both targets are on the new server, so the whole plan can succeed.
        WritePlan(plan, backups_, {{kA, {&New(), folders[0]}}, {kB, {&New(), folders[1]}}});
        Stage2Module module(plan);
        const StageRun run = Run(TStage::Restore, module.dm, plan);

        QVERIFY(run.Result);
        std::vector<std::string> expected;
        for (const Expected& e : kStage2Order) {
            // The backup name swaps the last four characters for .fbk: "F00001.fdb" becomes
            // "F00001" + ".fbk".
            expected.push_back("Info: Początek odtwarzania do " + Target(folders[e.Configuration == kA ? 0 : 1], e.File) +
                               " z " + backups_ + ConfigFolder(e.Configuration) +
                               e.File.substr(0, e.File.size() - 4) + ".fbk");
            expected.push_back(kRestoredLine);
            expected.push_back(e.Conversion);
        }
        QCOMPARE(OrderLines(run.Messages), expected);
        QCOMPARE(run.Finished, 7);
        QCOMPARE(run.Maximum, 7);
        QCOMPARE(run.Boxes.size(), size_t(1));
        QCOMPARE(run.Boxes[0].Title, std::string("Informacja"));
        QCOMPARE(run.Boxes[0].Text, std::string("Migracja wybranych baz danych została pomyślnie ukończona."));
        for (const Expected& e : kStage2Order) {
            const std::string target = Target(folders[e.Configuration == kA ? 0 : 1], e.File);
            // The plan records every database as Converted. The snapshots of this clean run are
            // what the resume test compares against.
            QCOMPARE(ReadRestoreProgress(plan, kNames[e.Configuration], e.File, target), TRestoreProgress::Converted);
            snapshots_[std::to_string(e.Configuration) + e.File] = Snapshot(target);
        }
        QVERIFY(snapshots_["1F00001.fdb"].find("IB_UDF") == std::string::npos);
    }

    // "Przerwij" during a restore is taken at once, but the database in work is finished first and
    // the stage ends after it.
    void AbortInRestoreStageFinishesTheDatabaseInWork() {
        QVERIFY(!backups_.empty());
        const std::string base = test::MakeTestFolder("stage2-abort");
        const std::string plan = base + "/plan.settings";
        WritePlan(plan, backups_, {{kA, {&New(), base + "/a"}}, {kB, {&New(), base + "/b"}}});
        bool clicked = false, disabledAtOnce = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TfrmProgress* window = FindWindow();
            // Clicks once, when the label first shows a database, i.e. during the first one's
            // restore, and checks that the button is disabled right after the click.
            if (window == nullptr || clicked || window->lblOpisBazy->text().isEmpty()) return;
            QTest::mouseClick(window->btnPrzerwij, Qt::LeftButton);
            clicked = true;
            disabledAtOnce = !window->btnPrzerwij->isEnabled();
        });
        poll.start();
        StageRun run;
        {
            // The module ends with the block, before the plan's recorded progress is read.
            Stage2Module module(plan);
            run = Run(TStage::Restore, module.dm, plan);
        }
        poll.stop();

        QVERIFY(!run.Result);
        QVERIFY(clicked && disabledAtOnce);
        QCOMPARE(std::count(run.Messages.begin(), run.Messages.end(), "Operację przerwano na życzenie użytkoniwka."), 1L);
        const std::vector<std::string> order = OrderLines(run.Messages);
        // Start, restored and conversion lines for A's global database, the last being "no
        // conversion needed".
        QCOMPARE(order.size(), size_t(3));  // the first database restored and converted, nothing after it
        QCOMPARE(order[2], std::string("Baza nie wymaga konwersji."));
        QCOMPARE(ReadRestoreProgress(plan, kNames[kA], "Marlo3000.fdb", Target(base + "/a", "Marlo3000.fdb")),
                 TRestoreProgress::Converted);
        QVERIFY(run.Boxes.empty());
    }

    // A conversion that fails ends the stage; once its cause is removed, the stage run again by a new
    // run of the program skips what was done, converts the restored database without restoring it
    // again, and ends where a run that never failed ends.
    void FailedRestoreStageResumes() {
        // Needs the snapshots of the clean restore test.
        QVERIFY(!snapshots_.empty());
        const std::string base = test::MakeTestFolder("stage2-resume");
        const std::string backups = base + "/kopie/";
        // A private copy of the backups, so replacing F00001.fbk leaves backups_ intact for the
        // tests after this one.
        fs::copy(backups_, backups, fs::copy_options::recursive);
        // The company database of Alfa now declares its UDF with an entry point the server cannot load.
        {
            ProcessHandle handle;
            std::string out, err;
            std::int32_t code = -1;
            // gbak -b makes a transportable backup (-t) without garbage collection (-g), ignoring
            // checksum errors (-ig), of the broken database over F00001.fbk.
            QVERIFY(RunProcess({Old().gbak, "-b", "-t", "-g", "-ig", Old().DatabaseName(Install().brokenUdfDatabase),
                                backups + ConfigFolder(kA) + "F00001.fbk", "-user", Old().user, "-pass", Old().password},
                               handle, out, err, code, std::nullopt, std::chrono::minutes(2)) &&
                    code == 0);
        }
        const std::string plan = base + "/plan.settings";
        const std::string folders[] = {base + "/a", base + "/b"};
        WritePlan(plan, backups, {{kA, {&New(), folders[0]}}, {kB, {&New(), folders[1]}}});
        const auto target = [&](const Expected& e) { return Target(folders[e.Configuration == kA ? 0 : 1], e.File); };

        StageRun first;
        {
            Stage2Module module(plan);
            first = Run(TStage::Restore, module.dm, plan);
        }
        QVERIFY(!first.Result);
        const std::vector<std::string> firstOrder = OrderLines(first.Messages);
        // Three lines for the global database, then F00001's start and restored lines; its
        // conversion fails, so no outcome line follows.
        QCOMPARE(firstOrder.size(), size_t(5));  // the global database done, Alfa's restored, then the end
        QCOMPARE(firstOrder[2], std::string("Baza nie wymaga konwersji."));
        QCOMPARE(firstOrder[4], std::string(kRestoredLine));
        QCOMPARE(ReadRestoreProgress(plan, kNames[kA], "Marlo3000.fdb", target(kStage2Order[0])), TRestoreProgress::Converted);
        // F00001 is recorded as Restored, not Converted, which is what lets the next run convert
        // it without restoring again.
        QCOMPARE(ReadRestoreProgress(plan, kNames[kA], "F00001.fdb", target(kStage2Order[1])), TRestoreProgress::Restored);

        // The cause removed on the restored database.
        QCOMPARE(Isql(New(), base, "connect '" + target(kStage2Order[1]) + "' user '" + New().user + "' password '" +
                                       New().password + "';\nALTER EXTERNAL FUNCTION abs ENTRY_POINT 'IB_UDF_abs';\ncommit;\n"),
                 std::string());

        StageRun second;
        {
            Stage2Module module(plan);
            // Run as the installer, so a successful end shows no box.
            second = Run(TStage::Restore, module.dm, plan, true);
        }
        QVERIFY(second.Result);
        QVERIFY(second.Boxes.empty());  // started by the installer
        std::vector<std::string> expected = {
            "Info: Baza danych " + target(kStage2Order[0]) + " została odtworzona i skonwertowana w poprzednim przebiegu; pominięto ją.",
            "Info: Baza danych " + target(kStage2Order[1]) + " została odtworzona w poprzednim przebiegu; uruchamianie konwersji.",
            "Baza została skonwertowana."};
        // From the third database on, the second run goes as a clean run does.
        for (size_t i = 2; i < kStage2Order.size(); ++i) {
            const Expected& e = kStage2Order[i];
            expected.push_back("Info: Początek odtwarzania do " + target(e) + " z " + backups + ConfigFolder(e.Configuration) +
                               e.File.substr(0, e.File.size() - 4) + ".fbk");
            expected.push_back(kRestoredLine);
            expected.push_back(e.Conversion);
        }
        QCOMPARE(OrderLines(second.Messages), expected);
        QCOMPARE(second.Finished, 7);
        // Every database, F00001 included, matches the clean run's snapshot.
        for (const Expected& e : kStage2Order)
            QCOMPARE(Snapshot(target(e)), snapshots_[std::to_string(e.Configuration) + e.File]);
    }

    // A restore that fails after creating its target drops it, so the next try restores it again; a
    // target that was there before is never touched.
    void FailedRestoreDropsOnlyWhatItMade() {
        QVERIFY(!backups_.empty());
        const std::string base = test::MakeTestFolder("stage2-drop");
        const std::string backups = base + "/kopie/";
        fs::copy(backups_, backups, fs::copy_options::recursive);
        // Cutting B's backup in half makes its restore fail after the target has been created.
        const std::string backup = backups + ConfigFolder(kB) + "Marlo3000.fbk";
        const auto size = fs::file_size(backup);
        fs::resize_file(backup, size / 2);
        const std::string plan = base + "/plan.settings";
        const std::string folder = base + "/b";
        WritePlan(plan, backups, {{kB, {&New(), folder}}});
        const std::string target = Target(folder, "Marlo3000.fdb");
        // The line the stage writes when it drops a target it made itself.
        const std::string dropped = "Info: Usunięto niepełną bazę danych " + target + " pozostawioną przez nieudane odtwarzanie.";

        StageRun truncated;
        {
            Stage2Module module(plan);
            truncated = Run(TStage::Restore, module.dm, plan);
        }
        QVERIFY(!truncated.Result);
        QVERIFY(Contains(truncated.Messages, dropped));
        QVERIFY(FilesIn(folder).empty());
        // The broken backup stays where it was; only the target is dropped.
        QVERIFY(fs::exists(backup));

        // With the intact backup back, the same plan restores B in full.
        fs::copy_file(backups_ + ConfigFolder(kB) + "Marlo3000.fbk", backup, fs::copy_options::overwrite_existing);
        StageRun retried;
        {
            Stage2Module module(plan);
            retried = Run(TStage::Restore, module.dm, plan);
        }
        QVERIFY(retried.Result);
        const std::string before = Snapshot(target);

        // A fresh plan holds no restore record, so the stage tries to restore onto a target that
        // already exists.
        WritePlan(plan, backups, {{kB, {&New(), folder}}});  // a new plan: no record of the restore
        StageRun again;
        {
            Stage2Module module(plan);
            again = Run(TStage::Restore, module.dm, plan);
        }
        QVERIFY(!again.Result);
        QVERIFY(AnyStartsWith(again.Messages, "Bład: "));
        // That target was not made by this run, so the failure leaves it in place with its
        // contents unchanged.
        QVERIFY(!Contains(again.Messages, dropped));
        QCOMPARE(Snapshot(target), before);
    }
};

}  // namespace marlo

// QTEST_MAIN makes the QApplication the windows and timers need; the moc include supplies the
// Q_OBJECT code of this class.
QTEST_MAIN(marlo::ProgressWindowTest)
#include "progress_window_test.moc"
