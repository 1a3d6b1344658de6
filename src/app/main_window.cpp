#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QShowEvent>

#include <utility>

namespace marlo {

TfrmMain::TfrmMain(std::vector<std::string> arguments, std::string programFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      arguments_(std::move(arguments)),
      programFile_(std::move(programFile)) {
    setWindowTitle(QStringLiteral("Konwersja baz danych"));
    QFont font(QStringLiteral("Tahoma"));
    setFont(font);
    setFixedSize(760, 559);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
}

void TfrmMain::FormShow() { run_ = ReadRunParameters(arguments_, programFile_); }

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Closing the window ends the run unfinished, in either stage.
    event->accept();
    QCoreApplication::exit(1);
}

}  // namespace marlo
