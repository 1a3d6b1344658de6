/*
 * Builds one program run the way the program's entry does and lets tests drive it with no real
 * dialogs and no process exit. ProgramRun owns the recording dialogs, a database client, the main
 * window and the data module. It wires the window to the module, the dialogs, the tool folder and
 * an end-of-program callback that only records the exit code. Start shows the window and polls
 * until start-up is over.
 */
#include "program_harness.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <regex>

#include "app/panel_konfiguracja.h"

namespace marlo::test {

ProgramRun::ProgramRun(std::vector<std::string> arguments, const std::string& programFolder,
                       const std::string& startFolder, const std::string& toolFolder) {
    // The program file path is programFolder followed by "marlo-migrator", so programFolder must
    // end with a separator.
    window_ = std::make_unique<TfrmMain>(std::move(arguments), programFolder + "marlo-migrator", startFolder);
    module_ = std::make_unique<TdmMain>(client_);
    window_->SetDataModule(*module_);
    window_->SetUiServices(ui_);
    window_->SetToolFolder(toolFolder);
    // Exit codes are recorded instead of ending the process, so one test can inspect several runs.
    window_->SetEndProgram([this](int code) { ended_.push_back(code); });
}

// The explicit order is needed because members are destroyed in reverse declaration order, which
// would free module_ before window_.
ProgramRun::~ProgramRun() {
    // The window's panels refer to the data module: the window goes first.
    window_.reset();
    module_.reset();
}

bool ProgramRun::Start(int timeoutMs) {
    window_->show();
    QElapsedTimer timer;
    timer.start();
    // The start-up work is over when the execute button is enabled again (or the program ended).
    QTest::qWait(150);
    // After a first wait of 150 ms, polls every 20 ms until the button is enabled, the program has
    // ended, or timeoutMs has passed.
    while (!window_->btnDalej->isEnabled() && ended_.empty()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

std::vector<std::string> ProgramRun::Texts(TMessageKind kind) const {
    std::vector<std::string> texts;
    for (const auto& message : ui_.Messages) {
        if (message.Kind == kind) texts.push_back(message.Text);
    }
    return texts;
}

void WriteConfigXml(const std::string& fileName, const std::vector<ServerRecord>& servers) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvari7>\n"
                      "  <configuration REPORTS_PATH=\"\" MULTI_INSTANCE=\"0\">\n    <servers>\n";
    for (const ServerRecord& server : servers) {
        xml += "      <server NAME=\"" + server.Name + "\" SERVER_NAME=\"" + server.Server + "\" SERVER_IP=\"\" CONNECTION_PORT=\"" +
               server.Port + "\" PROTOCOL=\"1\" DATABASE_PATH=\"" + server.Path + "\" DATABASE_USER=\"\" DATABASE_PASSWORD=\"\"/>\n";
    }
    xml += "    </servers>\n  </configuration>\n</vuvari7>\n";
    WriteBytes(fileName, xml);
}

std::vector<TPanelKonfiguracja*> ConfigurationPanels(TfrmMain& window) {
    std::vector<TPanelKonfiguracja*> panels;
    // Direct children only, so panels nested deeper inside the list are not returned.
    for (auto* panel : window.PanelList()->findChildren<TPanelKonfiguracja*>(QString(), Qt::FindDirectChildrenOnly))
        panels.push_back(panel);
    return panels;
}

int LogBlocks(const std::string& logFile) {
    const std::string text = ReadBytes(logFile);
    // Counts "yyyy-mm-dd hh:mm:ss" lines that sit at the start of the file or right after a CRLF
    // and are followed by an empty CRLF line; two runs give 2.
    static const std::regex dateLine(R"((^|\r\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n\r\n)");
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), dateLine), std::sregex_iterator()));
}

}  // namespace marlo::test
