/*
 * Builds the run parameters from the command line. Every argument is kept, and the known
 * Name=Value settings are looked up by case-insensitive name: installer start, stage, single
 * operation, settings file and config.xml. Missing values read as empty. A blank settings file
 * falls back to a file next to the program.
 */
#include "app/run_parameters.h"

#include <filesystem>

#include "app/program.h"
#include "base/text_utils.h"

namespace marlo {

std::optional<std::string> ParameterValue(const std::vector<std::string>& parameters, std::string_view name) {
    for (const std::string& line : parameters) {
        size_t separator = line.find('=');
        if (separator == std::string::npos) continue;
        // The value is everything after the first '=', so "Etap=O=x" yields "O=x". The first
        // matching line wins over later duplicates.
        if (EqualsIgnoreCase1250(std::string_view(line).substr(0, separator), name)) return line.substr(separator + 1);
    }
    return std::nullopt;
}

std::string DefaultSettingsFile(const std::string& programFile) {
    std::filesystem::path name = std::filesystem::path(programFile).filename();
    name.replace_extension(".settings");
    // replace_extension also appends when there is none: "marlo.exe" and "marlo" both become
    // "marlo.settings".
    return FolderOf(programFile) + name.string();
}

TRunParameters ReadRunParameters(const std::vector<std::string>& arguments, const std::string& programFile) {
    TRunParameters run;
    run.Parameters = arguments;
    const auto value = [&](std::string_view name) { return ParameterValue(run.Parameters, name).value_or(""); };

    // Only exactly "1" turns these flags on. A missing value, "0" or "true" leaves them off.
    run.StartedByInstaller = value("UruchomionoZInstalatora") == "1";
    const std::string stage = UpperCase1250(value("Etap"));
    // The value is upper-cased first, so "o" and "Odtwarzanie" select restore. Any other value,
    // including none, selects copy.
    run.Stage = (stage == "O" || stage == "ODTWARZANIE") ? TStage::Restore : TStage::Copy;
    run.SingleOperation = value("TylkoJednaOperacja") == "1";
    // A value of only blanks trims to empty and takes the default file.
    run.SettingsFile = Trim(value("PlikUstawien"));
    if (run.SettingsFile.empty()) run.SettingsFile = DefaultSettingsFile(programFile);
    run.ConfigXML = value("ConfigXML");
    return run;
}

}  // namespace marlo
