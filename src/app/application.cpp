#include "app/application.h"

#include <QApplication>

#include "app/main_window.h"

namespace marlo {

int RunApplication(QApplication& application, const std::vector<std::string>& arguments, const std::string& programFile) {
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // The program ends only through the main window's close (exit code 1) or an explicit end with a
    // code; the last window closing must not end the loop with 0 on its own.
    QApplication::setQuitOnLastWindowClosed(false);

    TfrmMain mainWindow(arguments, programFile);
    mainWindow.show();
    return application.exec();
}

}  // namespace marlo
