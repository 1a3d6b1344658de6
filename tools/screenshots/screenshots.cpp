// Pictures of the program for the documentation, taken on the sample installation: the main window
// with the sample loaded, stage 1 in progress and the login dialog. Run by tools/screenshots.sh.
//
//   marlo-screenshots CONFIG_XML OUTPUT_FOLDER TOOL_FOLDER NEW_SERVER_PORT
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <string>

#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/panel_katalog_tymczasowy.h"
#include "app/panel_konfiguracja.h"
#include "app/panel_serwer.h"
#include "app/progress_window.h"
#include "app/ui_services.h"
#include "config/data_module.h"
#include "server/fb_client.h"

namespace {

using namespace marlo;

// Every box is answered as a person going through the demo would.
class AnsweringUi : public IUiServices {
public:
    // Errors are echoed to stderr so a failed run can be diagnosed; confirmations get Yes and
    // everything else Ok, so no box waits for input.
    TMessageAnswer ShowMessage(TMessageKind kind, const std::string&, const std::string& text, TMessageButtons) override {
        if (kind == TMessageKind::Error) std::cerr << "marlo-screenshots: " << text << "\n";
        return kind == TMessageKind::Confirmation ? TMessageAnswer::Yes : TMessageAnswer::Ok;
    }
    // Folder and file choosers are cancelled.
    bool BrowseForFolder(const std::string&, std::string&) override { return false; }
    bool OpenFile(const TOpenFileRequest&, std::string&) override { return false; }
    // Login always succeeds with fixed credentials so no dialog blocks the run.
    bool Login(const std::string&, std::string& user, std::string& password) override {
        user = "SYSDBA";
        password = "masterkey";
        return true;
    }
};

// grab renders the widget into a pixmap; a write failure is reported and returned rather than
// ending the run.
bool Save(QWidget& widget, const std::string& file) {
    if (widget.grab().save(QString::fromStdString(file))) return true;
    std::cerr << "marlo-screenshots: cannot write " << file << "\n";
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Exit code 2 for wrong usage, separate from 1 for a failed run and 3 for the time limit.
    if (argc != 5) {
        std::cerr << "usage: marlo-screenshots CONFIG_XML OUTPUT_FOLDER TOOL_FOLDER NEW_SERVER_PORT\n";
        return 2;
    }
    const std::string config = argv[1];
    const std::string output = std::string(argv[2]) + "/";
    const std::string tools = argv[3];
    const std::string port = argv[4];
    // Cleared on every run so nothing from an earlier run remains; its program subfolder is the
    // folder of the executable path passed to the window below.
    const std::string work = std::filesystem::temp_directory_path() / "marlo-screenshots/";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "program");

    AnsweringUi ui;
    TfrmMain window({"ConfigXML=" + config}, work + "program/marlo-migrator", work);
    FbClient client;
    TdmMain module(client);
    window.SetDataModule(module);
    window.SetUiServices(ui);
    window.SetToolFolder(tools);
    int result = 1;
    window.SetEndProgram([&](int code) { result = code; });
    window.show();

    // Each result is joined as Save(...) && ok, so every picture is still attempted after one
    // fails while the failure stays recorded.
    bool ok = true;
    // Once the sample is loaded: the window as a person sees it after choosing the new server's port.
    auto* loaded = new QTimer(&window);
    QObject::connect(loaded, &QTimer::timeout, [&] {
        // Polled every 50 ms; the Next button becomes enabled once the sample has loaded.
        if (!window.btnDalej->isEnabled()) return;
        loaded->stop();
        // The port goes to the target panel of every configuration panel.
        for (auto* panel : window.PanelList()->findChildren<TPanelKonfiguracja*>()) panel->TargetPanel().SetPort(port);
        window.BackupPanel->SetFolder(work + "kopie/");
        // Cursor at 0 so the start of the folder path shows in the picture.
        window.BackupPanel->FolderEdit()->setCursorPosition(0);
        // Lets the widgets repaint the changes before grabbing.
        QApplication::processEvents();
        ok = Save(window, output + "main-window.png") && ok;

        {
            // Scoped so the dialog is destroyed right after its picture.
            TfrmLogin login(&window);
            login.lblKonfiguracja->setText(QStringLiteral("Biuro Kraków"));
            login.edtUzytkownik->setText(QStringLiteral("sysdba"));
            login.show();
            QApplication::processEvents();
            ok = Save(login, output + "login-dialog.png") && ok;
        }

        // Stage 1, pictured while its third database is being copied.
        auto* progress = new QTimer(&window);
        // progress is captured by value because the local pointer ends with this outer lambda; the
        // 5 ms polling runs while the click below is still running stage 1.
        QObject::connect(progress, &QTimer::timeout, [&, progress] {
            // qobject_cast gives null unless the active modal widget is the progress window, and
            // the picture waits until it describes the wanted database.
            auto* stage = qobject_cast<TfrmProgress*>(QApplication::activeModalWidget());
            if (stage == nullptr || !stage->lblOpisBazy->text().contains(QStringLiteral("firma KRAKBUD - załączniki"))) return;
            progress->stop();
            ok = Save(*stage, output + "stage-in-progress.png") && ok;
        });
        progress->start(5);
        // click runs stage 1 before returning, after which the timer is stopped and the event loop
        // ends with 0.
        window.btnDalej->click();
        progress->stop();
        QApplication::exit(0);
    });
    loaded->start(50);
    // Time limit of five minutes; exit code 3 makes the run fail.
    QTimer::singleShot(300000, [] { QApplication::exit(3); });
    const int loop = application.exec();
    // Success needs every picture saved, the loop ended with 0 rather than by the time limit, and
    // the Next button showing the expected label.
    return ok && loop == 0 && window.btnDalej->text() == QStringLiteral("Odtwórz bazy") ? 0 : 1;
}
