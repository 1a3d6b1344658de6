#include "app/application.h"

#include <QApplication>

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/main_window.h"
#include "app/qt_ui_services.h"
#include "app/ui_services.h"
#include "config/data_module.h"
#include "server/fb_client.h"

namespace marlo {

int RunApplication(QApplication& application, const std::vector<std::string>& arguments, const std::string& programFile) {
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    // The program ends only through the main window's close (exit code 1) or an explicit end with a
    // code; the last window closing must not end the loop with 0 on its own.
    QApplication::setQuitOnLastWindowClosed(false);

    // Relative file names on the command line are taken against the folder the program started in.
    std::error_code error;
    const std::string startFolder = std::filesystem::current_path(error).string();

    TfrmMain mainWindow(arguments, programFile, startFolder);
    std::unique_ptr<FbClient> client;
    std::unique_ptr<TdmMain> dataModule;
    try {
        client = std::make_unique<FbClient>();
        dataModule = std::make_unique<TdmMain>(*client);
    } catch (const std::exception& failure) {
        // Without the Firebird client library nothing can be migrated.
        ShowError(mainWindow.Ui(), std::string("Nie można uruchomić programu: ") + failure.what());
        return 1;
    }
    mainWindow.SetDataModule(*dataModule);
    mainWindow.show();
    return application.exec();
}

bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

std::string HelpText(const std::string& programName) {
    return "Użycie: " + programName + " [Nazwa=Wartość ...]\n"
           "Konwersja baz danych Marlo SQL z serwerów Firebird 2.5 na serwery Firebird 4.0.\n"
           "\n"
           "  UruchomionoZInstalatora=1  uruchomienie przez instalator: bez pytania przed odtwarzaniem i bez komunikatów o powodzeniu\n"
           "  Etap=ODTWARZANIE           etap 2, odtwarzanie i konwersja baz (także Etap=O); inaczej etap 1, kopiowanie baz\n"
           "  TylkoJednaOperacja=1       po udanym etapie 1 program kończy pracę, zamiast przejść do etapu 2\n"
           "  PlikUstawien=PLIK          plik z ustawieniami migracji (domyślnie obok programu, z rozszerzeniem .settings)\n"
           "  ConfigXML=PLIK             plik config.xml wczytywany przy starcie (przycisk \"Przeglądaj...\" jest wtedy ukryty)\n"
           "\n"
           "Kod wyjścia: 0 po udanym etapie 2 albo po udanym etapie 1 z TylkoJednaOperacja=1; 1 w pozostałych przypadkach.\n"
           "Dziennik: Konwersja.log w folderze programu.\n";
}

}  // namespace marlo
