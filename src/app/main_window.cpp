/*
 * Drives the two-stage migration window. The constructor builds the widgets and fixes the size.
 * The first show reads the run parameters and starts a 100 ms single-shot timer, and the timer
 * loads config.xml when it is named and exists, reads saved settings in the restore stage and
 * enables the controls. The panel list holds a backup-folder panel at the top, one panel per
 * configuration and a trailing stretch. The execute button copies the panels into the data module
 * and checks the folder, the selection, the targets and the names. It then runs the copy or
 * restore stage, logging every message, and either moves on to restore or ends the program.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/folder_text.h"
#include "app/header_banner.h"
#include "app/log_file.h"
#include "app/panel_katalog_tymczasowy.h"
#include "app/panel_konfiguracja.h"
#include "app/panel_list.h"
#include "app/panel_serwer.h"
#include "app/program.h"
#include "app/progress_window.h"
#include "app/qt_ui_services.h"
#include "app/ui_services.h"
#include "base/text_utils.h"
#include "config/configuration_info.h"
#include "config/data_module.h"
#include "config/database_names.h"

namespace marlo {

namespace {

namespace fs = std::filesystem;

// The designed client size; FitToContents only grows the window beyond it, never shrinks it.
constexpr int kClientWidth = 760;
constexpr int kClientHeight = 559;
constexpr int kHeaderHeight = 80;
// Counted on both sides when the list's minimum width is derived from a panel's width.
constexpr int kPanelCardBorder = 2;  // the configuration panel's border

constexpr char kReadError[] = "Nie powiódł się odczyt listy baz danych.";
constexpr char kNoBackupFolder[] = "Należy wskazać folder kopii baz danych.";
constexpr char kNothingSelected[] = "Nie wybrano żadnych konfiguracji.";
constexpr char kOverwriteWarning[] =
    "Kontynowanie spowodowałoby nadpisanie aktualnie używanych baz, co w przypadku niepowodzenia migracji "
    "mogłoby się skończyć bezpowrotną utratą danych.\r\n";

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLabel* MakeStaticText(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void MakeBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// Writable for this process: the folder exists and a file may be created in it.
bool FolderIsWritable(const std::string& folder) {
    // Creating a file needs search permission on the folder as well as write permission. An empty
    // name counts as not writable.
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// A list of names as the main window's boxes write them: the first name, then ",", a line break,
// "- " and each further name.
std::string NameList(const std::vector<std::string>& names) {
    // For {"A", "B"} the result is "A,\r\n- B". The first name gets no "- ", so NameClashText adds
    // that one itself.
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ",\r\n- ";
        list += name;
    }
    return list;
}

}  // namespace

// An empty or absolute name is returned unchanged, and so is any name when the folder is empty.
// Otherwise folder and name are joined and normalised lexically, so "../x/config.xml" under
// "/home/u/bin" becomes "/home/u/x/config.xml".
std::string AbsoluteFileName(const std::string& fileName, const std::string& folder) {
    if (fileName.empty()) return fileName;
    const fs::path path(fileName);
    if (path.is_absolute() || folder.empty()) return fileName;
    return (fs::path(folder) / path).lexically_normal().string();
}

// ui_ starts by pointing at the owned Qt services until SetUiServices replaces it. endProgram_
// defaults to EndProgram with the given exit code. The log sits in the program file's folder.
TfrmMain::TfrmMain(std::vector<std::string> arguments, std::string programFile, std::string startFolder,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      arguments_(std::move(arguments)),
      programFile_(std::move(programFile)),
      startFolder_(std::move(startFolder)),
      logFile_(FolderOf(programFile_) + "Konwersja.log"),
      ownUi_(std::make_unique<TQtUiServices>(this)),
      ui_(ownUi_.get()),
      endProgram_([](int exitCode) { EndProgram(exitCode); }) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Konwersja baz danych"));
    BuildComponents();
    FitToContents();
}

TfrmMain::~TfrmMain() = default;

// The window keeps only a pointer, so the given services must outlive the window's use of them;
// ownUi_ stays alive alongside.
void TfrmMain::SetUiServices(IUiServices& ui) { ui_ = &ui; }

void TfrmMain::BuildComponents() {
    // The platform's own interface font: the panels and dialogs use it too, and it has every Polish
    // letter at every scaling.
    Image1 = new THeaderBanner(QStringLiteral("Konwersja baz danych Marlo SQL"), this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The header is at least 80 pixels high and taller if the banner's own hint asks for more.
    Image1->setFixedHeight(std::max(kHeaderHeight, Image1->sizeHint().height()));

    // The white left-hand area with the description of the migration.
    auto* info = new QFrame(this);
    info->setObjectName(QStringLiteral("pnlOpis"));
    info->setAutoFillBackground(true);
    QPalette white = info->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    info->setPalette(white);
    Label5 = MakeStaticText("Label5", "Konwersja baz danych VAREVIZA:", info);
    MakeBold(Label5);
    StaticText5 = MakeStaticText("StaticText5",
                                 "System VAREVIZA używać będzie odtąd serwera baz danych Firebird w wersji 4.0, zamiast "
                                 "dotychczasowej wersji 2.5.",
                                 info);
    StaticText6 = MakeStaticText("StaticText6",
                                 "Zmiana taka wymaga konwersji baz danych, których pierwszym krokiem jest wykonanie ich "
                                 "kopii zapasowej.",
                                 info);
    StaticText7 = MakeStaticText("StaticText7",
                                 "Operacja ta może potrwać kilkadziesiąt minut i wymagać będzie odpowiedniej ilości "
                                 "miejsca na dysku twardym (zależnej od wielkości baz).",
                                 info);
    StaticText1 = MakeStaticText("StaticText1",
                                 "- W miejscu tworzenia kopii zapasowej: tyle miejsca, ile zajmują wszystkie bazy "
                                 "danych razem wzięte.",
                                 info);
    StaticText2 = MakeStaticText(
        "StaticText2", "- W lokalizacjach docelowych: tyle samo miejsca, ile aktualnie zajmują bazy.", info);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 16, 16, 16);
    infoLayout->setSpacing(10);
    infoLayout->addWidget(Label5);
    for (QLabel* text : {StaticText5, StaticText6, StaticText7}) infoLayout->addWidget(text);
    infoLayout->addWidget(StaticText1);
    infoLayout->addWidget(StaticText2);
    infoLayout->addStretch(1);
    // About 30 characters to a line: narrow enough to leave the panels their room, wide enough for
    // the longest Polish words.
    info->setFixedWidth(std::max(220, info->fontMetrics().averageCharWidth() * 30 + 32));

    // The right-hand side: the config.xml in use, the panel list and the execute button.
    lblPlikKonfiguracyjnyInfo = MakeStaticText(
        "lblPlikKonfiguracyjnyInfo",
        "Proszę wskazać plik konfiguracyjny systemu VarevIZA (config.xml znajduje się w folderze BIN programu):", this);
    lblPlikKonfiguracyjnyOpis = MakeStaticText("lblPlikKonfiguracyjnyOpis", "Wczytany plik konfiguracyjny:", this);
    lblPlikKonfiguracyjnyOpis->hide();
    lblPlikKonfiguracyjnyNazwa = new QLabel(this);
    lblPlikKonfiguracyjnyNazwa->setObjectName(QStringLiteral("lblPlikKonfiguracyjnyNazwa"));
    lblPlikKonfiguracyjnyNazwa->setTextFormat(Qt::PlainText);
    lblPlikKonfiguracyjnyNazwa->setWordWrap(true);
    lblPlikKonfiguracyjnyNazwa->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An ignored horizontal policy lets a long file name wrap inside the row instead of widening
    // the window.
    lblPlikKonfiguracyjnyNazwa->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    MakeBold(lblPlikKonfiguracyjnyNazwa);
    btnPrzegladaj = new QPushButton(QStringLiteral("Przeglądaj..."), this);
    btnPrzegladaj->setObjectName(QStringLiteral("btnPrzegladaj"));
    btnPrzegladaj->setAutoDefault(false);
    connect(btnPrzegladaj, &QPushButton::clicked, this, [this] { btnPrzegladajClick(); });

    lblOdnalezioneBazy = MakeStaticText("lblOdnalezioneBazy", "Odnalezione konfiguracje i bazy danych:", this);

    sbKonfiguracje = new QScrollArea(this);
    sbKonfiguracje->setObjectName(QStringLiteral("sbKonfiguracje"));
    sbKonfiguracje->setWidgetResizable(true);
    sbKonfiguracje->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbKonfiguracje->setFocusPolicy(Qt::NoFocus);
    // Created without a parent; setWidget below makes the scroll area take ownership of it.
    panelList_ = new QWidget;
    panelList_->setObjectName(QStringLiteral("pnlLista"));
    panelList_->setAutoFillBackground(true);
    QPalette listPalette = panelList_->palette();
    listPalette.setColor(QPalette::Window, Qt::white);
    panelList_->setPalette(listPalette);
    panelLayout_ = new QVBoxLayout(panelList_);
    panelLayout_->setContentsMargins(0, 0, 0, 0);
    panelLayout_->setSpacing(1);
    // This stretch must stay the last item: AddConfigurationPanel inserts before it and
    // RebuildPanels inserts at index 0.
    panelLayout_->addStretch(1);
    sbKonfiguracje->setWidget(panelList_);
    sbKonfiguracje->setMinimumHeight(200);

    btnDalej = new QPushButton(QStringLiteral("&Wykonaj"), this);
    btnDalej->setObjectName(QStringLiteral("btnDalej"));
    btnDalej->setDefault(true);
    // Wide enough for the restore caption too, so switching captions between stages does not
    // resize the button.
    btnDalej->setMinimumWidth(std::max(120, btnDalej->fontMetrics().horizontalAdvance(Q(kRestoreCaption)) + 40));
    connect(btnDalej, &QPushButton::clicked, this, [this] { btnDalejClick(); });

    tmrLoadConfig = new QTimer(this);
    tmrLoadConfig->setObjectName(QStringLiteral("tmrLoadConfig"));
    // Started by FormShow, so the loading runs once the window is already on screen.
    tmrLoadConfig->setInterval(100);
    tmrLoadConfig->setSingleShot(true);
    connect(tmrLoadConfig, &QTimer::timeout, this, [this] { tmrLoadConfigTimer(); });

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(8);
    fileRow->addWidget(lblPlikKonfiguracyjnyNazwa, 1);
    fileRow->addWidget(btnPrzegladaj, 0, Qt::AlignTop);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnDalej);

    auto* work = new QVBoxLayout;
    work->setContentsMargins(16, 16, 16, 16);
    work->setSpacing(6);
    work->addWidget(lblPlikKonfiguracyjnyInfo);
    work->addWidget(lblPlikKonfiguracyjnyOpis);
    work->addLayout(fileRow);
    work->addSpacing(8);
    work->addWidget(lblOdnalezioneBazy);
    work->addWidget(sbKonfiguracje, 1);
    work->addSpacing(6);
    work->addLayout(buttonRow);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(info);
    body->addLayout(work, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Image1);
    layout->addLayout(body, 1);
}

void TfrmMain::FitToContents() {
    // The panel list is as wide as its widest panel needs (a target server panel), so that no panel is
    // cut at the right edge whatever the fonts.
    TPanelSerwer serverProbe(*ui_);
    serverProbe.SetKind(1);
    TPanelKatalogTymczasowy folderProbe(*ui_);
    // The wider of the two minimum widths plus 2 * 2 border pixels.
    const int panelWidth = std::max(serverProbe.minimumSizeHint().width(), folderProbe.minimumSizeHint().width()) +
                           2 * kPanelCardBorder;
    // Adds room for the vertical scroll bar and the scroll area's frame on both sides, so no panel
    // is clipped when the list scrolls.
    sbKonfiguracje->setMinimumWidth(panelWidth + sbKonfiguracje->verticalScrollBar()->sizeHint().width() +
                                    2 * sbKonfiguracje->frameWidth());
    // Fixed size: the designed 760 by 559, larger only when the texts need more room (large fonts).
    layout()->activate();
    const int width = std::max(kClientWidth, layout()->sizeHint().width());
    // Word-wrapped labels make the height depend on the width, so the height is computed for the
    // width just chosen.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height();
    setFixedSize(width, std::max(kClientHeight, height));
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing starts the run: the window is shown again when it is restored from
    // minimised, and that must not rebuild the panels or reset the stage.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Closing the window ends the run unfinished, in either stage.
    event->accept();
    // Ends the event loop with 1, so the application's exec() returns 1.
    QCoreApplication::exit(1);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere in the window presses the execute button, as in a dialog: the edits, boxes and
    // other buttons of the window leave the key to it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad Enter carries KeypadModifier, which is masked off so that both Enter keys count.
    // Any other modifier lets the key pass on.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The key is taken even when the button is hidden or disabled, so child widgets never act
        // on it.
        if (btnDalej->isVisible() && btnDalej->isEnabled()) btnDalej->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::SetCaption() { btnDalej->setText(Q(run_.Stage == TStage::Copy ? kCopyCaption : kRestoreCaption)); }

void TfrmMain::FormShow() {
    // Everything stays disabled until tmrLoadConfigTimer has finished loading.
    btnPrzegladaj->setEnabled(false);
    sbKonfiguracje->setEnabled(false);
    btnDalej->setEnabled(false);
    run_ = ReadRunParameters(arguments_, programFile_);
    // Names given relative to the folder the program was started in stay valid whatever the
    // current folder is later.
    run_.SettingsFile = AbsoluteFileName(run_.SettingsFile, startFolder_);
    run_.ConfigXML = AbsoluteFileName(run_.ConfigXML, startFolder_);
    lblPlikKonfiguracyjnyInfo->show();
    lblPlikKonfiguracyjnyOpis->hide();
    // Cleared so that RebuildPanels starts a fresh backup panel with no folder carried over.
    BackupPanel = nullptr;
    RebuildPanels();
    tmrLoadConfig->start();
    SetCaption();
}

void TfrmMain::WarnWhenProgramFolderIsReadOnly() {
    const std::string folder = FolderOf(programFile_);
    // Returns without a message when the log can be written.
    if (FolderIsWritable(folder)) return;
    std::string text = "Folder programu " + folder + " nie pozwala na zapis, więc nie powstanie w nim dziennik " +
                       "Konwersja.log.";
    const std::string settingsFolder = FolderOf(run_.SettingsFile);
    // Only the copy stage writes the settings file (just before the backups), so only that stage
    // needs its folder to be writable.
    if (run_.Stage == TStage::Copy && !FolderIsWritable(settingsFolder)) {
        text += "\r\n\r\nNie da się też zapisać pliku z ustawieniami migracji " + run_.SettingsFile +
                ", bez którego kopiowanie baz nie ruszy. Należy uruchomić program z parametrem PlikUstawien "
                "wskazującym plik w folderze z prawem zapisu, np.:\r\nPlikUstawien=" +
                WithTrailingFolderSeparator(QDir::homePath().toStdString()) + "marlo-migrator.settings\r\n"
                "i ten sam parametr podać przy odtwarzaniu baz.";
    } else {
        text += "\r\n\r\nPlik z ustawieniami migracji (parametr PlikUstawien): " + run_.SettingsFile + ".";
    }
    ShowInformation(*ui_, text);
}

void TfrmMain::tmrLoadConfigTimer() {
    tmrLoadConfig->stop();
    WarnWhenProgramFolderIsReadOnly();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        std::error_code error;
        // When no config.xml is named or it does not exist, nothing is loaded and the Browse
        // button stays for the user to pick one.
        if (!run_.ConfigXML.empty() && fs::exists(run_.ConfigXML, error)) {
            if (!LoadConfigFile(run_.ConfigXML)) {
                // The error box has been shown.
                QApplication::restoreOverrideCursor();
                // A config.xml named at start that cannot be read ends the program with 1.
                endProgram_(1);
                return;
            }
            // The file came from the parameters, so there is nothing left to browse for.
            btnPrzegladaj->hide();
        }
        if (run_.Stage == TStage::Restore) {
            // In the restore stage the panels take the values saved by the copy stage; if they
            // cannot be read, the program ends with 1.
            if (!ReadSettings(*panelList_, *dataModule_, run_.SettingsFile, *ui_)) {
                QApplication::restoreOverrideCursor();
                endProgram_(1);
                return;
            }
            // A single-operation run keeps the restored plan locked; otherwise it stays editable.
            SetPanelsReadOnly(run_.SingleOperation);
        }
        SetCaption();
    } catch (const std::exception& error) {
        ShowUnexpectedError(error.what());
    }
    btnPrzegladaj->setEnabled(true);
    sbKonfiguracje->setEnabled(true);
    btnDalej->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TfrmMain::btnPrzegladajClick() {
    TOpenFileRequest request;
    request.Title = "Otwórz";
    request.FilterDescription = "Konfiguracje Marlo SQL";
    request.FilterPattern = "config.xml";
    request.DefaultExtension = "xml";
    request.FileName = "config.xml";
    // The user's home folder takes the place of "C:\" on this platform.
    request.InitialFolder = QDir::homePath().toStdString();
    std::string fileName;
    // A cancelled file dialog leaves everything as it was.
    if (!ui_->OpenFile(request, fileName)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The result is not needed here: a failure has already been shown by LoadConfigFile.
    LoadConfigFile(fileName);
    QApplication::restoreOverrideCursor();
}

bool TfrmMain::LoadConfigFile(const std::string& fileName) {
    // Painting is paused while every panel is deleted and rebuilt.
    setUpdatesEnabled(false);
    bool loaded = false;
    try {
        // The second argument tells the data module whether this is the restore stage.
        dataModule_->LoadConfigurations(fileName, run_.Stage == TStage::Restore);
        RebuildPanels();
        // The panels follow the data module's order, and each one gets its index.
        for (int i = 0; i < dataModule_->ConfigurationCount(); ++i) AddConfigurationPanel(dataModule_->GetConfiguration(i), i);
        btnDalej->setEnabled(true);
        lblPlikKonfiguracyjnyInfo->hide();
        lblPlikKonfiguracyjnyOpis->show();
        lblPlikKonfiguracyjnyNazwa->show();
        lblPlikKonfiguracyjnyNazwa->setText(Q(fileName));
        configFileName_ = fileName;
        loaded = true;
    } catch (...) {
        loaded = false;
    }
    setUpdatesEnabled(true);
    if (!loaded) ShowError(*ui_, kReadError);
    return loaded;
}

void TfrmMain::RebuildPanels() {
    // The backup folder the user typed survives a rebuild.
    const std::string folder = BackupPanel != nullptr ? BackupPanel->Folder() : std::string();
    BackupPanel = nullptr;
    // Deletes every direct child widget, the backup and configuration panels included. The stretch
    // is not a widget, so it stays in the layout.
    for (QWidget* child : panelList_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    BackupPanel = new TPanelKatalogTymczasowy(*ui_, panelList_);
    panelLayout_->insertWidget(0, BackupPanel);
    if (!folder.empty()) BackupPanel->SetFolder(folder);
    // The start of a long folder name says more than its end.
    BackupPanel->FolderEdit()->setCursorPosition(0);
}

void TfrmMain::AddConfigurationPanel(const TConfigurationInfo& record, int index) {
    auto* panel = new TPanelKonfiguracja(*dataModule_, *ui_, panelList_);
    // After the last panel, before the stretch that keeps the list at the top.
    panelLayout_->insertWidget(panelLayout_->count() - 1, panel);
    FillConfigurationPanel(*panel, record, index);
}

std::vector<TPanelKonfiguracja*> TfrmMain::ConfigurationPanels() const {
    std::vector<TPanelKonfiguracja*> panels;
    for (int i = 0; i < panelLayout_->count(); ++i) {
        // qobject_cast skips the backup panel, and the stretch item has no widget, so only
        // configuration panels are returned.
        if (auto* panel = qobject_cast<TPanelKonfiguracja*>(panelLayout_->itemAt(i)->widget())) panels.push_back(panel);
    }
    return panels;
}

void TfrmMain::ApplyPanels() {
    const std::string folder = BackupPanel != nullptr ? BackupPanel->Folder() : std::string();
    // A blank folder is stored as empty, which btnDalejClick then reports as missing; any other
    // folder gets a trailing separator.
    dataModule_->SetBackupFolder(Trim(folder).empty() ? std::string() : WithTrailingFolderSeparator(folder));
    for (TPanelKonfiguracja* panel : ConfigurationPanels()) {
        IPanelSerwer& target = panel->TargetPanel();
        const std::string path = target.GetPath();
        dataModule_->SetConfigurationTarget(panel->Tag(), panel->Selected(), target.GetServer(), target.GetPort(), path);
        if (target.IsLocal()) {
            // The exception is caught in btnDalejClick and shown to the user. Errors from
            // create_directories itself are ignored.
            if (path.empty()) throw std::runtime_error("Unable to create directory");
            std::error_code ignored;
            fs::create_directories(path, ignored);
        }
    }
}

int TfrmMain::CountSelected() const {
    int count = 0;
    for (int i = 0; i < dataModule_->ConfigurationCount(); ++i) count += dataModule_->GetConfiguration(i).Selected ? 1 : 0;
    return count;
}

// A single name and several names get different sentence forms.
std::string TfrmMain::SameTargetText(const std::vector<std::string>& names) {
    if (names.size() == 1) {
        return "W konfiguracji " + names.front() + " wskazano ten sam serwer oraz położenie baz danych.\r\n\r\n" +
               kOverwriteWarning + "\r\nNależy wskazać inny serwer docelowy lub lokalizację na zmigrowane bazy danych.";
    }
    return "W konfiguracjach:\r\n\r\n" + NameList(names) + "\r\nWskazano identyczne serwery oraz położenia baz danych.\r\n\r\n" +
           kOverwriteWarning + "\r\nNależy wskazać inne serwery docelowe lub lokalizacje na zmigrowane bazy danych.";
}

bool TfrmMain::CheckTargets() {
    std::vector<std::string> names;
    for (int i = 0; i < dataModule_->ConfigurationCount(); ++i) {
        const TConfigurationInfo record = dataModule_->GetConfiguration(i);
        if (!record.Selected) continue;
        // Comparing with trailing separators makes "/db" and "/db/" count as the same location.
        if (record.Server == record.TargetServer &&
            WithTrailingPathSeparator(record.Path) == WithTrailingPathSeparator(record.TargetPath))
            names.push_back(record.Name);
    }
    if (names.empty()) return true;
    ShowInformation(*ui_, SameTargetText(names));
    return false;
}

std::string TfrmMain::NameClashText(const std::vector<std::string>& names) {
    return "Konfiguracje:\r\n\r\n- " + NameList(names) +
           "\r\n\r\nmają nazwy, których program nie rozróżnia (wielkość liter oraz znaki inne niż litery i cyfry "
           "nie są rozróżniane w nazwach folderów kopii i w pliku z ustawieniami migracji).\r\n\r\n"
           "Kontynowanie spowodowałoby nadpisanie kopii baz jednej konfiguracji kopiami drugiej i odtworzenie "
           "danych jednej z nich w miejscu przeznaczonym dla drugiej.\r\n\r\n"
           "Należy wybrać tylko jedną z tych konfiguracji albo nadać im w pliku config.xml nazwy różniące się "
           "literą lub cyfrą.";
}

bool TfrmMain::CheckNames() {
    // The settings file keeps a section per configuration, selected or not, found by its name without
    // regard to case, and config.xml is written back by exact name; the backups of a selected
    // configuration go to the folder its name gives. Two configurations that share either key would
    // take each other's plan, backups or targets.
    const int count = dataModule_->ConfigurationCount();
    std::vector<TConfigurationInfo> records;
    for (int i = 0; i < count; ++i) records.push_back(dataModule_->GetConfiguration(i));
    std::vector<bool> clashing(records.size(), false);
    // Each pair is checked once. A same-section clash counts when either configuration is
    // selected; a same-folder clash counts only when both are. For example, selected "Firma" and
    // unselected "FIRMA" clash on the section, and both are listed.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const TConfigurationInfo& a = records[i];
            const TConfigurationInfo& b = records[j];
            if (!a.Selected && !b.Selected) continue;
            const bool sameSection = EqualsIgnoreCase1250(a.Name, b.Name);
            const bool sameFolder = a.Selected && b.Selected &&
                                    ConfigurationFolderName(a.Name) == ConfigurationFolderName(b.Name);
            if (sameSection || sameFolder) clashing[i] = clashing[j] = true;
        }
    }
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        if (clashing[i]) names.push_back(records[i].Name);
    }
    if (names.empty()) return true;
    ShowInformation(*ui_, NameClashText(names));
    return false;
}

void TfrmMain::SetPanelsReadOnly(bool locked) {
    if (BackupPanel != nullptr) BackupPanel->SetReadOnly(locked);
    for (TPanelKonfiguracja* panel : ConfigurationPanels()) panel->SetReadOnly(locked);
}

std::string TfrmMain::RestoreQuestion() {
    return "W dalszych krokach migracji wymagane są:\r\n"
           "- działające z serwery Firebird 4.0, z ustawionymi portami dopasowanymi do konfiguracji,\r\n"
           "- odpowiednio zmodyfikowane do pracy z VarevIZA pliki konfiguracyjne serwerów Firebird (firebird.conf "
           "i databases.conf),\r\n"
           "- odblokowane w zaporze porty TCP dla Firebird,\r\n"
           "- utworzone katalogi na odtwarzane bazy danych z uprawnieniami do modyfikacji i zapisu przez proces "
           "serwera.\r\n"
           "\r\n"
           "Czy wszystkie powyższe wymagania zostały spełnione?";
}

void TfrmMain::ShowUnexpectedError(const std::string& text) {
    ShowError(*ui_, text.empty() ? std::string("Wystąpił nieoczekiwany błąd.") : text);
}

// The list is emptied whether or not the write succeeded. An explicit call therefore leaves
// nothing for FinalWrite, since an empty list writes nothing.
void TfrmMain::WriteLog(MessageList& messages, bool& failureShown) {
    try {
        AppendToLog(messages, logFile_);
    } catch (const std::exception&) {
        // The run's result does not depend on its log: say once that it could not be written and
        // go on.
        if (!failureShown) {
            failureShown = true;
            ShowError(*ui_, "Nie udało się zapisać dziennika do pliku " + logFile_ +
                                ".\r\nKomunikaty tej operacji nie zostały zapisane; migracja przebiega dalej.");
        }
    }
    messages.clear();
}

bool TfrmMain::RunStageOf(TStage kind, MessageList& messages, std::function<void()> beforeBackup) {
    // The services are assembled fresh for each stage from the current run parameters and data
    // module.
    const TStageServices services{*dataModule_, *ui_, run_.StartedByInstaller, run_.SettingsFile, toolFolder_, this};
    return RunStage(kind, messages, std::move(beforeBackup), services);
}

void TfrmMain::btnDalejClick() {
    try {
        // Panel values must reach the data module before any of the checks below read it.
        ApplyPanels();
    } catch (const std::exception& error) {
        ShowUnexpectedError(error.what());
        return;
    }
    if (Trim(dataModule_->BackupFolder()).empty()) {
        ShowInformation(*ui_, kNoBackupFolder);
        return;
    }
    if (CountSelected() < 1) {
        ShowInformation(*ui_, kNothingSelected);
        return;
    }
    if (!CheckTargets()) return;
    if (!CheckNames()) return;

    MessageList messages;
    bool logFailureShown = false;
    // Whatever way the press ends from here on, what the list still holds reaches the log.
    struct FinalWrite {
        TfrmMain& window;
        MessageList& messages;
        bool& failureShown;
        // Runs on every return below. The catch branches that only push an error message rely on
        // it to get that message into the log.
        ~FinalWrite() { window.WriteLog(messages, failureShown); }
    } finalWrite{*this, messages, logFailureShown};

    const std::string failureTail = "\r\nSzczegóły w pliku logu " + logFile_ + ".";
    if (run_.Stage == TStage::Copy) {
        // The panels are locked while the copy runs so the plan cannot change under it.
        SetPanelsReadOnly(true);
        bool copied = false;
        try {
            copied = RunStageOf(TStage::Copy, messages,
                                [this] { WriteSettings(*panelList_, *dataModule_, run_.SettingsFile); });
        } catch (const std::exception& error) {
            messages.push_back(std::string("Błąd: ") + error.what());
            ShowUnexpectedError(error.what());
            // Unlocked so the user can correct the plan and press again.
            SetPanelsReadOnly(false);
            return;
        }
        if (!copied) {
            // Written before the error box so the log file already holds the details the message
            // points to.
            WriteLog(messages, logFailureShown);
            ShowError(*ui_, "Operacja kopiowania baz danych nie powiodła się." + failureTail);
            SetPanelsReadOnly(false);
            return;
        }
        WriteLog(messages, logFailureShown);
        if (run_.SingleOperation) {
            endProgram_(0);
            return;
        }
        // Move on to restore in the same window: the plan stays locked and no other config.xml can
        // be loaded.
        run_.Stage = TStage::Restore;
        SetCaption();
        SetPanelsReadOnly(true);
        btnPrzegladaj->setEnabled(false);
        return;
    }

    SetPanelsReadOnly(true);
    // A run started by the installer skips the question. Declining returns without restoring.
    if (!run_.StartedByInstaller && !Confirm(*ui_, RestoreQuestion())) return;
    try {
        if (!RunStageOf(TStage::Restore, messages, nullptr)) {
            ShowError(*ui_, "Operacja odtwarzania i konwersji baz danych nie powiodła się." + failureTail);
            // After a failed restore the plan becomes editable again, unless this is a
            // single-operation run.
            SetPanelsReadOnly(run_.SingleOperation);
            WriteLog(messages, logFailureShown);
            return;
        }
        // config.xml is rewritten only after the whole restore stage succeeds.
        dataModule_->SaveTargetsToConfigFile(configFileName_);
    } catch (const std::exception& error) {
        messages.push_back(std::string("Błąd: ") + error.what());
        ShowUnexpectedError(error.what());
        return;
    }
    // The final log write happens before the program ends with 0.
    WriteLog(messages, logFailureShown);
    endProgram_(0);
}

}  // namespace marlo
