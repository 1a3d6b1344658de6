#pragma once

#include <string>
#include <vector>

class QApplication;

namespace marlo {

inline constexpr char kApplicationTitle[] = "Konwersja baz danych Marlo SQL";

// Sets up the application, creates the main window and then the data module (handed to the window
// by reference), shows the window and runs the message loop until the program ends; returns the exit
// code. `arguments` are the command-line arguments after the program name.
int RunApplication(QApplication& application, const std::vector<std::string>& arguments, const std::string& programFile);

// The text of --help: the Name=Value parameters, one line each, and the exit codes.
std::string HelpText(const std::string& programName);

// True when the arguments ask for the help text ("--help" or "-h").
bool AsksForHelp(const std::vector<std::string>& arguments);

}  // namespace marlo
