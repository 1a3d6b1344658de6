#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace marlo {

std::string ProgramFile() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "Cannot determine the program's file name");
    return file.string();
}

std::string ProgramFolderText() { return FolderOf(ProgramFile()); }

std::string FolderOf(const std::string& programFile) {
    std::filesystem::path folder = std::filesystem::path(programFile).parent_path();
    if (folder.empty()) return {};
    std::string text = folder.string();
    if (text.back() != std::filesystem::path::preferred_separator) text += std::filesystem::path::preferred_separator;
    return text;
}

void EndProgram(int exitCode) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // _Exit, not exit: static destructors of the window toolkit must not run while its objects
    // (the application, the open windows) are still alive on the stack.
    std::_Exit(exitCode);
}

}  // namespace marlo
