/*
 * Builds the first panel of the list: a labelled folder edit with a browse button, which proposes
 * a fresh backup folder each time the panel is built. The edit's text is the panel's only state.
 * Folder and SetFolder read and write it, leaving the edit normalises it through
 * OnLeavingFolderEdit, and the browse button replaces it with the chosen folder. SetReadOnly
 * disables both controls and also makes Browse return at once.
 */
#include "app/panel_katalog_tymczasowy.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QUuid>

#include <filesystem>
#include <system_error>

#include "app/folder_text.h"
#include "app/panel_style.h"
#include "app/ui_services.h"

namespace marlo {

namespace {

constexpr char kPersistentTemporaryFolder[] = "/var/tmp";

}  // namespace

TPanelKatalogTymczasowy::TPanelKatalogTymczasowy(IUiServices& ui, QWidget* parent) : QFrame(parent), ui_(ui) {
    setObjectName(QStringLiteral("pnlKatalogTymczasowy"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* grid = MakePanelGrid(this);
    // In line with the fields of the configuration panels below, which sit inside their border.
    grid->setContentsMargins(kPanelMargin + kCardBorder, kPanelTop, kPanelMargin + kCardBorder, kPanelTop);
    label_ = MakeFieldLabel("Folder kopii baz danych:", this);
    // The edit starts with DefaultFolder, so each new panel proposes a new GUID and thus a new
    // folder name; the edit starts empty when the temporary folder is missing.
    edit_ = new QLineEdit(QString::fromStdString(DefaultFolder()), this);
    edit_->setObjectName(QStringLiteral("edtKatalogTymczasowy"));
    // Without this filter, eventFilter would never see the edit lose focus, and the text would not
    // be normalised when the user leaves it.
    edit_->installEventFilter(this);
    label_->setBuddy(edit_);
    browse_ = MakeBrowseButton(this, *edit_);
    browse_->setObjectName(QStringLiteral("btnKatalogTymczasowy"));
    browse_->setToolTip(QStringLiteral("Wybierz folder"));
    connect(browse_, &QToolButton::clicked, this, [this] { Browse(); });

    grid->addWidget(label_, 0, 0);
    grid->addWidget(edit_, 0, 1);
    grid->addWidget(browse_, 0, 2);
    grid->setColumnStretch(1, 1);
}

std::string TPanelKatalogTymczasowy::Folder() const { return edit_->text().toStdString(); }

void TPanelKatalogTymczasowy::SetFolder(const std::string& folder) { edit_->setText(QString::fromStdString(folder)); }

void TPanelKatalogTymczasowy::SetReadOnly(bool locked) {
    edit_->setEnabled(!locked);
    browse_->setEnabled(!locked);
    readOnly_ = locked;
}

std::string TPanelKatalogTymczasowy::DefaultFolder() {
    std::error_code error;
    // The error_code overload turns a failed check into false instead of an exception, so a
    // /var/tmp that cannot be examined also gives the empty folder.
    if (!std::filesystem::is_directory(kPersistentTemporaryFolder, error)) return {};
    return WithTrailingFolderSeparator(std::string(kPersistentTemporaryFolder)) + "marlo-migrator-" + NewFolderId() +
           static_cast<char>(std::filesystem::path::preferred_separator);
}

std::string TPanelKatalogTymczasowy::NewFolderId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool TPanelKatalogTymczasowy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        const std::string text = OnLeavingFolderEdit(Folder(), WithTrailingFolderSeparator);
        // The text is written back only when normalising changed it.
        if (text != Folder()) SetFolder(text);
    }
    return QFrame::eventFilter(watched, event);
}

void TPanelKatalogTymczasowy::Browse() {
    if (readOnly_) return;
    std::string folder = Folder();
    // The edit's current text is the dialog's starting folder. When BrowseForFolder returns false,
    // the edit is left as it was.
    if (ui_.BrowseForFolder("Proszę wskazać folder kopii baz danych", folder))
        SetFolder(WithTrailingFolderSeparator(folder));
}

}  // namespace marlo
