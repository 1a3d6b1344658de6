#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/message_list.h"
#include "copy/process_runner.h"

namespace marlo {
class FbConnection;
}  // namespace marlo

namespace marlo {

// What one backup shares with the worker thread that runs gbak. ProcessHandle is read by the
// waiting thread only to terminate gbak; the other fields only after the worker has finished.
struct TGbakInfo {
    std::vector<std::string> CommandLine;   // program path first; holds the password
    marlo::ProcessHandle ProcessHandle;
    std::string StdOut;
    std::string StdErr;
    std::int32_t ExitCode = -1;
};

// The copy engine: backs up a source database with the old server's gbak, restores a backup with
// the new server's gbak, tests whether a source database exists, and names backup folders and
// database files. Every line it writes goes to the run's message list; the password never does.
class TKopiaDB {
public:
    // Bytes available to the user on the file system that holds the given folder; nothing when the
    // query fails.
    using FreeSpaceFunction = std::function<std::optional<std::uintmax_t>(const std::string& folder)>;

    explicit TKopiaDB(MessageList& messages);
    TKopiaDB(const TKopiaDB&) = delete;
    TKopiaDB& operator=(const TKopiaDB&) = delete;

    std::string User;
    std::string Password;

    // May be set from another thread while a backup runs; the backup then ends at once.
    bool Abort() const { return abort_.load(); }
    void SetAbort(bool value);

    // The file name of a database: kind 0 global, 1 company, 2 attachments; extension index 0 "fdb",
    // 1 "gdb"; the company number is ignored for kind 0.
    static std::string DatabaseFileName(int kind, int extensionIndex, int companyNumber);
    // The backup subfolder of a configuration, with a trailing separator.
    static std::string ConfigurationFolderName(const std::string& configurationName);
    // The folder of the running program, with a trailing separator.
    static std::string ProgramFolder();
    // The backup file of a database in a configuration's backup folder.
    static std::string BackupFileName(const std::string& folder, const std::string& fileName);

    // 0 the database exists, 1 its file does not exist, 2 any other Firebird error. Attaches and
    // detaches the connection the caller owns (the data module's); other errors propagate.
    int CheckDatabase(FbConnection& connection, const std::string& databaseName);

    bool Backup(const std::string& databaseName, const std::string& fileName, const std::string& folder);
    bool Restore(const std::string& databaseName, const std::string& fileName, const std::string& folder);
    // Runs gbak for TGbakInfo; gbak's exit code when it ran to its end within the limit, else -1.
    static int RunGbak(TGbakInfo& info);

    // The environment overlay given to gbak: a UTF-8 character type when the program's own
    // environment has none, because gbak reads file and database names in that character set.
    static std::optional<EnvironmentOverlay> GbakEnvironment();

    // Where "2.5/gbak" and "4.0/gbak" are looked for; the program folder unless set otherwise.
    std::string ToolFolder;
    // The free-space query of the backup's guard; std::filesystem::space unless replaced.
    FreeSpaceFunction FreeSpace;
    // Told when a backup or restore starts (true) and ends (false), so a window can show a busy cursor.
    std::function<void(bool busy)> BusyIndicator;
    // Called about every kKeepResponsiveInterval while a backup or restore waits for gbak, on the
    // waiting thread, so that a window can handle its messages (and set Abort) meanwhile. When set, a
    // restore runs gbak on a worker thread as a backup does.
    std::function<void()> KeepResponsive;

    static constexpr std::uintmax_t kMinimumFreeSpace = 104857600;  // 100 MiB
    static constexpr std::chrono::milliseconds kFreeSpaceInterval{5000};
    static constexpr std::chrono::milliseconds kGbakTimeLimit{3600000};
    static constexpr std::chrono::milliseconds kKeepResponsiveInterval{100};

private:
    bool DeletePartialFile(const std::string& path);
    int RunGbakResponsive(TGbakInfo& info);

    MessageList& messages_;
    std::atomic<bool> abort_{false};
    std::mutex waitMutex_;
    std::condition_variable waitSignal_;
};

}  // namespace marlo
