#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_parameters.h"
#include "base/message_list.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QTimer;
class QVBoxLayout;

namespace marlo {

class IUiServices;
class TdmMain;
class TPanelKatalogTymczasowy;
class TPanelKonfiguracja;
struct TConfigurationInfo;

// Captions of the execute button by stage.
inline constexpr char kCopyCaption[] = "Kopiuj bazy";
inline constexpr char kRestoreCaption[] = "Odtwórz bazy";

// The main window: the user's view of a migration run. It loads config.xml, shows the backup-folder
// panel and one panel per configuration, checks the choices, runs stage 1 (copy) or stage 2 (restore)
// in the progress window, writes the log after each stage and ends the program with its exit code.
// The configurations live in the data module, which the program hands over by reference before the
// window is shown.
class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // `arguments`: the command-line arguments after the program name; `programFile`: the program's
    // file, whose folder holds the log and the default settings file; `startFolder`: the current
    // folder at start-up, against which relative file names of the command line are taken.
    TfrmMain(std::vector<std::string> arguments, std::string programFile, std::string startFolder,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    void SetDataModule(TdmMain& dataModule) { dataModule_ = &dataModule; }
    // The dialogs and message boxes; the window's own Qt dialogs unless replaced.
    void SetUiServices(IUiServices& ui);
    IUiServices& Ui() { return *ui_; }
    // How the program ends at once with an exit code, passing by nothing else (EndProgram unless
    // replaced; a replacement must not return into the window's work, which stops after calling it).
    void SetEndProgram(std::function<void(int exitCode)> endProgram) { endProgram_ = std::move(endProgram); }
    // Where "2.5/gbak" and "4.0/gbak" are found; empty for the program's folder.
    void SetToolFolder(std::string folder) { toolFolder_ = std::move(folder); }

    const TRunParameters& RunParameters() const { return run_; }
    // "Konwersja.log" in the program's folder.
    const std::string& LogFile() const { return logFile_; }
    // The loaded config.xml (empty before one is loaded).
    const std::string& ConfigFileName() const { return configFileName_; }
    // The widget inside sbKonfiguracje that holds the panel list.
    QWidget* PanelList() const { return panelList_; }

    // Components, named as in the window's design.
    QWidget* Image1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* StaticText5 = nullptr;
    QLabel* StaticText6 = nullptr;
    QLabel* StaticText7 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* lblPlikKonfiguracyjnyInfo = nullptr;
    QLabel* lblPlikKonfiguracyjnyOpis = nullptr;
    QLabel* lblPlikKonfiguracyjnyNazwa = nullptr;
    QPushButton* btnPrzegladaj = nullptr;
    QLabel* lblOdnalezioneBazy = nullptr;
    QScrollArea* sbKonfiguracje = nullptr;
    QPushButton* btnDalej = nullptr;
    QTimer* tmrLoadConfig = nullptr;

    // The backup-folder panel, always the first of the list; null before the list is first built.
    TPanelKatalogTymczasowy* BackupPanel = nullptr;

    // Event handlers.
    void FormShow();
    void tmrLoadConfigTimer();
    void btnPrzegladajClick();
    void btnDalejClick();

    // Loads config.xml and rebuilds the panel list; false (after the error box) when it failed.
    bool LoadConfigFile(const std::string& fileName);
    void RebuildPanels();
    void AddConfigurationPanel(const TConfigurationInfo& record, int index);
    // Copies the backup folder and every panel's choice into the data module and creates the target
    // directories of local servers. Throws std::runtime_error "Unable to create directory" for a local
    // target with an empty directory.
    void ApplyPanels();
    int CountSelected() const;
    // False, after its information box, when a selected configuration's target is its own source.
    bool CheckTargets();
    // False, after its information box, when selected configurations cannot be told apart by the
    // names that key the settings file and the backup folders.
    bool CheckNames();
    void SetPanelsReadOnly(bool locked);

    // The texts of the boxes the window builds.
    static std::string SameTargetText(const std::vector<std::string>& names);
    static std::string NameClashText(const std::vector<std::string>& names);
    static std::string RestoreQuestion();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildComponents();
    void FitToContents();
    void SetCaption();
    std::vector<TPanelKonfiguracja*> ConfigurationPanels() const;
    void WarnWhenProgramFolderIsReadOnly();
    // Writes the list to the log and empties it; a failed write shows one box naming the file per
    // press and changes nothing else.
    void WriteLog(MessageList& messages, bool& failureShown);
    void ShowUnexpectedError(const std::string& text);
    bool RunStageOf(TStage kind, MessageList& messages, std::function<void()> beforeBackup);

    std::vector<std::string> arguments_;
    std::string programFile_;
    std::string startFolder_;
    std::string logFile_;
    std::string configFileName_;
    std::string toolFolder_;
    TRunParameters run_;
    TdmMain* dataModule_ = nullptr;
    std::unique_ptr<IUiServices> ownUi_;
    IUiServices* ui_ = nullptr;
    std::function<void(int)> endProgram_;
    QWidget* panelList_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    bool shown_ = false;
};

// Makes a relative file name absolute against the folder; an empty name stays empty.
std::string AbsoluteFileName(const std::string& fileName, const std::string& folder);

}  // namespace marlo
