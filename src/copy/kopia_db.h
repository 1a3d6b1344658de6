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
// waiting thread only to terminate gbak or to see how far it has read; the other fields only after
// the worker has finished.
struct TGbakInfo {
    std::vector<std::string> CommandLine;   // program path first; holds the password
    marlo::ProcessHandle ProcessHandle;
    std::string StdOut;
    std::string StdErr;
    std::int32_t ExitCode = -1;
    std::chrono::milliseconds TimeLimit{3600000};  // gbak is ended past it (TKopiaDB::GbakTimeLimit)
};

// A database's size as its server reports it.
struct TDatabaseSize {
    std::int64_t PageSize = 0;
    std::int64_t Pages = 0;
    std::uintmax_t Bytes() const { return static_cast<std::uintmax_t>(PageSize) * static_cast<std::uintmax_t>(Pages); }
};

// How far the gbak run in work has got: Done of Total bytes (Total 0 when not known) after Elapsed.
// A backup counts the backup file written against the source database's size, a restore the part
// of the backup file gbak has read against the file's size.
struct TGbakProgress {
    bool Restore = false;
    std::uintmax_t Done = 0;
    std::uintmax_t Total = 0;
    std::chrono::milliseconds Elapsed{0};
    bool Finished = false;  // gbak has ended with success
    // 0 to 100; 100 only once the run has succeeded; -1 without a total.
    int Percent() const;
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

    // Before gbak runs, the source database's page size and size are read through Connection (when
    // set); they give gbak's time limit and the progress figure, and stay in SourceSize afterwards.
    bool Backup(const std::string& databaseName, const std::string& fileName, const std::string& folder);
    // sourcePageSize: the page size of the database the backup was made from, 0 when not known. The
    // restore keeps it, with 4096 as the floor: forcing 4096 onto a database with larger pages makes
    // its indices deeper and fails an index whose keys do not fit a quarter of a 4096-byte page.
    bool Restore(const std::string& databaseName, const std::string& fileName, const std::string& folder,
                 std::int64_t sourcePageSize = 0);
    // Runs gbak for TGbakInfo; gbak's exit code when it ran to its end within its limit, else -1.
    static int RunGbak(TGbakInfo& info);

    // The page size a restore gives the database: the source's, at least kMinimumPageSize; a value
    // that is no page size at all gives kMinimumPageSize.
    static std::int64_t RestorePageSize(std::int64_t sourcePageSize);
    // How long one gbak run may take for a database or backup file of the given size: the time it
    // needs at kSlowGbakRate, at least kGbakTimeLimit. Only a gbak that is truly stuck is ended.
    static std::chrono::milliseconds GbakTimeLimit(std::uintmax_t bytes);

    // The source database of the last backup as read before it ran; nothing when it could not be read.
    const std::optional<TDatabaseSize>& SourceSize() const { return sourceSize_; }
    // How far the backup or restore in work has got; after it, the last figure (100 % when it
    // succeeded). Nothing before the first one or when no figure can be given. For the thread that
    // runs Backup or Restore, typically from KeepResponsive.
    std::optional<TGbakProgress> CurrentProgress() const;

    // The environment overlay given to gbak: a UTF-8 character type when the program's own
    // environment has none, because gbak reads file and database names in that character set.
    static std::optional<EnvironmentOverlay> GbakEnvironment();

    // Where "2.5/gbak" and "4.0/gbak" are looked for; the program folder unless set otherwise.
    std::string ToolFolder;
    // The connection a backup attaches its source database with (User, Password) to read its size;
    // detached afterwards. None: backups run without the size.
    FbConnection* Connection = nullptr;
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
    static constexpr std::chrono::milliseconds kGbakTimeLimit{3600000};  // the least any gbak run gets
    static constexpr std::uintmax_t kSlowGbakRate = 2000000;  // bytes per second
    static constexpr std::int64_t kMinimumPageSize = 4096;
    static constexpr std::chrono::milliseconds kKeepResponsiveInterval{100};

private:
    // What CurrentProgress measures while a run is in work.
    struct TRunInWork {
        bool Restore = false;
        std::string BackupFile;
        std::uintmax_t Total = 0;
        const TGbakInfo* Info = nullptr;
        std::chrono::steady_clock::time_point Start;
    };

    bool DeletePartialFile(const std::string& path);
    int RunGbakResponsive(TGbakInfo& info);
    std::optional<TDatabaseSize> ReadSourceSize(const std::string& databaseName);
    void StartProgress(bool restore, const std::string& backupFile, std::uintmax_t total, const TGbakInfo& info);
    void EndProgress(bool success);

    MessageList& messages_;
    std::atomic<bool> abort_{false};
    std::optional<TDatabaseSize> sourceSize_;
    std::optional<TRunInWork> inWork_;
    mutable std::optional<TGbakProgress> lastProgress_;
    std::mutex waitMutex_;
    std::condition_variable waitSignal_;
};

}  // namespace marlo
