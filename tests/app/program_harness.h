#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app_test_support.h"
#include "config/data_module.h"
#include "server/fb_client.h"

namespace marlo::test {

// The recording dialogs, with the file-open dialog and the login dialog answered: the administrator's password of the new
// server when the test gives one, else cancelled.
class ProgramUi : public RecordingUiServices {
public:
    std::optional<std::string> LoginPassword;
    std::vector<std::string> LoginRequests;
    // The file the user picks in the file-open dialog; none cancels it.
    std::optional<std::string> OpenFileAnswer;
    std::vector<TOpenFileRequest> OpenRequests;

    bool OpenFile(const TOpenFileRequest& request, std::string& fileName) override {
        OpenRequests.push_back(request);
        if (!OpenFileAnswer) return false;
        fileName = *OpenFileAnswer;
        return true;
    }

    bool Login(const std::string& configurationName, std::string& user, std::string& password) override {
        LoginRequests.push_back(configurationName);
        if (!LoginPassword) return false;
        user = "SYSDBA";
        password = *LoginPassword;
        return true;
    }
};

// One run of the program as its entry makes it (the main window, then the data module handed over
// by reference), with the dialogs answered by the test and the end of the program recorded instead
// of carried out. The program file lies in `programFolder`, which holds the log and the default
// settings file.
class ProgramRun {
public:
    ProgramRun(std::vector<std::string> arguments, const std::string& programFolder, const std::string& startFolder,
               const std::string& toolFolder = {});
    ~ProgramRun();

    // Shows the window and waits until its start-up work is done (or the program ended). False on
    // a time-out.
    bool Start(int timeoutMs = 60000);

    TfrmMain& Window() { return *window_; }
    TdmMain& Module() { return *module_; }
    ProgramUi& Ui() { return ui_; }
    // Exit codes the program ended with, in order (at most one in a correct run).
    const std::vector<int>& Ended() const { return ended_; }
    bool HasEnded() const { return !ended_.empty(); }

    // The recorded boxes of one kind.
    std::vector<std::string> Texts(TMessageKind kind) const;

private:
    ProgramUi ui_;
    FbClient client_;
    std::unique_ptr<TfrmMain> window_;
    std::unique_ptr<TdmMain> module_;
    std::vector<int> ended_;
};

// Writes a config.xml (UTF-8) with the server records, PROTOCOL 1 (server/port:directory).
void WriteConfigXml(const std::string& fileName, const std::vector<ServerRecord>& servers);

// The configuration panels of the window, in list order.
std::vector<class TPanelKonfiguracja*> ConfigurationPanels(TfrmMain& window);
// Number of blocks in a log file (each begins with a date line).
int LogBlocks(const std::string& logFile);

}  // namespace marlo::test
