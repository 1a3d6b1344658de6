#include <QApplication>
#include <QTimer>
#include <QtTest>

#include "app/application.h"
#include "app/main_window.h"

namespace marlo {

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
};

}  // namespace marlo

QTEST_MAIN(marlo::MainWindowTest)
#include "main_window_test.moc"
