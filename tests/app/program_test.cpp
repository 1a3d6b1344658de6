// The whole program driven through its buttons on the demo's sample installation (made by
// tools/make-sample.sh on the old test server), migrating to the 4.0 test server.
#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window.h"
#include "app/panel_katalog_tymczasowy.h"
#include "app/panel_konfiguracja.h"
#include "app/panel_serwer.h"
#include "base/windows1250.h"
#include "program_harness.h"
#include "test_servers.h"

namespace marlo {

namespace {

namespace fs = std::filesystem;
using test::ProgramRun;

constexpr char kKrakow[] = "Biuro Kraków";
constexpr char kMagazyn[] = "Magazyn";
// The expected names and box texts are UTF-8. The log is compared only after converting it from
// Windows-1250.
constexpr char kCopied[] = "Wykonano kopie wszystkich baz danych.";
constexpr char kMigrated[] = "Migracja wybranych baz danych została pomyślnie ukończona.";
constexpr char kMissingCompanyLine[] =
    "W konfiguracji Biuro Kraków baza danych F00002.fdb nie istnieje i zostanie pominięta.";

// Runs a tool of the project; its output on failure.
QString RunTool(const QStringList& arguments, int timeoutMs = 300000) {
    QProcess process;
    // The channels are merged so the returned output also holds stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), arguments);
    // The default of 300000 ms is five minutes. A time-out returns a text naming the command, so
    // any non-empty result means failure.
    if (!process.waitForFinished(timeoutMs)) return QStringLiteral("time-out: ") + arguments.join(' ');
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAll());
    // An empty string means success; callers test isEmpty.
    return {};
}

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

// Every server record of a config.xml: name -> attributes (UTF-8).
using ServerRecords = std::map<std::string, std::map<std::string, std::string>>;

// Walks every element with an explicit stack and keeps each <server> element's attributes, keyed
// by its NAME. A later record with the same NAME replaces the earlier one, and a file that fails
// to parse gives an empty map. XML_PARSE_NONET keeps the parser off the network.
ServerRecords ReadServers(const std::string& file) {
    ServerRecords records;
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    if (doc == nullptr) return records;
    std::vector<xmlNodePtr> pending{xmlDocGetRootElement(doc)};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) pending.push_back(child);
        }
        if (xmlStrcmp(node->name, BAD_CAST "server") != 0) continue;
        std::map<std::string, std::string> attributes;
        for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            // Values come back with entities replaced; a null value is stored as an empty string.
            xmlChar* value = xmlNodeListGetString(doc, attribute->children, 1);
            attributes[reinterpret_cast<const char*>(attribute->name)] = value ? reinterpret_cast<const char*>(value) : "";
            xmlFree(value);
        }
        records[attributes["NAME"]] = attributes;
    }
    xmlFreeDoc(doc);
    return records;
}

// Runs a script with the server's isql (SET LIST ON, UTF-8); its output, or its errors.
QString IsqlList(const test::FirebirdTestServer& server, const std::string& folder, const std::string& script) {
    // The script is saved as query.sql in the folder and prefixed so isql uses UTF-8 and lists one
    // column per line. The "NAME value" patterns later match that layout.
    const std::string file = folder + "query.sql";
    test::WriteBytes(file, "SET NAMES UTF8;\nSET LIST ON;\n" + script);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A C.UTF-8 locale makes isql's output decodable as UTF-8.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(server.isql), {QStringLiteral("-q"), QStringLiteral("-i"), QString::fromStdString(file)});
    // The output is read whatever the outcome, so errors end up in the failure message.
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll());
}

// What differs between two sets of server records, for a failure message.
std::string Differences(const ServerRecords& expected, const ServerRecords& actual) {
    // For each expected server, lists a missing record, each attribute whose value differs, and
    // each attribute only the actual record has. Servers that exist only in actual are not named;
    // they show up only as the count difference.
    std::string text;
    for (const auto& [name, attributes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            text += "\nmissing server " + name;
            continue;
        }
        for (const auto& [key, value] : attributes) {
            const auto other = found->second.find(key);
            const std::string got = other == found->second.end() ? "(none)" : other->second;
            if (got != value) text += "\n" + name + " " + key + ": expected \"" + value + "\", got \"" + got + "\"";
        }
        for (const auto& [key, value] : found->second) {
            if (!attributes.count(key)) text += "\n" + name + " " + key + " added: \"" + value + "\"";
        }
    }
    if (actual.size() != expected.size()) text += "\nserver count differs";
    return text;
}

}  // namespace

