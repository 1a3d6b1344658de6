#include <QApplication>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <langinfo.h>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/program.h"

int main(int argc, char* argv[]) {
    // Answered before the window toolkit starts, so it works without a display.
    const std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (marlo::AsksForHelp(given)) {
        const std::string name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "marlo-migrator";
        std::cout << marlo::HelpText(name);
        return 0;
    }

    QApplication application(argc, argv);  // takes its own options (-platform ...) out of argv

    // The Firebird client library and gbak read database and file names in the LC_CTYPE character
    // set; with a UTF-8 one, names with Polish letters work whatever locale the program started in.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return marlo::RunApplication(application, arguments, marlo::ProgramFile());
}
