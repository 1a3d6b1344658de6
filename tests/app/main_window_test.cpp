// The main window without database servers: start-up, its texts, keyboard, and the start-up failures.
// The configurations here name a server that refuses connections, so nothing is listed from them.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <filesystem>

#include "app/application.h"
#include "app/main_window.h"
#include "app/panel_katalog_tymczasowy.h"
#include "app/panel_konfiguracja.h"
#include "app/panel_nazwa_konfiguracji.h"
#include "app/aligned_spin_edit.h"
#include "app/panel_serwer.h"
#include "config/database_names.h"
#include "program_harness.h"

namespace marlo {

namespace {

using test::ProgramRun;
using test::TempDir;

constexpr char kReadError[] = "Nie powiódł się odczyt listy baz danych.";
constexpr char kNoSettings[] = "Plik z ustawieniami odtwarzania baz danych nie istnieje.";

// Two configurations on a server that refuses connections at once.
void WriteUnreachableConfig(const std::string& file) {
    test::WriteConfigXml(file, {{"Biuro", "127.0.0.1", "1", "/srv/bazy/biuro"}, {"Magazyn", "127.0.0.1", "1", "/srv/bazy/magazyn"}});
}

// A plan for stage 2 in which both configurations are selected, with their global backups in place.
void WriteStage2Plan(const TempDir& folder, const std::string& settingsFile) {
    const std::string backups = folder.Path() + "kopie/";
    for (const char* name : {"Biuro", "Magazyn"}) test::Touch(backups + ConfigurationFolderName(name) + "Marlo3000.fbk");
    test::WriteBytes(settingsFile,
                     "[GLOBALNE]\r\nKatalogTymczasowy=" + backups +
                         "\r\n[Biuro]\r\nUzywajRozszerzenGdb=0\r\nWybrana=1\r\nSerwer=localhost\r\nPort=3054\r\nSciezka=" +
                         folder.Path() + "cel/biuro/\r\nFirmy=\r\n"
                         "[Magazyn]\r\nUzywajRozszerzenGdb=0\r\nWybrana=1\r\nSerwer=localhost\r\nPort=3054\r\nSciezka=" +
                         folder.Path() + "cel/magazyn/\r\nFirmy=\r\n");
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The program shows its window with its caption, reads the command line when the window is
    // first shown, and closing the window ends the run with exit code 1.
    void ClosingTheWindowEndsWithCodeOne() {
        QString caption;
        bool visible = false;
        TRunParameters run;
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<TfrmMain*>(widget)) {
                    caption = window->windowTitle();
                    visible = window->isVisible();
                    run = window->RunParameters();
                    window->close();
                }
            }
        });
        // Ends the loop should closing fail to, so the test cannot hang.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });

        int code = RunApplication(*qApp, {"Etap=O", "ConfigXML=/srv/Biuro Kraków/config.xml"}, "/opt/marlo/marlo-migrator");

        QCOMPARE(code, 1);
        QCOMPARE(caption, QStringLiteral("Konwersja baz danych"));
        QVERIFY(visible);
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Konwersja baz danych Marlo SQL"));
        QCOMPARE(run.Stage, TStage::Restore);
        QCOMPARE(run.ConfigXML, std::string("/srv/Biuro Kraków/config.xml"));
        QCOMPARE(run.SettingsFile, std::string("/opt/marlo/marlo-migrator.settings"));
    }

    void WindowBeforeAnyConfigXml() {
        TempDir folder;
        ProgramRun program({}, folder.Path(), folder.Path());
        QVERIFY(program.Start());
        TfrmMain& window = program.Window();
        QCOMPARE(window.Label5->text(), QStringLiteral("Konwersja baz danych VAREVIZA:"));
        QVERIFY(window.Label5->font().bold());
        QCOMPARE(window.lblPlikKonfiguracyjnyInfo->text(),
                 QStringLiteral("Proszę wskazać plik konfiguracyjny systemu VarevIZA (config.xml znajduje się w folderze "
                                "BIN programu):"));
        QVERIFY(window.lblPlikKonfiguracyjnyInfo->isVisible());
        QVERIFY(!window.lblPlikKonfiguracyjnyOpis->isVisible());
        QCOMPARE(window.lblOdnalezioneBazy->text(), QStringLiteral("Odnalezione konfiguracje i bazy danych:"));
        QCOMPARE(window.btnPrzegladaj->text(), QStringLiteral("Przeglądaj..."));
        QVERIFY(window.btnPrzegladaj->isVisible() && window.btnPrzegladaj->isEnabled());
        QCOMPARE(window.btnDalej->text(), QStringLiteral("Kopiuj bazy"));
        QVERIFY(window.btnDalej->isDefault());
        QVERIFY(window.width() >= 760 && window.height() >= 559);
        QCOMPARE(window.minimumSize(), window.maximumSize());
        // Only the backup-folder panel, with its default folder; no box at all.
        QVERIFY(window.BackupPanel != nullptr);
        QVERIFY(QString::fromStdString(window.BackupPanel->Folder()).contains(QStringLiteral("marlo-migrator-")));
        QVERIFY(test::ConfigurationPanels(window).empty());
        QVERIFY(program.Ui().Messages.empty());
        QVERIFY(!program.HasEnded());
    }

    // ConfigXML naming a missing file starts normally; an unreadable one, or stage 2 without its
    // settings file, shows its error and ends with exit code 1.
    void StartUpInput_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("ends");
        QTest::newRow("config.xml missing") << 0 << QString() << false;
        QTest::newRow("config.xml unreadable") << 1 << QString::fromUtf8(kReadError) << true;
        QTest::newRow("stage 2 without settings file") << 2 << QString::fromUtf8(kNoSettings) << true;
    }
    void StartUpInput() {
        QFETCH(int, kind);
        QFETCH(QString, error);
        QFETCH(bool, ends);
        TempDir folder;
        const std::string config = folder.File("config.xml");
        std::vector<std::string> arguments{"ConfigXML=" + config};
        if (kind == 1) test::WriteBytes(config, "<vuvari7><configuration><servers><server NAME=");
        if (kind == 2) {
            WriteUnreachableConfig(config);
            arguments.push_back("Etap=ODTWARZANIE");
            arguments.push_back("PlikUstawien=" + folder.File("brak.settings"));
        }
        ProgramRun program(arguments, folder.Path(), folder.Path());
        QVERIFY(program.Start());

        const auto errors = program.Texts(TMessageKind::Error);
        QCOMPARE(errors.size(), size_t(error.isEmpty() ? 0 : 1));
        if (!error.isEmpty()) QCOMPARE(QString::fromStdString(errors.front()), error);
        QCOMPARE(program.Ended(), ends ? std::vector<int>{1} : std::vector<int>{});
        if (kind == 0) QVERIFY(program.Window().btnPrzegladaj->isVisible());
        if (kind == 2) QCOMPARE(program.Window().ConfigFileName(), config);  // loaded, and still ended
    }

    void RelativeNamesAreTakenAgainstTheStartFolder() {
        TempDir folder;
        std::filesystem::create_directories(folder.File("BIN"));
        WriteUnreachableConfig(folder.File("BIN/config.xml"));
        ProgramRun program({"ConfigXML=BIN/config.xml", "PlikUstawien= plan.settings "}, folder.File("program/"),
                           folder.Path());
        QVERIFY(program.Start());
        QCOMPARE(program.Window().RunParameters().ConfigXML, folder.File("BIN/config.xml"));
        QCOMPARE(program.Window().RunParameters().SettingsFile, folder.File("plan.settings"));
        QCOMPARE(program.Window().ConfigFileName(), folder.File("BIN/config.xml"));
        QCOMPARE(program.Window().lblPlikKonfiguracyjnyNazwa->text(), QString::fromStdString(folder.File("BIN/config.xml")));
        QVERIFY(!program.Window().btnPrzegladaj->isVisible());
        QCOMPARE(test::ConfigurationPanels(program.Window()).size(), size_t(2));
    }

    // The browse button offers config.xml files from the home folder; a file that cannot be read only
    // shows the message and leaves the window as it was.
    void BrowseButtonLoadsTheChosenFile() {
        TempDir folder;
        WriteUnreachableConfig(folder.File("config.xml"));
        test::WriteBytes(folder.File("zly.xml"), "to nie jest XML");
        ProgramRun program({}, folder.Path(), folder.Path());
        QVERIFY(program.Start());
        TfrmMain& window = program.Window();

        program.Ui().OpenFileAnswer = folder.File("config.xml");
        window.btnPrzegladaj->click();
        QCOMPARE(program.Ui().OpenRequests.size(), size_t(1));
        const TOpenFileRequest& request = program.Ui().OpenRequests.front();
        QCOMPARE(request.FilterDescription, std::string("Konfiguracje Marlo SQL"));
        QCOMPARE(request.FilterPattern, std::string("config.xml"));
        QCOMPARE(request.FileName, std::string("config.xml"));
        QCOMPARE(request.DefaultExtension, std::string("xml"));
        QCOMPARE(QString::fromStdString(request.InitialFolder), QDir::homePath());
        QCOMPARE(test::ConfigurationPanels(window).size(), size_t(2));
        QVERIFY(window.lblPlikKonfiguracyjnyOpis->isVisible() && !window.lblPlikKonfiguracyjnyInfo->isVisible());
        QVERIFY(window.btnPrzegladaj->isVisible());

        program.Ui().OpenFileAnswer = folder.File("zly.xml");
        window.btnPrzegladaj->click();
        QCOMPARE(program.Texts(TMessageKind::Error), std::vector<std::string>{kReadError});
        QVERIFY(!program.HasEnded());
        QCOMPARE(test::ConfigurationPanels(window).size(), size_t(2));
        QCOMPARE(window.ConfigFileName(), folder.File("config.xml"));
    }

    // Showing the window again (restored from minimised) must not rebuild the panels or reset the stage.
    void StartUpWorkRunsOnce() {
        TempDir folder;
        WriteUnreachableConfig(folder.File("config.xml"));
        ProgramRun program({"ConfigXML=" + folder.File("config.xml")}, folder.Path(), folder.Path());
        QVERIFY(program.Start());
        TfrmMain& window = program.Window();
        window.BackupPanel->SetFolder("/srv/kopie/");
        TPanelKatalogTymczasowy* panel = window.BackupPanel;

        window.showMinimized();
        QTest::qWait(50);
        window.showNormal();
        window.hide();
        window.show();
        QTest::qWait(300);

        QCOMPARE(window.BackupPanel, panel);
        QCOMPARE(window.BackupPanel->Folder(), std::string("/srv/kopie/"));
        QCOMPARE(test::ConfigurationPanels(window).size(), size_t(2));
        QVERIFY(window.btnDalej->isEnabled());
        QVERIFY(program.Ui().Messages.empty());
    }

    // An installed program's folder that the user cannot write to is said once, at start-up, with the
    // folder and the PlikUstawien parameter; the program goes on.
    void ReadOnlyProgramFolderIsSaidAtStartUp() {
        TempDir folder;
        const std::string programFolder = folder.File("nie-ma-takiego-folderu/marlo/");
        ProgramRun program({}, programFolder, folder.Path());
        QVERIFY(program.Start());
        const auto infos = program.Texts(TMessageKind::Information);
        QCOMPARE(infos.size(), size_t(1));
        const QString text = QString::fromStdString(infos.front());
        QVERIFY2(text.contains(QString::fromStdString(programFolder)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("PlikUstawien=")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Konwersja.log")), qPrintable(text));
        QVERIFY(!program.HasEnded());
        QVERIFY(program.Window().btnDalej->isEnabled());
    }

    // Enter pressed in an edit, on a check box or on the browse button presses the execute button.
    void EnterPressesTheExecuteButton() {
        TempDir folder;
        WriteUnreachableConfig(folder.File("config.xml"));
        ProgramRun program({}, folder.Path(), folder.Path());
        QVERIFY(program.Start());
        TfrmMain& window = program.Window();
        QVERIFY(window.LoadConfigFile(folder.File("config.xml")));
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QWidget* targets[] = {window.BackupPanel->FolderEdit(), test::ConfigurationPanels(window).front()->Header()->CheckBox(),
                              window.btnPrzegladaj};
        size_t expected = 0;
        for (QWidget* target : targets) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            ++expected;
            // Nothing is selected (the configurations could not be listed): the execute button's check.
            QCOMPARE(program.Ui().Messages.size(), expected);
            QCOMPARE(QString::fromStdString(program.Ui().Messages.back().Text), QStringLiteral("Nie wybrano żadnych konfiguracji."));
        }
    }

    // Tab goes through the window the way it reads: the backup folder, then each configuration from
    // its check box to its target folder, then the execute button.
    void TabOrderFollowsTheScreen() {
        TempDir folder;
        WriteUnreachableConfig(folder.File("config.xml"));
        WriteStage2Plan(folder, folder.File("plan.settings"));
        ProgramRun program({"ConfigXML=" + folder.File("config.xml"), "Etap=O", "PlikUstawien=" + folder.File("plan.settings")},
                           folder.Path(), folder.Path());
        QVERIFY(program.Start());
        TfrmMain& window = program.Window();
        QCOMPARE(window.btnDalej->text(), QStringLiteral("Odtwórz bazy"));
        QVERIFY(program.Ui().Messages.empty());

        std::vector<QWidget*> expected{window.BackupPanel->FolderEdit(), window.BackupPanel->BrowseButton()};
        for (TPanelKonfiguracja* panel : test::ConfigurationPanels(window)) {
            QVERIFY(panel->Selected());
            QTRY_VERIFY(panel->Target()->BrowseButton()->isEnabled());  // localhost
            expected.insert(expected.end(), {panel->Header()->CheckBox(), panel->Target()->ServerEdit(),
                                             static_cast<QWidget*>(panel->Target()->PortBox()), panel->Target()->PathEdit(),
                                             panel->Target()->BrowseButton()});
        }
        expected.push_back(window.btnDalej);

        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        expected.front()->setFocus();
        std::vector<QWidget*> visited{QApplication::focusWidget()};
        while (visited.size() < expected.size() + 2 && visited.back() != window.btnDalej) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // A spin box takes the focus in its line edit.
            if (focus && focus->parentWidget() == panelOf(focus)) focus = focus->parentWidget();
            visited.push_back(focus);
        }
        QCOMPARE(visited, expected);
        // And on screen each comes after the one before: below it, or on its row to its right.
        for (size_t i = 1; i < visited.size(); ++i) {
            const QRect before(visited[i - 1]->mapTo(&window, QPoint()), visited[i - 1]->size());
            const QRect now(visited[i]->mapTo(&window, QPoint()), visited[i]->size());
            const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
            QVERIFY2(sameRow ? now.left() > before.left() : now.top() > before.top(), qPrintable(visited[i]->objectName()));
        }
    }

    void HelpListsTheParameters() {
        QProcess process;
        process.start(QStringLiteral(MARLO_PROGRAM_FILE), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        for (const char* name : {"UruchomionoZInstalatora=", "Etap=", "TylkoJednaOperacja=", "PlikUstawien=", "ConfigXML="}) {
            const QString start = QStringLiteral("  ") + QString::fromUtf8(name);
            const auto lines = out.split(QLatin1Char('\n'));
            QVERIFY2(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); }) == 1,
                     name);
        }
    }

private:
    // The spin box whose line edit holds the focus, or null.
    static QWidget* panelOf(QWidget* focus) {
        QWidget* parent = focus->parentWidget();
        return parent != nullptr && parent->inherits("QAbstractSpinBox") ? parent : nullptr;
    }
};

}  // namespace marlo

QTEST_MAIN(marlo::MainWindowTest)
#include "main_window_test.moc"
