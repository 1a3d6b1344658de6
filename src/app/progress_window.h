#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <string>
#include <vector>

#include "app/run_parameters.h"
#include "base/message_list.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

namespace marlo {

class IUiServices;
class TKopiaDB;
class TdmMain;
struct TConfigurationInfo;
struct TGbakProgress;

// What a stage takes from the program besides its kind, the message list and the action before the
// first backup.
struct TStageServices {
    TdmMain& DataModule;
    IUiServices& Ui;
    bool StartedByInstaller = false;
    // The settings file; stage 2 records in it how far each database got, so that a failed stage can
    // be run again. Empty: nothing is recorded.
    std::string SettingsFile;
    // Where "2.5/gbak" and "4.0/gbak" are found; empty for the program's folder.
    std::string ToolFolder;
    // The window the progress window is centred on.
    QWidget* Owner = nullptr;
};

// How the window was closed: not yet, by the end of a stage that succeeded, or otherwise.
enum class TModalResult { None, Ok, Cancel };

// One database of a configuration as a stage takes it: kind (0 global, 1 company, 2 attachments),
// company number (-1 for the global database) and the text shown while it is in work.
struct TStageDatabase {
    int Kind = 0;
    int Number = -1;
    std::string Label;
};

// The databases of a configuration in the order the stages take them: the global database, then per
// company its company database (flag 1) and its attachments database (flag 2). Throws
// std::runtime_error for a company that takes part with a number that is not an integer.
std::vector<TStageDatabase> StageDatabases(const TConfigurationInfo& configuration);

// How far the backup or restore of the database in work has got, as the window shows it under the
// database's label: "Kopiowanie: 45 % (1,2 GB z 2,6 GB), 54,1 MB/s" or "Odtwarzanie: ..."; without a
// total only the amount and the speed.
std::string DatabaseProgressText(const TGbakProgress& progress);

// The modal progress window in which a stage runs: stage 1 copies the selected databases, stage 2
// restores and converts them. The window handles its messages while gbak or a conversion runs, so it
// repaints, shows the elapsed time, and takes the abort button at once: in stage 1 the running backup
// is stopped; in stage 2 the database in work is finished first (a restore or conversion cut half-way
// would leave a half-made database) and the stage ends after it.
class TfrmProgress : public QDialog {
    Q_OBJECT

public:
    explicit TfrmProgress(const TStageServices& services, QWidget* parent = nullptr);
    ~TfrmProgress() override;

    QWidget* Image1 = nullptr;
    QWidget* Image2 = nullptr;
    QLabel* lblOpisOperacji = nullptr;
    QLabel* lblOpisBazy = nullptr;
    QLabel* lblPostepBazy = nullptr;  // how far the database in work has got
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblPostep = nullptr;  // "n z N" databases
    QLabel* lblCzas = nullptr;    // elapsed time of the stage
    QPushButton* btnPrzerwij = nullptr;
    QTimer* tmrStart = nullptr;

    TStage Kind = TStage::Copy;
    MessageList* Messages = nullptr;  // the caller's
    std::function<void()> BeforeBackup;
    // The copy engine while stage 1 uses it; null at all other times.
    TKopiaDB* Engine = nullptr;

    TModalResult ModalResult() const { return modalResult_; }

    // The number of databases the selected configurations take part with, global ones included.
    int CountDatabases() const;

    void FormShow();
    void StartCopy();
    void StartRestore();
    void btnPrzerwijClick();
    // After each finished database: advances the progress; true when the stage must stop.
    bool Step();
    bool CheckSourceDatabases();
    bool CopyStage();
    bool RestoreStage();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void BuildComponents();
    void Start(const char* description, bool (TfrmProgress::*stage)());
    void RequestClose();
    void Finish();
    void KeepResponsive();
    void PrepareEngine(TKopiaDB& engine);
    void ShowDatabase(const std::string& label);
    // From the engine's keep-responsive calls, a few times a second; `final` shows the end at once.
    void ShowDatabaseProgress(const TKopiaDB& engine, bool final);
    void UpdateStatus();
    bool BackupConfiguration(TKopiaDB& engine, int index);
    bool RestoreDatabase(TKopiaDB& engine, int index, const TStageDatabase& database);
    void DropRestoredTarget(const TConfigurationInfo& configuration, const std::string& target);

    const TStageServices& services_;
    TModalResult modalResult_ = TModalResult::None;
    bool running_ = false;
    bool shown_ = false;
    int finished_ = 0;
    QElapsedTimer elapsed_;
    QElapsedTimer lastEvents_;
    QElapsedTimer lastDatabaseProgress_;
    QTimer* tmrCzas_ = nullptr;
};

// Runs one stage in a new modal progress window: copy (stage 1) runs `beforeBackup` (may be empty)
// after its test of the source databases and before the first backup; restore (stage 2) ignores it.
// Lines go to `messages`. True when the stage ran to its end.
bool RunStage(TStage kind, MessageList& messages, std::function<void()> beforeBackup, const TStageServices& services);

}  // namespace marlo
