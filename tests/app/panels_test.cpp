/*
 * Exercises the panels one by one, without the main window: the backup-folder panel, the server
 * panel with its port box, browse button and background name lookup, and the configuration panel
 * that pairs a source and a target server panel under a ticked header. Each test hands the panels
 * a RecordingUiServices. Its preset answers reply to folder dialogs, and its Messages and
 * FolderRequests lists record what the panel asked, so the checks read what a user would have
 * seen. Focus-out events are sent directly to trigger the handling that runs when a user leaves an
 * edit. The last tests go through the free functions that find panels under a parent widget and
 * that save and restore their settings through a file.
 */
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/aligned_spin_edit.h"
#include "app/panel_katalog_tymczasowy.h"
#include "app/panel_konfiguracja.h"
#include "app/panel_list.h"
#include "app/panel_nazwa_konfiguracji.h"
#include "app/panel_serwer.h"
#include "app_test_support.h"

namespace marlo {

using test::RecordingUiServices;

namespace {

// The platform's preferred path separator as a one-character string. It is '/' on POSIX, so the
// backup row for D:\Kopie expects a '/' appended there.
const QString kSep(QChar(static_cast<char>(std::filesystem::path::preferred_separator)));

// Error text expected when an unavailable configuration gets ticked; its two lines are joined with
// CRLF, exactly as the box text is compared.
const char kNotAvailable[] =
    "Nie udało się połączyć z bazą globalną Marlo SQL w konfiguracji, nie można odczytać listy firm.\r\n"
    "Migracja tej konfiguracji nie jest możliwa.";

// Sends a focus-out with Tab as the reason straight to the widget, so its leave-the-edit handling
// runs with no shown window and no real focus change. sendEvent delivers it before returning.
void LeaveEdit(QWidget* edit) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &event);
}

QString OwnAddress() {
    for (const std::string& address : MachineIPv4Addresses())
        if (address.rfind("127.", 0) != 0) return QString::fromStdString(address);
    return QStringLiteral("127.0.0.1");
}

// Flips the case of every character, e.g. "Host-1" becomes "hOST-1". Characters without case stay
// as they are, because toUpper leaves them unchanged.
QString SwapCase(const QString& text) {
    QString result;
    for (QChar c : text) result += c.isUpper() ? c.toLower() : c.toUpper();
    return result;
}

}  // namespace

