#pragma once

#include <string>

namespace marlo {

// Full name of the running program's file (links resolved).
std::string ProgramFile();
// The folder of the program file as text, with a trailing separator (the server layer's
// ProgramFolder() gives it as a path).
std::string ProgramFolderText();
// The folder part of a program file name, with a trailing separator ("" when it has none).
std::string FolderOf(const std::string& programFile);

// Ends the program at once with the given exit code, without closing the main window first (so its
// close handler cannot change the code). Output streams are flushed; nothing else runs.
[[noreturn]] void EndProgram(int exitCode);

}  // namespace marlo
