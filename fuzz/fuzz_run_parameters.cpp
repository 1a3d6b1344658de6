// The run-parameter reader on any bytes: the input split at NUL bytes gives the program's file name
// and then the command-line arguments.
//
// Property: the parameters keep every argument in order; every Name=Value argument is found by its
// name; the settings file is never empty.

#include "app/run_parameters.h"

#include "fuzz_check.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces =
        marlo::fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
    const std::string programFile = pieces.front();
    const std::vector<std::string> arguments(pieces.begin() + 1, pieces.end());

    const marlo::TRunParameters run = marlo::ReadRunParameters(arguments, programFile);
    FUZZ_CHECK(run.Parameters == arguments, "every argument is kept in order");
    FUZZ_CHECK(!run.SettingsFile.empty(), "there is always a settings file");
    for (const std::string& argument : arguments) {
        const size_t separator = argument.find('=');
        if (separator == std::string::npos) continue;
        FUZZ_CHECK(marlo::ParameterValue(arguments, argument.substr(0, separator)).has_value(),
                   "a Name=Value argument is found by its name");
    }
    marlo::DefaultSettingsFile(programFile);
    return 0;
}
