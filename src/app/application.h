#pragma once

#include <string>
#include <vector>

class QApplication;

namespace marlo {

inline constexpr char kApplicationTitle[] = "Konwersja baz danych Marlo SQL";

// Sets up the application, shows the main window and runs the message loop until the program ends;
// returns the exit code. `arguments` are the command-line arguments after the program name.
int RunApplication(QApplication& application, const std::vector<std::string>& arguments, const std::string& programFile);

}  // namespace marlo