// Qt Test runs each private slot as one test function; a slot ending in _data supplies the rows
// that QFETCH reads in the slot of the same name without the suffix.
class PanelsTest : public QObject {
    Q_OBJECT

private slots:
    void BackupPanelDefaultFolders() {
        RecordingUiServices ui;
        TPanelKatalogTymczasowy first(ui);
        TPanelKatalogTymczasowy second(ui);
        // Two panels made in a row must each get their own default folder under /var/tmp, named
        // with an uppercase UUID and ending in '/', and the two folders must differ.
        const QRegularExpression form(QStringLiteral("^/var/tmp/marlo-migrator-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                     "[0-9A-F]{4}-[0-9A-F]{12}/$"));
        // QVERIFY2 prints the edit's actual text when the pattern does not match.
        QVERIFY2(form.match(first.FolderEdit()->text()).hasMatch(), qPrintable(first.FolderEdit()->text()));
        QVERIFY(form.match(second.FolderEdit()->text()).hasMatch());
        QVERIFY(first.Folder() != second.Folder());
    }

    // Rows give which edit is left, what was typed, and what the edit must show after focus-out. A
    // separator is appended only to text that lacks one and is neither empty nor blank. The backup
    // edit appends the platform separator. The server path edit keeps the style of the text:
    // C:\Bazy gains a backslash, while the mixed C:\Dane/bazy gains '/'.
    void LeavingAnEdit_data() {
        QTest::addColumn<bool>("backupFolder");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::newRow("backup D:\\Kopie") << true << "D:\\Kopie" << "D:\\Kopie" + kSep;
        QTest::newRow("backup /srv/kopie") << true << "/srv/kopie" << "/srv/kopie/";
        QTest::newRow("backup with separator") << true << "/srv/kopie/" << "/srv/kopie/";
        QTest::newRow("backup blanks only") << true << "   " << "   ";
        QTest::newRow("backup empty") << true << "" << "";
        QTest::newRow("path /srv/firebird") << false << "/srv/firebird" << "/srv/firebird/";
        QTest::newRow("path C:\\Bazy") << false << "C:\\Bazy" << "C:\\Bazy\\";
        QTest::newRow("path mixed") << false << "C:\\Dane/bazy" << "C:\\Dane/bazy/";
        QTest::newRow("path blanks only") << false << "  " << "  ";
    }
    void LeavingAnEdit() {
        QFETCH(bool, backupFolder);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        RecordingUiServices ui;
        TPanelKatalogTymczasowy backup(ui);
        TPanelSerwer server(ui);
        server.SetKind(1);
        // The path edit belongs to a server panel set to kind 1, as every server panel in these
        // tests is before use.
        QLineEdit* edit = backupFolder ? backup.FolderEdit() : server.PathEdit();
        edit->setText(typed);
        LeaveEdit(edit);
        QCOMPARE(edit->text(), left);
    }

    // When FolderAnswer is unset, the recording services treat the folder dialog as cancelled.
    // Every click is still recorded in FolderRequests with the dialog's title and start folder, so
    // two clicks give two requests.
    void BrowseButtons() {
        RecordingUiServices ui;
        TPanelKatalogTymczasowy backup(ui);
        backup.SetFolder("/srv/kopie");
        backup.BrowseButton()->click();  // cancelled: nothing changes
        QCOMPARE(backup.Folder(), std::string("/srv/kopie"));
        ui.FolderAnswer = "/var/kopie";
        backup.BrowseButton()->click();
        // A folder picked in the dialog gets the trailing separator, just as on leaving the edit.
        QCOMPARE(backup.Folder(), std::string("/var/kopie/"));
        QCOMPARE(ui.FolderRequests.size(), size_t(2));
        QCOMPARE(ui.FolderRequests[0].Title, std::string("Proszę wskazać folder kopii baz danych"));
        QCOMPARE(ui.FolderRequests[0].Folder, std::string("/srv/kopie"));

        // The server's browse button is enabled only for a local server, hence
        // SetServer("localhost") before clicking. The dialog starts at the path as it was set.
        TPanelSerwer server(ui);
        server.SetKind(1);
        server.SetServer("localhost");
        server.SetPath("/srv/fb");
        ui.FolderAnswer = "/srv/firebird";
        server.BrowseButton()->click();
        QCOMPARE(server.GetPath(), std::string("/srv/firebird/"));
        QCOMPARE(ui.FolderRequests.back().Title, std::string("Proszę wskazać folder baz danych"));
        QCOMPARE(ui.FolderRequests.back().Folder, std::string("/srv/fb"));

        // Read-only disables both the edit and the browse button, and clearing it enables both
        // again.
        backup.SetReadOnly(true);
        QVERIFY(!backup.FolderEdit()->isEnabled());
        QVERIFY(!backup.BrowseButton()->isEnabled());
        backup.SetReadOnly(false);
        QVERIFY(backup.FolderEdit()->isEnabled() && backup.BrowseButton()->isEnabled());
    }

    // Columns are the value given to SetPort, text optionally typed over it, the port the panel
    // reports, and what the box shows once left; a null typed QString means nothing is typed. From
    // code, non-numeric or empty text falls back to 3050, while numbers are clamped to 1..65535:
    // 70000 gives 65535 and 0 gives 1. A box emptied by typing reports the minimum, 1.
    void Ports_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("shownAfterLeaving");
        // SetPort from code
        QTest::newRow("set abc") << "abc" << QString() << "3050" << "3050";
        QTest::newRow("set empty") << "" << QString() << "3050" << "3050";
        QTest::newRow("set 3051") << "3051" << QString() << "3051" << "3051";
        QTest::newRow("set 70000") << "70000" << QString() << "65535" << "65535";
        QTest::newRow("set 0") << "0" << QString() << "1" << "1";
        // typed by the user
        QTest::newRow("typed empty") << "3050" << "" << "1" << "1";
        QTest::newRow("typed 70000") << "3050" << "70000" << "65535" << "65535";
        QTest::newRow("typed 8080") << "3050" << "8080" << "8080" << "8080";
    }
    void Ports() {
        QFETCH(QString, set);
        QFETCH(QString, typed);
        QFETCH(QString, port);
        QFETCH(QString, shownAfterLeaving);
        RecordingUiServices ui;
        TPanelSerwer server(ui);
        server.SetKind(1);
        // The default port, before any SetPort.
        QCOMPARE(server.GetPort(), std::string("3050"));
        server.SetPort(set.toStdString());
        // The port box's inner QLineEdit, which receives the keystrokes.
        auto* edit = server.PortBox()->findChild<QLineEdit*>();
        // The check is isNull, not isEmpty, so the "typed empty" row still clears the box.
        if (!typed.isNull()) {
            // Select-all then Delete empties the box first, so the typed text replaces the set
            // value instead of joining it.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, typed);
            QCOMPARE(edit->text(), typed);
        }
        // The port is read before leaving the box, so typed text takes effect at once, already
        // clamped.
        QCOMPARE(QString::fromStdString(server.GetPort()), port);
        // Focus-out goes to the box itself, not to its inner edit.
        LeaveEdit(server.PortBox());
        QCOMPARE(edit->text(), shownAfterLeaving);
        // The box must stay right-aligned whatever value it holds.
        QCOMPARE(server.PortBox()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }

    void LocalServers_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("browse");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("host name in another case") << SwapCase(QString::fromStdString(MachineHostName())) << true;
        QTest::newRow("own address") << OwnAddress() << true;
        QTest::newRow("another machine") << "192.0.2.44" << false;
        QTest::newRow("empty") << "" << false;
    }
    void LocalServers() {
        QFETCH(QString, server);
        QFETCH(bool, browse);
        RecordingUiServices ui;
        TPanelSerwer panel(ui);
        panel.SetKind(1);
        panel.SetReadOnly(false);
        panel.SetServer(server.toStdString());
        // The browse button and IsLocal must agree on every row, and read-only disables the button
        // even for a local server.
        QCOMPARE(panel.BrowseButton()->isEnabled(), browse);
        QCOMPARE(panel.IsLocal(), browse);
        panel.SetReadOnly(true);
        QVERIFY(!panel.BrowseButton()->isEnabled());
    }

    // A name the name service is slow to answer: typing it never waits for the answer, the window
    // keeps processing events, and the answer for the text still in the edit is applied when it comes.
    void TypingAnUnresolvedNameKeepsTheWindowResponsive() {
        using namespace std::chrono_literals;
        RecordingUiServices ui;
        // Captures nothing: a lookup thread may outlive the test's locals.
        auto slowResolver = [](const std::string& name) {
            // 800 ms per lookup is longer than the 700 ms typing limit below, so any wait for an
            // answer fails the test.
            std::this_thread::sleep_for(800ms);
            return name == "SERWER-LOKALNY" ? std::vector<std::string>{"10.0.0.5"} : std::vector<std::string>{};
        };
        // TLocalNames receives the machine's addresses and the resolver, so the test decides what
        // counts as local without touching the network.
        auto panel = std::make_unique<TPanelSerwer>(ui, TLocalNames({"10.0.0.5", "127.0.0.1"}, slowResolver));
        panel->SetKind(1);
        panel->SetReadOnly(false);

        QElapsedTimer typing;
        typing.start();
        QTest::keyClicks(panel->ServerEdit(), QStringLiteral("serwer-lokalny"));
        // Fourteen keystrokes within 700 ms shows that none of them blocked for an 800 ms lookup.
        QVERIFY2(typing.elapsed() < 700, "typing waited for the name service");
        QVERIFY(panel->LookupPending());
        // While an answer is pending, the browse button stays disabled.
        QVERIFY(!panel->BrowseButton()->isEnabled());

        bool turned = false;
        // A zero-delay timer fires only if the event loop turns. qWait(50) spins the loop, so
        // turned proves events kept being processed during the lookup.
        QTimer::singleShot(0, [&turned] { turned = true; });
        QTest::qWait(50);
        QVERIFY(turned);
        // 50 ms is well short of 800 ms, so the lookup must still be running.
        QVERIFY(panel->LookupPending());

        // Polls until the answer for the text still in the edit arrives and enables the button. 10
        // s leaves room for several 800 ms lookups started while typing.
        QTRY_VERIFY_WITH_TIMEOUT(panel->BrowseButton()->isEnabled(), 10000);
        QVERIFY(!panel->LookupPending());
        QVERIFY(panel->IsLocal());  // remembered: answers at once now

        // A name that does not resolve leaves the button disabled, and the lookup is not repeated.
        panel->SetServer("nieznany");
        // A name not yet known disables the button at once, before its lookup finishes.
        QVERIFY(!panel->BrowseButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->LookupPending(), 10000);
        // Waits 100 ms more to confirm that no second lookup starts for the same unresolved name.
        QTest::qWait(100);
        QVERIFY(!panel->LookupPending());
        QVERIFY(!panel->BrowseButton()->isEnabled());

        // The panel may go while its lookup still runs.
        panel->SetServer("inny");
        QVERIFY(panel->LookupPending());
        // The panel is destroyed while its lookup thread sleeps. The resolver captures nothing, so
        // the thread reads no freed local.
        panel.reset();
        // 1000 ms outlasts the 800 ms lookup, so the thread finishes after the panel is gone, and
        // qWait(50) lets any result posted to the event loop be handled. The test passes if
        // nothing crashes.
        std::this_thread::sleep_for(1000ms);
        QTest::qWait(50);
    }

    // In the filled configuration panel, the header checkbox follows read-only, the source edits
    // stay disabled, and the target edits are editable. The target's browse button is enabled only
    // while its server is local.
    void Enabling() {
        test::TestDataModule data({{"Biuro", "stary", "3050", "/srv/bazy"}});
        RecordingUiServices ui;
        TPanelKonfiguracja panel(data.Module(), ui);
        // Fills the panel from configuration record 0 and gives it index 0.
        FillConfigurationPanel(panel, data.Module().GetConfiguration(0), 0);
        panel.TargetPanel().SetServer("localhost");

        // Expected enabled states, one per widget group; the source's browse button is checked
        // separately and must always be disabled.
        struct Expect {
            bool header, sourceEdits, targetEdits, targetBrowse;
        };
        auto check = [&](const Expect& e) {
            QCOMPARE(panel.Header()->CheckBox()->isEnabled(), e.header);
            for (TPanelSerwer* side : {panel.Source(), panel.Target()}) {
                // Picks the source or the target expectation depending on which side the loop is
                // on.
                const bool edits = side == panel.Source() ? e.sourceEdits : e.targetEdits;
                QCOMPARE(side->ServerEdit()->isEnabled(), edits);
                QCOMPARE(side->PortBox()->isEnabled(), edits);
                QCOMPARE(side->PathEdit()->isEnabled(), edits);
            }
            QVERIFY(!panel.Source()->BrowseButton()->isEnabled());
            QCOMPARE(panel.Target()->BrowseButton()->isEnabled(), e.targetBrowse);
        };
        check({true, false, true, true});
        QVERIFY(panel.TargetPanel().IsTarget());
        QVERIFY(!panel.SourcePanel().IsTarget());
        QCOMPARE(panel.Source()->KindLabel()->text(), QStringLiteral("Bazy źródłowe"));
        QCOMPARE(panel.Target()->KindLabel()->text(), QStringLiteral("Bazy docelowe"));
        panel.SetReadOnly(true);
        check({false, false, false, false});
        panel.SetReadOnly(false);
        check({true, false, true, true});
        panel.TargetPanel().SetServer("192.0.2.44");
        check({true, false, true, false});
        panel.Source()->SetServer("localhost");  // the source side never opens
        check({true, false, true, false});
    }

    // The panel sits in a shown layout so its geometry is real, and processEvents lets the layout
    // settle after each change. Expanded, the panel ends 8 pixels below the target panel.
    // Collapsed, it ends 8 pixels below the header, whose height is the checkbox height plus 16.
    void HeightsCollapsedAndExpanded() {
        test::TestDataModule data({{"Biuro", "stary", "3050", "/srv/bazy"}});
        RecordingUiServices ui;
        QWidget list;
        auto* layout = new QVBoxLayout(&list);
        auto* panel = new TPanelKonfiguracja(data.Module(), ui, &list);
        layout->addWidget(panel);
        layout->addStretch(1);
        list.resize(700, 600);
        list.show();
        FillConfigurationPanel(*panel, data.Module().GetConfiguration(0), 0);
        QCoreApplication::processEvents();
        QVERIFY(panel->Source()->isVisible() && panel->Target()->isVisible());
        QCOMPARE(panel->height(), panel->Target()->geometry().bottom() + 1 + 8);

        panel->SetSelected(false);
        QCoreApplication::processEvents();
        QVERIFY(panel->Source()->isHidden() && panel->Target()->isHidden());
        QCOMPARE(panel->height(), panel->Header()->geometry().bottom() + 1 + 8);
        QCOMPARE(panel->Header()->height(), panel->Header()->CheckBox()->height() + 16);

        // A user's click re-expands the panel to the same height and raises no message box.
        panel->Header()->CheckBox()->click();  // the user ticks it again
        QCoreApplication::processEvents();
        QCOMPARE(panel->height(), panel->Target()->geometry().bottom() + 1 + 8);
        QVERIFY(ui.Messages.empty());
    }

    void TickingAnUnavailableConfiguration() {
        test::TestDataModule data({{"Biuro", "a", "3050", "/a"}, {"Magazyn", "b", "3050", "/b"}});
        // Configuration 1 reports itself unavailable, so ticking it must be refused.
        data.SetAvailable(1, false);
        RecordingUiServices ui;
        TPanelKonfiguracja panel(data.Module(), ui);
        FillConfigurationPanel(panel, data.Module().GetConfiguration(0), 0);
        QVERIFY(panel.Selected());

        // Filled with the unavailable configuration while ticked: the reaction runs although the
        // state does not change, and it reads the new tag.
        TConfigurationInfo record = data.Module().GetConfiguration(1);
        // Selected is set in the record, so the panel is filled ticked while it is already ticked
        // from configuration 0.
        record.Selected = true;
        FillConfigurationPanel(panel, record, 1);
        // Exactly one error box, with the fixed title and text, after which the panel is unticked
        // and collapsed.
        QCOMPARE(ui.Messages.size(), size_t(1));
        QCOMPARE(ui.Messages[0].Title, std::string("Błąd"));
        QCOMPARE(ui.Messages[0].Text, std::string(kNotAvailable));
        QVERIFY(ui.Messages[0].Kind == TMessageKind::Error);
        QVERIFY(!panel.Selected());
        QVERIFY(panel.Source()->isHidden() && panel.Target()->isHidden());

        // Each attempt by the user shows the box again and leaves the panel unticked, while the
        // name and target server still show configuration 1's data.
        panel.Header()->CheckBox()->click();  // the user tries
        QCOMPARE(ui.Messages.size(), size_t(2));
        QVERIFY(!panel.Selected());
        QVERIFY(panel.Source()->isHidden() && panel.Target()->isHidden());
        QCOMPARE(panel.ConfigurationName(), std::string("Magazyn"));
        QCOMPARE(panel.TargetPanel().GetServer(), std::string("b"));
    }

    // FindBackupPanel returns null when no backup panel is a child. FindConfigurationPanel finds a
    // panel by the index given to FillConfigurationPanel, in either lookup order, and returns null
    // for an index that was never used.
    void FindingPanels() {
        test::TestDataModule data({{"A", "a", "3050", "/a"}, {"B & C", "b", "3051", "/b"}});
        RecordingUiServices ui;
        QWidget list;
        QCOMPARE(FindBackupPanel(list), static_cast<TPanelKatalogTymczasowy*>(nullptr));
        auto* backup = new TPanelKatalogTymczasowy(ui, &list);
        std::vector<TPanelKonfiguracja*> panels;
        for (int i = 0; i < 2; ++i) {
            panels.push_back(new TPanelKonfiguracja(data.Module(), ui, &list));
            FillConfigurationPanel(*panels.back(), data.Module().GetConfiguration(i), i);
        }
        QCOMPARE(FindBackupPanel(list), backup);
        QCOMPARE(FindConfigurationPanel(list, 1), panels[1]);
        QCOMPARE(FindConfigurationPanel(list, 0), panels[0]);
        QCOMPARE(FindConfigurationPanel(list, 2), static_cast<TPanelKonfiguracja*>(nullptr));
        QCOMPARE(panels[1]->ConfigurationName(), std::string("B & C"));
        // The ampersand is doubled in the checkbox text so Qt shows it literally instead of
        // turning it into a mnemonic.
        QCOMPARE(panels[1]->Header()->CheckBox()->text(), QStringLiteral("B && C"));
        QCOMPARE(panels[1]->SourcePanel().GetPort(), std::string("3051"));
        QCOMPARE(panels[1]->TargetPanel().GetPath(), std::string("/b4/"));
    }

    // Stage 1 writes the panels' choices to a file; stage 2 reads them into fresh panels built
    // from the defaults.
    void SettingsThroughThePanels() {
        test::TempDir dir;
        test::TestDataModule data({{"Biuro Kraków", "a", "3050", "/a"}, {"B", "b", "3050", "/b"}});
        // Configuration 0 gets one company entry, with flags 3.
        data.SetCompanies(0, {{"ABC=3", 3}});
        RecordingUiServices ui;
        QWidget list;
        auto* backup = new TPanelKatalogTymczasowy(ui, &list);
        backup->SetFolder(dir.File("kopie"));
        std::vector<TPanelKonfiguracja*> panels;
        for (int i = 0; i < 2; ++i) {
            panels.push_back(new TPanelKonfiguracja(data.Module(), ui, &list));
            FillConfigurationPanel(*panels.back(), data.Module().GetConfiguration(i), i);
        }
        panels[0]->TargetPanel().SetServer("nowy");
        panels[0]->TargetPanel().SetPort("3051");
        panels[1]->SetSelected(false);

        const std::string file = dir.File("plan.settings");
        // Reading a file that does not exist yet fails with a single error box.
        QVERIFY(!ReadSettings(list, data.Module(), file, ui));
        QCOMPARE(ui.Messages.size(), size_t(1));
        QCOMPARE(ui.Messages[0].Title, std::string("Błąd"));
        QCOMPARE(ui.Messages[0].Text, std::string("Plik z ustawieniami odtwarzania baz danych nie istnieje."));

        WriteSettings(list, data.Module(), file);
        // Backup files laid out the way stage 2 reads them: one folder per configuration, its name
        // in upper case with the space and the non-ASCII letter replaced by '_', so "Biuro Kraków"
        // becomes BIURO_KRAK_W.
        test::Touch(dir.File("kopie/BIURO_KRAK_W/Marlo3000.fbk"));
        test::Touch(dir.File("kopie/BIURO_KRAK_W/F00003.fbk"));
        test::Touch(dir.File("kopie/B/Marlo3000.fbk"));

        // Stage 2 in a new run: fresh panels with the defaults of config.xml.
        test::TestDataModule fresh({{"Biuro Kraków", "a", "3050", "/a"}, {"B", "b", "3050", "/b"}});
        QWidget list2;
        auto* backup2 = new TPanelKatalogTymczasowy(ui, &list2);
        std::vector<TPanelKonfiguracja*> panels2;
        for (int i = 0; i < 2; ++i) {
            panels2.push_back(new TPanelKonfiguracja(fresh.Module(), ui, &list2));
            FillConfigurationPanel(*panels2.back(), fresh.Module().GetConfiguration(i), i);
        }
        // ReadSettings restores the backup folder into both the panel and the data module, and
        // restores the target server, the port and the unticked state.
        QVERIFY(ReadSettings(list2, fresh.Module(), file, ui));
        QCOMPARE(backup2->Folder(), dir.File("kopie/"));
        QCOMPARE(fresh.Module().BackupFolder(), dir.File("kopie/"));
        QVERIFY(panels2[0]->Selected());
        QCOMPARE(panels2[0]->TargetPanel().GetServer(), std::string("nowy"));
        QCOMPARE(panels2[0]->TargetPanel().GetPort(), std::string("3051"));
        QVERIFY(!panels2[1]->Selected());
        const TConfigurationInfo biuro = fresh.Module().GetConfiguration(0);
        // Configuration 0 ends up with one company, and its flags read back as 1 where the record
        // before writing had 3.
        QCOMPARE(biuro.Companies->size(), size_t(1));
        QCOMPARE((*biuro.Companies)[0].Flags, 1);
        // Still only the earlier error, so reading raised no new box.
        QCOMPARE(ui.Messages.size(), size_t(1));
    }
};

}  // namespace marlo

// QTEST_MAIN creates the QApplication and runs every private slot in declaration order.
QTEST_MAIN(marlo::PanelsTest)
#include "panels_test.moc"
