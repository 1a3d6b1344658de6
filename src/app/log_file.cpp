/*
 * Builds one log block from a message list and appends it to a file in a single write. A timestamp
 * line and a blank line go on top of the list, with two blank lines above them when the file
 * already exists. Each line is then converted from UTF-8 to Windows-1250 and ended with CR LF. A
 * failure to open or write becomes a std::system_error that carries errno.
 */
#include "app/log_file.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/program.h"
#include "base/windows1250.h"

namespace marlo {
namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& fileName) {
    // A stream can fail without setting errno; EIO keeps the thrown code non-zero in that case.
    int code = errno != 0 ? errno : EIO;
    throw std::system_error(code, std::generic_category(), what + " \"" + fileName + "\"");
}

std::string FormatLocalDateTime(std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

}  // namespace

std::string LogFileName() { return ProgramFolderText() + "Konwersja.log"; }

void AppendToLog(MessageList& messages, const std::string& fileName) {
    AppendToLog(messages, fileName, std::chrono::system_clock::now());
}

void AppendToLog(MessageList& messages, const std::string& fileName, std::chrono::system_clock::time_point now) {
    if (messages.empty()) return;
    messages.insert(messages.begin(), {FormatLocalDateTime(now), ""});
    std::error_code ignored;
    // This goes in front of the timestamp, so the block reads blank, blank, timestamp, blank,
    // messages. A failed existence check counts as a new file and adds no separator.
    if (std::filesystem::exists(fileName, ignored)) messages.insert(messages.begin(), {"", ""});

    std::string block;
    for (const std::string& line : messages) {
        block += Windows1250::FromUtf8(line);
        block += "\r\n";
    }
    // One write of the whole block, in append mode: an earlier run's lines are never touched.
    errno = 0;
    std::ofstream file(fileName, std::ios::binary | std::ios::app);
    if (!file) ThrowFileError("Cannot open the log file", fileName);
    file.write(block.data(), static_cast<std::streamsize>(block.size()));
    file.close();
    if (!file) ThrowFileError("Cannot write the log file", fileName);
}

}  // namespace marlo
