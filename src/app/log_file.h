#pragma once

#include <chrono>
#include <string>

#include "base/message_list.h"

namespace marlo {

// "Konwersja.log" in the program's folder.
std::string LogFileName();

// Appends one block to the log file: when the file already exists two empty lines, then the local
// date and time ("YYYY-MM-DD HH:MM:SS"), one empty line and the messages, every line ending with
// CR LF, in Windows-1250. The file is created when missing and never truncated. An empty list
// writes nothing. The inserted lines stay at the top of `messages`; callers empty the list after a
// write. Throws std::system_error when the file cannot be opened or written.
void AppendToLog(MessageList& messages, const std::string& fileName);
void AppendToLog(MessageList& messages, const std::string& fileName, std::chrono::system_clock::time_point now);

}  // namespace marlo
