/*
 * Qt tests for the login dialog and for the Qt implementation of the UI services. Each modal
 * dialog is driven from a timer, because the call that shows it does not return until the dialog
 * closes. A test arms WhenModal before that call; the callback records what the dialog shows and
 * then answers it. The test then checks both the recorded texts and the returned result.
 */
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "app/login_dialog.h"
#include "app/qt_ui_services.h"

namespace marlo {

namespace {

// Runs `act` on the modal dialog as soon as it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
    // The timer is parented to qApp so it outlives this function; it deletes itself once it has
    // found a modal widget.
    auto* timer = new QTimer(qApp);
    // act is captured by value because WhenModal returns long before the dialog appears.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // The timer is stopped before act runs, so a nested event loop inside act cannot fire
            // it again.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    // Polls for the modal widget every 10 ms.
    timer->start(10);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void LoginDialogTexts() {
        TfrmLogin dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Konwersja baz danych"));
        QCOMPARE(dialog.findChild<QLabel*>("lblInfo")->text(),
                 QStringLiteral("Aby system MARLO działał poprawnie, program administracyjny musi teraz odpowiednio "
                                "skonfigurować serwer baz danych."));
        QCOMPARE(dialog.findChild<QLabel*>("Label3")->text(),
                 QStringLiteral("Podaj parametry dostępu do serwera baz danych w konfiguracji"));
        QCOMPARE(dialog.findChild<QLabel*>("Label2")->text(), QStringLiteral("Użytkownik:"));
        QCOMPARE(dialog.findChild<QLabel*>("Label5")->text(), QStringLiteral("Hasło:"));
        QCOMPARE(dialog.btnAnuluj->text(), QStringLiteral("Anuluj"));
        QCOMPARE(dialog.btnOk->text(), QStringLiteral("&Ok"));
        QCOMPARE(dialog.edtHaslo->echoMode(), QLineEdit::Password);
        QVERIFY(dialog.lblKonfiguracja->font().bold());
        QVERIFY(dialog.width() >= 388 && dialog.height() >= 246);
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    }

    // how chooses the way the dialog is left: 0 the Anuluj button, 1 Escape, 2 close(), 3 Ok; only
    // Ok confirms.
    void LoginDialogAnswers_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Anuluj") << 0 << false;
        QTest::newRow("Escape") << 1 << false;
        QTest::newRow("close button") << 2 << false;
        QTest::newRow("Ok") << 3 << true;
    }
    void LoginDialogAnswers() {
        QFETCH(int, how);
        QFETCH(bool, confirmed);
        QString shownName;
        QString shownUser;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmLogin*>(modal);
            QVERIFY(dialog != nullptr);
            // These are read before the fields are edited, so they show what ShowLoginDialog
            // filled in.
            shownName = dialog->lblKonfiguracja->text();
            shownUser = dialog->edtUzytkownik->text();
            dialog->edtUzytkownik->setText(QStringLiteral("admin"));
            dialog->edtHaslo->setText(QStringLiteral("tajne"));
            switch (how) {
                case 0: dialog->btnAnuluj->click(); break;
                case 1: QTest::keyClick(dialog, Qt::Key_Escape); break;
                case 2: dialog->close(); break;
                default: dialog->btnOk->click();
            }
        });
        // user is preset so the test can check that the dialog shows it and that cancelling leaves
        // it, and the empty password, unchanged.
        std::string user = "sysdba";
        std::string password;
        const bool result = ShowLoginDialog("Biuro Kraków", user, password);
        QCOMPARE(result, confirmed);
        QCOMPARE(shownName, QStringLiteral("Biuro Kraków"));
        QCOMPARE(shownUser, QStringLiteral("sysdba"));
        QCOMPARE(user, std::string(confirmed ? "admin" : "sysdba"));
        QCOMPARE(password, std::string(confirmed ? "tajne" : ""));
    }

    void MessageBoxes() {
        TQtUiServices ui;
        QString title, text;
        QStringList buttons;
        // press is copied because the callback runs after answer returns, while title, text and
        // buttons live in this test's scope.
        auto answer = [&](const QString& press) {
            WhenModal([&, press](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box != nullptr);
                title = box->windowTitle();
                text = box->text();
                buttons.clear();
                // All button texts are collected before any click, since clicking closes the box.
                for (QAbstractButton* button : box->buttons()) buttons << button->text();
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == press) button->click();
            });
        };
        answer(QStringLiteral("OK"));
        QVERIFY(ui.ShowMessage(TMessageKind::Error, "Błąd", "Pierwsza linia.\r\nDruga linia.", TMessageButtons::Ok) ==
                TMessageAnswer::Ok);
        QCOMPARE(title, QStringLiteral("Błąd"));
        // Expects the "\r\n" in the message to reach the box as "\n".
        QCOMPARE(text, QStringLiteral("Pierwsza linia.\nDruga linia."));
        QCOMPARE(buttons, QStringList{QStringLiteral("OK")});

        answer(QStringLiteral("Tak"));
        QVERIFY(Confirm(ui, "Czy wszystkie powyższe wymagania zostały spełnione?"));
        QCOMPARE(title, QStringLiteral("Potwierdzenie"));
        // The texts are sorted so the check does not depend on the order of the Tak and Nie
        // buttons.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Nie"), QStringLiteral("Tak")}));
        answer(QStringLiteral("Nie"));
        QVERIFY(!Confirm(ui, "Pytanie?"));
    }

    void FolderChooserCancelKeepsTheFolder() {
        TQtUiServices ui;
        QString title;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog != nullptr);
            title = dialog->windowTitle();
            dialog->reject();
        });
        std::string folder = "/nie/ma/takiego";
        // Cancelling must leave the folder as it was, even one that does not exist.
        QVERIFY(!ui.BrowseForFolder("Proszę wskazać folder kopii baz danych", folder));
        QCOMPARE(folder, std::string("/nie/ma/takiego"));
        QCOMPARE(title, QStringLiteral("Proszę wskazać folder kopii baz danych"));

        // Accepting without picking a folder is expected to return the starting folder unchanged.
        WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
        folder = "/var/tmp";
        QVERIFY(ui.BrowseForFolder("Tytuł", folder));
        QCOMPARE(folder, std::string("/var/tmp"));
    }
};

}  // namespace marlo

// QTEST_MAIN creates the QApplication that qApp in WhenModal refers to.
QTEST_MAIN(marlo::DialogsTest)
#include "dialogs_test.moc"
