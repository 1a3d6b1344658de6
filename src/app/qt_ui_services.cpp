/*
 * Provides the program's dialogs through Qt Widgets: message boxes with OK or Tak/Nie buttons, an
 * open-file dialog, a folder chooser and the login dialog, each modal over the owner widget held
 * in owner_. Each method turns its std::string arguments into QString, runs the dialog with
 * exec(), and reports the user's choice as an answer enum or a bool. A chosen path is written back
 * with native separators, and only when the dialog was accepted. The member BrowseForFolder
 * forwards to the free function of the same name, which callers with only a widget can use
 * directly.
 */
#include "app/qt_ui_services.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "app/login_dialog.h"

namespace marlo {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString ToQt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TMessageAnswer TQtUiServices::ShowMessage(TMessageKind kind, const std::string& title, const std::string& text,
                                          TMessageButtons buttons) {
    // Any kind other than Error or Confirmation shows the information icon.
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == TMessageKind::Error) icon = QMessageBox::Critical;
    if (kind == TMessageKind::Confirmation) icon = QMessageBox::Question;

    // The texts carry CR LF; a bare line feed is what the label breaks lines on.
    QMessageBox box(icon, ToQt(title), ToQt(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                    QMessageBox::NoButton, owner_);
    box.setTextFormat(Qt::PlainText);
    // Both stay null for buttons that are not added, so the comparisons after exec() cannot match
    // a missing button.
    QAbstractButton* ok = nullptr;
    QAbstractButton* yes = nullptr;
    if (buttons == TMessageButtons::Ok) {
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        // With OK as the escape button, Escape answers Ok.
        box.setEscapeButton(ok);
    } else {
        yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
        // No is both the default and the escape button, so Enter or Escape without a click on Tak
        // answers No.
        box.setDefaultButton(no);
        box.setEscapeButton(no);
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    // Closed is returned when exec() ended without any button being clicked.
    if (clicked == nullptr) return TMessageAnswer::Closed;
    if (clicked == ok) return TMessageAnswer::Ok;
    // At most two buttons exist, so anything that is neither OK nor Tak is Nie.
    return clicked == yes ? TMessageAnswer::Yes : TMessageAnswer::No;
}

bool TQtUiServices::BrowseForFolder(const std::string& title, std::string& folder) {
    return marlo::BrowseForFolder(owner_, title, folder);
}

bool TQtUiServices::OpenFile(const TOpenFileRequest& request, std::string& fileName) {
    QFileDialog dialog(owner_, ToQt(request.Title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Builds Qt's "Description (pattern)" filter form, e.g. "Pliki (*.xml)".
    dialog.setNameFilter(ToQt(request.FilterDescription + " (" + request.FilterPattern + ")"));
    dialog.setDefaultSuffix(ToQt(request.DefaultExtension));
    // A start folder that is not an existing directory is ignored, and the dialog keeps Qt's
    // default start.
    if (QFileInfo(ToQt(request.InitialFolder)).isDir()) dialog.setDirectory(ToQt(request.InitialFolder));
    dialog.selectFile(ToQt(request.FileName));
    // Both a cancel and an empty selection leave fileName untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
    return true;
}

bool TQtUiServices::Login(const std::string& configurationName, std::string& user, std::string& password) {
    return ShowLoginDialog(configurationName, user, password, owner_);
}

bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& folder) {
    QFileDialog dialog(owner, ToQt(title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    const QFileInfo start(ToQt(folder));
    // An empty or non-folder start falls back to the user's home folder.
    if (!folder.empty() && start.isDir())
        dialog.setDirectory(start.absoluteFilePath());
    else
        dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // Only reached on acceptance, so a cancel keeps the caller's folder.
    folder = QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
    return true;
}

}  // namespace marlo
