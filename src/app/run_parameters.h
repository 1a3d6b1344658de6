#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

enum class TStage {
    Copy = 1,     // stage 1: back up the databases and write the settings file
    Restore = 2,  // stage 2 ("ODTWARZANIE"): restore, convert, update config.xml
};

// The run parameters, read once from the command line and kept by the main window for the whole run.
struct TRunParameters {
    // Every command-line argument after the program name, in order. Lines of the form Name=Value
    // are looked up by name without regard to case (see ParameterValue).
    std::vector<std::string> Parameters;
    TStage Stage = TStage::Copy;
    bool StartedByInstaller = false;
    bool SingleOperation = false;
    std::string SettingsFile;
    std::string ConfigXML;
};

// The value of the first Name=Value line whose name equals `name` without regard to case; lines
// without "=" do not count. Empty optional when there is no such line.
std::optional<std::string> ParameterValue(const std::vector<std::string>& parameters, std::string_view name);

// Builds the run parameters from the arguments that follow the program name. `programFile` is the
// full name of the program's file; the default settings file is built from it.
TRunParameters ReadRunParameters(const std::vector<std::string>& arguments, const std::string& programFile);

// The settings file used when the command line names none: next to the program, with the program's
// extension replaced by (or, when it has none, followed by) ".settings".
std::string DefaultSettingsFile(const std::string& programFile);

}  // namespace marlo