// Drives the whole program through its buttons. Shared state comes from initTestCase: the sample's
// config.xml, the tool folder, and the new server's port and password.
class ProgramTest : public QObject {
    Q_OBJECT

    std::string sampleConfig_;
    std::string toolFolder_;
    int newPort_ = 0;
    std::string newPassword_;
    std::string sampleFolder_;
    // Folders made by the current test; cleanup removes them unless the test failed.
    std::vector<std::string> caseFolders_;
    // Set once any test fails, so cleanupTestCase keeps the shared sample and tools.
    bool anyFailed_ = false;

    // A folder of its own for one test: a copy of the sample's config.xml, the program's folder (log,
    // default settings file) and room for backups and targets.
    struct Case {
        std::string folder;
        std::string config;
        std::string program;
        std::string log;
    };
    // Copies the sample's config.xml so each test edits its own copy; copy_file throws if
    // config.xml is already present in the folder.
    Case NewCase(const std::string& name) {
        Case c;
        c.folder = test::MakeTestFolder(name) + "/";
        caseFolders_.push_back(c.folder);
        c.config = c.folder + "config.xml";
        fs::copy_file(sampleConfig_, c.config);
        c.program = c.folder + "program/";
        fs::create_directories(c.program);
        // The log lies in the program folder, beside the default settings file.
        c.log = c.program + "Konwersja.log";
        return c;
    }

    // The choices of a person migrating to the 4.0 server: the case's backup folder, and every target
    // on the new server's port in a folder of the case.
    void ChooseTargets(TfrmMain& window, const Case& c, int port) const {
        // The trailing separator is given here, as the panels keep it.
        window.BackupPanel->SetFolder(c.folder + "kopie/");
        for (TPanelKonfiguracja* panel : test::ConfigurationPanels(window)) {
            panel->TargetPanel().SetPort(std::to_string(port));
            // Each configuration gets its own target folder, e.g. <case>/Bazy Magazyn 4.0/.
            panel->TargetPanel().SetPath(c.folder + "Bazy " + panel->ConfigurationName() + " 4.0/");
        }
    }

    std::unique_ptr<ProgramRun> Run(const Case& c, std::vector<std::string> arguments) const {
        // ConfigXML is added last, after the test's own arguments.
        arguments.push_back("ConfigXML=" + c.config);
        auto program = std::make_unique<ProgramRun>(std::move(arguments), c.program, c.folder, toolFolder_);
        // The new server's administrator, when the migration asks for it.
        program->Ui().LoginPassword = newPassword_;
        return program;
    }

    // Locked needs the backup panel and every configuration panel read-only, and Unlocked needs
    // all of them editable. A mixed state fails both checks.
    static bool Locked(TfrmMain& window) {
        bool locked = window.BackupPanel->ReadOnly();
        for (TPanelKonfiguracja* panel : test::ConfigurationPanels(window)) locked = locked && panel->ReadOnly();
        return locked;
    }
    static bool Unlocked(TfrmMain& window) {
        bool unlocked = !window.BackupPanel->ReadOnly();
        for (TPanelKonfiguracja* panel : test::ConfigurationPanels(window)) unlocked = unlocked && !panel->ReadOnly();
        return unlocked;
    }

private slots:
    // The demo's set-up: servers up (the test run starts them), the sample installation, gbak linked
    // in as in an installed program.
    void initTestCase() {
        // Only the new server's port and password are kept.
        const auto& servers = test::TestServers::Get();
        newPort_ = servers.newServer.port;
        newPassword_ = servers.newServer.password;
        const QString source = QStringLiteral(MARLO_SOURCE_DIR);
        const std::string sample = test::MakeTestFolder("marlo-sample");
        sampleFolder_ = sample;
        // A non-empty result holds the script output, which QVERIFY2 shows.
        QString failure = RunTool({source + "/tools/make-sample.sh", QString::fromStdString(sample)});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        sampleConfig_ = sample + "/Marlo SQL/BIN/config.xml";
        toolFolder_ = test::MakeTestFolder("marlo-tools") + "/";
        failure = RunTool({source + "/tools/test-servers.sh", QStringLiteral("link-gbak"), QString::fromStdString(toolFolder_)});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A passed test's databases and backups go; a failed one's stay for a look.
    void cleanup() {
        // currentTestFailed covers the current test only; anyFailed_ carries the result on to
        // cleanupTestCase.
        anyFailed_ = anyFailed_ || QTest::currentTestFailed();
        for (const std::string& folder : caseFolders_) {
            if (!QTest::currentTestFailed()) fs::remove_all(folder);
        }
        caseFolders_.clear();
    }
    void cleanupTestCase() {
        if (anyFailed_) return;
        fs::remove_all(sampleFolder_);
        fs::remove_all(toolFolder_);
    }

    // The program as its entry starts it, on the sample: both configurations listed and selectable;
    // closing the window ends it with exit code 1.
    void OpensOnTheSample() {
        const Case c = NewCase("program-start");
        QStringList names;
        bool selected = true, modal = false;
        // The event loop runs inside RunApplication, so the checks run from a 50 ms timer parented
        // to qApp.
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            // Any modal dialog during start-up marks the run as failed and is closed so the loop
            // can carry on.
            if (QApplication::activeModalWidget() != nullptr) modal = true;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<TfrmMain*>(widget);
                // Waits for the main window with its execute button enabled, then reads the panels
                // once, stops the timer and closes the window.
                if (window == nullptr || !window->btnDalej->isEnabled() || modal) continue;
                poll->stop();
                poll->deleteLater();
                for (TPanelKonfiguracja* panel : test::ConfigurationPanels(*window)) {
                    names << QString::fromStdString(panel->ConfigurationName());
                    selected = selected && panel->Selected();
                }
                window->close();
            }
            if (modal) QApplication::activeModalWidget()->close();
        });
        poll->start(50);
        // After 60 s the loop exits with 99, which fails the exit code check.
        QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });

        const int code = RunApplication(*qApp, {"ConfigXML=" + c.config}, c.program + "marlo-migrator");

        QVERIFY(!modal);
        // Closing the window without running a stage gives exit code 1.
        QCOMPARE(code, 1);
        QCOMPARE(names, QStringList({QString::fromUtf8(kKrakow), QString::fromUtf8(kMagazyn)}));
        QVERIFY(selected);
    }

    // Stage 1 and then stage 2 in one run of the program, as a person does it.
    void ByHandBothStagesInOneRun() {
        const Case c = NewCase("program-by-hand");
        // config.xml is read before the run so the final check compares only the attributes
        // expected to change.
        const ServerRecords before = ReadServers(c.config);
        auto program = Run(c, {});
        QVERIFY(program->Start());
        TfrmMain& window = program->Window();
        QCOMPARE(window.btnDalej->text(), QStringLiteral("Kopiuj bazy"));
        ChooseTargets(window, c, newPort_);

        // The checks right after each click rely on the stage being finished when click returns.
        window.btnDalej->click();

        QVERIFY(!program->HasEnded());
        QCOMPARE(program->Texts(TMessageKind::Information), std::vector<std::string>{kCopied});
        QVERIFY(program->Texts(TMessageKind::Error).empty());
        QCOMPARE(window.btnDalej->text(), QStringLiteral("Odtwórz bazy"));
        QVERIFY(Locked(window));
        QVERIFY(!window.btnPrzegladaj->isEnabled());
        // Stage 1 writes one log block. The log is converted from Windows-1250 before searching it
        // for the skipped company line.
        QCOMPARE(test::LogBlocks(c.log), 1);
        QVERIFY(Windows1250::ToUtf8(test::ReadBytes(c.log)).find(kMissingCompanyLine) != std::string::npos);

        // "Nie" changes nothing; "Tak" runs stage 2.
        program->Ui().ConfirmationAnswer = TMessageAnswer::No;
        window.btnDalej->click();
        QVERIFY(!program->HasEnded());
        // Answering No writes no log block and does not end the program.
        QCOMPARE(test::LogBlocks(c.log), 1);
        program->Ui().ConfirmationAnswer = TMessageAnswer::Yes;
        window.btnDalej->click();

        const auto questions = program->Texts(TMessageKind::Confirmation);
        // Two confirmations: the one answered No and the one answered Yes.
        QCOMPARE(questions.size(), size_t(2));
        QCOMPARE(questions.back(), std::string(
            "W dalszych krokach migracji wymagane są:\r\n"
            "- działające z serwery Firebird 4.0, z ustawionymi portami dopasowanymi do konfiguracji,\r\n"
            "- odpowiednio zmodyfikowane do pracy z VarevIZA pliki konfiguracyjne serwerów Firebird (firebird.conf i "
            "databases.conf),\r\n"
            "- odblokowane w zaporze porty TCP dla Firebird,\r\n"
            "- utworzone katalogi na odtwarzane bazy danych z uprawnieniami do modyfikacji i zapisu przez proces "
            "serwera.\r\n\r\nCzy wszystkie powyższe wymagania zostały spełnione?"));
        for (const auto& message : program->Ui().Messages) {
            if (message.Kind == TMessageKind::Confirmation) QCOMPARE(message.Title, std::string("Potwierdzenie"));
        }
        // The application's user is new to the new server: made with its administrator's login.
        QVERIFY(program->Ui().LoginRequests.size() <= 1);
        QCOMPARE(program->Texts(TMessageKind::Error), std::vector<std::string>{});
        QCOMPARE(program->Ended(), std::vector<int>{0});
        QCOMPARE(program->Texts(TMessageKind::Information).back(), std::string(kMigrated));
        // Stage 2 adds the second block to the same log.
        QCOMPARE(test::LogBlocks(c.log), 2);

        // Every database that exists was migrated, the missing one was not.
        const std::string krakow = c.folder + "Bazy Biuro Kraków 4.0/";
        const std::string magazyn = c.folder + "Bazy Magazyn 4.0/";
        for (const std::string& file : {krakow + "Marlo3000.fdb", krakow + "F00001.fdb", krakow + "Z00001.fdb",
                                        krakow + "Z00002.fdb", magazyn + "Marlo3000.fdb", magazyn + "F00001.fdb",
                                        magazyn + "Z00001.fdb"})
            QVERIFY2(fs::exists(file), file.c_str());
        // F00002 is the company that the log reported as missing.
        QVERIFY(!fs::exists(krakow + "F00002.fdb"));
        // A migrated company database on the new server: no external function left, its data and the
        // objects that used them in place (the check the README shows with isql).
        const QString counts = IsqlList(test::TestServers::Get().newServer, c.folder,
            "CONNECT 'localhost/" + std::to_string(newPort_) + ":" + krakow + "F00001.fdb' USER 'MARLO' PASSWORD 'Marlo#2024';\n"
            "SELECT (SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$MODULE_NAME IS NOT NULL) AS UDFS,\n"
            "       (SELECT COUNT(*) FROM V_NALEZNOSCI) AS NALEZNOSCI,\n"
            "       (SELECT KOD FROM TOWARY WHERE ID = 2) AS KOD FROM RDB$DATABASE;\n");
        // SET LIST prints each column name and its value on one line, so "UDFS 0" means the count
        // query returned zero.
        QVERIFY2(counts.contains(QRegularExpression("UDFS +0\\b")), qPrintable(counts));
        QVERIFY2(counts.contains(QRegularExpression("NALEZNOSCI +300\\b")), qPrintable(counts));
        QVERIFY2(counts.contains(QStringLiteral("Łoż20")), qPrintable(counts));

        // config.xml: the new server, port and folder of both configurations and nothing else.
        ServerRecords expected = before;
        auto& k = expected[kKrakow];
        k["SERVER_NAME"] = "localhost";
        k["SERVER_IP"] = "";
        k["CONNECTION_PORT"] = std::to_string(newPort_);
        // DATABASE_PATH is stored without the trailing separator, e.g. ".../Bazy Magazyn 4.0".
        k["DATABASE_PATH"] = krakow.substr(0, krakow.size() - 1);
        auto& m = expected[kMagazyn];
        // In the expected records, Kraków stays addressed by SERVER_NAME and Magazyn by SERVER_IP.
        m["SERVER_NAME"] = "";
        m["SERVER_IP"] = "127.0.0.1";
        m["CONNECTION_PORT"] = std::to_string(newPort_);
        m["DATABASE_PATH"] = magazyn.substr(0, magazyn.size() - 1);
        const ServerRecords after = ReadServers(c.config);
        QVERIFY2(after == expected, Differences(expected, after).c_str());
    }

    // The installer starts the program once per stage, both times with its two flags: each run ends
    // with exit code 0 and without a success box or the question.
    void InstallerRuns() {
        const Case c = NewCase("program-installer");
        const std::string plan = "PlikUstawien=" + c.folder + "plan.settings";
        {
            // The block scope destroys the first run's window and module before the second run
            // starts.
            auto first = Run(c, {"UruchomionoZInstalatora=1", "TylkoJednaOperacja=1", plan});
            QVERIFY(first->Start());
            ChooseTargets(first->Window(), c, newPort_);
            first->Window().btnDalej->click();
            QCOMPARE(first->Ended(), std::vector<int>{0});
            QVERIFY(first->Ui().Messages.empty());
        }
        // The same settings file carries the first run's choices, and the panels must start
        // locked.
        auto second = Run(c, {"UruchomionoZInstalatora=1", "Etap=ODTWARZANIE", "TylkoJednaOperacja=1", plan});
        QVERIFY(second->Start());
        QVERIFY(Locked(second->Window()));
        second->Window().btnDalej->click();
        QVERIFY(second->Ui().Messages.empty());
        QCOMPARE(second->Ended(), std::vector<int>{0});
        // One block per run, in the shared log.
        QCOMPARE(test::LogBlocks(c.log), 2);
        QCOMPARE(ReadServers(c.config)[kMagazyn]["CONNECTION_PORT"], std::to_string(newPort_));
    }

    // Every check of the execute button shows its box, runs nothing and writes nothing to the log.
    void ExecuteButtonChecks_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The middle part shared by both same-location messages.
        const QString overwrite = QStringLiteral(
            "Kontynowanie spowodowałoby nadpisanie aktualnie używanych baz, co w przypadku niepowodzenia migracji "
            "mogłoby się skończyć bezpowrotną utratą danych.\r\n\r\n");
        QTest::newRow("no backup folder") << "folder" << int(TMessageKind::Information)
                                          << QStringLiteral("Należy wskazać folder kopii baz danych.");
        QTest::newRow("nothing selected") << "none" << int(TMessageKind::Information)
                                          << QStringLiteral("Nie wybrano żadnych konfiguracji.");
        QTest::newRow("one target is its source")
            << "one" << int(TMessageKind::Information)
            << QStringLiteral("W konfiguracji Biuro Kraków wskazano ten sam serwer oraz położenie baz danych.\r\n\r\n") +
                   overwrite + QStringLiteral("Należy wskazać inny serwer docelowy lub lokalizację na zmigrowane bazy danych.");
        QTest::newRow("two targets are their sources")
            << "two" << int(TMessageKind::Information)
            << QStringLiteral("W konfiguracjach:\r\n\r\nBiuro Kraków,\r\n- Magazyn\r\nWskazano identyczne serwery oraz "
                              "położenia baz danych.\r\n\r\n") +
                   overwrite + QStringLiteral("Należy wskazać inne serwery docelowe lub lokalizacje na zmigrowane bazy danych.");
        QTest::newRow("local target without a folder") << "nopath" << int(TMessageKind::Error)
                                                       << QStringLiteral("Unable to create directory");
        // For the clash rows only part of the text is compared, and the box must also name the
        // other configuration.
        QTest::newRow("names differing in case") << "magazyn" << int(TMessageKind::Information) << QStringLiteral("magazyn");
        QTest::newRow("names giving one backup folder") << "Biuro-1" << int(TMessageKind::Information) << QStringLiteral("Biuro-1");
    }
    void ExecuteButtonChecks() {
        QFETCH(QString, setup);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const Case c = NewCase("program-checks");
        // config.xml is in Windows-1250, so the searched name is converted before the replace. The
        // new names are ASCII and need no conversion.
        if (setup == "magazyn" || setup == "Biuro-1") {
            // The Kraków configuration renamed so that its name clashes with the other one's.
            std::string xml = test::ReadBytes(c.config);
            const std::string from = Windows1250::FromUtf8("NAME=\"Biuro Kraków\"");
            xml.replace(xml.find(from), from.size(), "NAME=\"" + setup.toStdString() + "\"");
            // 14 is the length of NAME="Magazyn".
            if (setup == "Biuro-1") xml.replace(xml.find("NAME=\"Magazyn\""), 14, "NAME=\"Biuro 1\"");
            test::WriteBytes(c.config, xml);
        }
        auto program = Run(c, {});
        QVERIFY(program->Start());
        TfrmMain& window = program->Window();
        ChooseTargets(window, c, newPort_);
        const auto panels = test::ConfigurationPanels(window);
        QCOMPARE(panels.size(), size_t(2));
        // A folder of blanks only counts as none.
        if (setup == "folder") window.BackupPanel->SetFolder("   ");
        if (setup == "none") {
            for (TPanelKonfiguracja* panel : panels) panel->SetSelected(false);
        }
        if (setup == "one" || setup == "two") {
            // Only the port differs; one trailing separator more does not make a folder another one.
            for (size_t i = 0; i < (setup == "one" ? 1u : 2u); ++i) {
                panels[i]->TargetPanel().SetServer(panels[i]->SourcePanel().GetServer());
                const std::string path = panels[i]->SourcePanel().GetPath();
                // Toggles the trailing '/', e.g. /a becomes /a/, which must still count as the
                // same folder.
                panels[i]->TargetPanel().SetPath(path.back() == '/' ? path.substr(0, path.size() - 1) : path + "/");
            }
        }
        if (setup == "nopath") panels[0]->TargetPanel().SetPath("");

        window.btnDalej->click();

        // Exactly one box, of the row's kind; its title follows the kind.
        QCOMPARE(program->Ui().Messages.size(), size_t(1));
        const auto& box = program->Ui().Messages.front();
        QCOMPARE(int(box.Kind), kind);
        QCOMPARE(box.Title, std::string(kind == int(TMessageKind::Error) ? "Błąd" : "Informacja"));
        if (setup == "magazyn" || setup == "Biuro-1") {
            QVERIFY2(QString::fromStdString(box.Text).contains(text), box.Text.c_str());
            QVERIFY2(QString::fromStdString(box.Text).contains(setup == "magazyn" ? "Magazyn" : "Biuro 1"), box.Text.c_str());
        } else {
            QCOMPARE(QString::fromStdString(box.Text), text);
        }
        // Neither a log nor a default settings file exists, since the checks wrote nothing.
        QVERIFY(!fs::exists(c.log));
        QVERIFY(!fs::exists(c.program + "marlo-migrator.settings"));
        QVERIFY(!program->HasEnded());
        QVERIFY(Unlocked(window));
        QCOMPARE(window.btnDalej->text(), QStringLiteral("Kopiuj bazy"));
    }

    // A failed stage 1 leaves the window in stage 1 with the panels editable, to try again.
    void FailedStage1StaysInStage1() {
        const Case c = NewCase("program-stage1-fails");
        auto program = Run(c, {});
        QVERIFY(program->Start());
        TfrmMain& window = program->Window();
        ChooseTargets(window, c, newPort_);
        window.BackupPanel->SetFolder("/proc/marlo-kopie/");  // cannot be made, not even by root

        window.btnDalej->click();

        const auto errors = program->Texts(TMessageKind::Error);
        QVERIFY(!errors.empty());
        // The last error names the full path of the log file.
        QCOMPARE(errors.back(), "Operacja kopiowania baz danych nie powiodła się.\r\nSzczegóły w pliku logu " + c.log + ".");
        QVERIFY(!program->HasEnded());
        QCOMPARE(window.btnDalej->text(), QStringLiteral("Kopiuj bazy"));
        QVERIFY(Unlocked(window));
        QVERIFY(window.btnPrzegladaj->isEnabled());
        // The failed attempt still writes its log block.
        QCOMPARE(test::LogBlocks(c.log), 1);
    }

    // A failed stage 2 keeps stage 2, locks the panels exactly when TylkoJednaOperacja is set, writes
    // its log block once and leaves config.xml alone.
    void FailedStage2KeepsStage2() {
        const Case c = NewCase("program-stage2-fails");
        const std::string plan = "PlikUstawien=" + c.folder + "plan.settings";
        const std::string config = test::ReadBytes(c.config);
        {
            auto copy = Run(c, {"TylkoJednaOperacja=1", plan});
            QVERIFY(copy->Start());
            // Stage 1 still finishes and exits with 0, while stage 2 will find no server on that
            // port.
            ChooseTargets(copy->Window(), c, ClosedPort());  // no server will answer there
            copy->Window().btnDalej->click();
            QCOMPARE(copy->Ended(), std::vector<int>{0});
        }
        // Both restores reuse the same backups and settings file; single decides whether the
        // panels start and stay locked.
        for (const bool single : {true, false}) {
            std::vector<std::string> arguments{"Etap=O", plan};
            if (single) arguments.push_back("TylkoJednaOperacja=1");
            auto restore = Run(c, arguments);
            QVERIFY(restore->Start());
            TfrmMain& window = restore->Window();
            QVERIFY(single ? Locked(window) : Unlocked(window));
            // Blocks are counted before the click, because each pass of the loop adds one.
            const int blocks = test::LogBlocks(c.log);

            window.btnDalej->click();

            QCOMPARE(restore->Texts(TMessageKind::Error),
                     std::vector<std::string>{"Operacja odtwarzania i konwersji baz danych nie powiodła się.\r\n"
                                              "Szczegóły w pliku logu " + c.log + "."});
            QVERIFY(!restore->HasEnded());
            QCOMPARE(window.btnDalej->text(), QStringLiteral("Odtwórz bazy"));
            QVERIFY(single ? Locked(window) : Unlocked(window));
            QCOMPARE(test::LogBlocks(c.log), blocks + 1);
            // config.xml must be unchanged, byte for byte.
            QCOMPARE(test::ReadBytes(c.config), config);
        }
    }

    // A log that cannot be written is said once and changes nothing: the installer's stage 1 still
    // ends with exit code 0.
    void UnwritableLogDoesNotChangeTheResult() {
        const Case c = NewCase("program-no-log");
        // The "brak" folder is never created, so neither the program folder nor its log exist.
        const std::string programFolder = c.folder + "brak/program/";
        auto program = std::make_unique<ProgramRun>(
            std::vector<std::string>{"ConfigXML=" + c.config, "TylkoJednaOperacja=1", "PlikUstawien=" + c.folder + "plan.settings"},
            programFolder, c.folder, toolFolder_);
        QVERIFY(program->Start());
        QCOMPARE(program->Texts(TMessageKind::Information).size(), size_t(1));  // the folder, at start-up
        ChooseTargets(program->Window(), c, newPort_);

        program->Window().btnDalej->click();

        const auto errors = program->Texts(TMessageKind::Error);
        QCOMPARE(errors.size(), size_t(1));
        // The single error names the log path that could not be written.
        QVERIFY2(errors.front().find(programFolder + "Konwersja.log") != std::string::npos, errors.front().c_str());
        QCOMPARE(program->Ended(), std::vector<int>{0});
    }
};

}  // namespace marlo

// QTEST_MAIN creates the QApplication and runs the slots in order, from initTestCase through
// cleanupTestCase.
QTEST_MAIN(marlo::ProgramTest)
#include "program_test.moc"
