/*
 * Backs up a database to a .fbk file with the old gbak and restores it with the new one, each run
 * on a worker thread while the calling thread waits. Backup and RunGbakResponsive share waitMutex_
 * and waitSignal_ with SetAbort: the worker sets its result under the mutex and notifies, and the
 * waiting loop wakes on that, on an abort, to call KeepResponsive, or to test free space.
 * StartProgress, CurrentProgress and EndProgress bracket each run: a backup's progress is the size
 * of the file written so far, a restore's is gbak's read offset in the backup file, found through
 * /proc. Failed or aborted backups delete the partial file so that it is never restored.
 */
#include "copy/kopia_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/text_utils.h"
#include "config/database_names.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/server_rules.h"

namespace marlo {

namespace fs = std::filesystem;

namespace {

// "I/O error ... open failed": with kFbErrorIoError it means the file is not there. The same I/O
// error also comes with other causes (a file held by another server gives "already opened"), and
// such a database exists.
constexpr long kFbErrorOpenFailed = 335544734;

// The platform's path separator as one char, used to end ProgramFolder with it.
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);


// Drops '-' and '_' and folds ASCII upper case to lower case before searching, so "en_US.UTF-8"
// becomes "enusutf8" and matches, while "C" or "pl_PL.ISO-8859-2" does not.
bool IsUtf8Locale(std::string value) {
    std::string folded;
    for (char c : value) {
        if (c == '-' || c == '_') continue;
        folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return folded.find("utf8") != std::string::npos;
}

// Tells the indicator about a backup or restore for as long as it runs, also when it ends by an error.
class BusyScope {
public:
    // Keeps a reference to the std::function, so the caller's function object must outlive the
    // scope; an empty indicator is skipped at both ends.
    explicit BusyScope(const std::function<void(bool)>& indicator) : indicator_(indicator) {
        if (indicator_) indicator_(true);
    }
    ~BusyScope() {
        if (indicator_) indicator_(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void(bool)>& indicator_;
};

// Bytes available to this process on the folder's file system; nullopt when the query fails, which
// the Backup loop treats as "keep the last figure".
std::optional<std::uintmax_t> FileSystemFreeSpace(const std::string& folder) {
    std::error_code error;
    fs::space_info info = fs::space(fs::path(folder), error);
    if (error) return std::nullopt;
    return info.available;
}

// Runs the action on every way out of the scope, exceptions included; the destructor calls it
// unconditionally, so the action must not be empty.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> action_;
};

// How far a process, or a process it started, has got in a file it has open: the offset of its
// descriptor of that file as /proc shows it. gbak reads a backup file front to back, so for a
// restore this is its progress. Nothing where /proc does not tell.
std::optional<std::uintmax_t> FileOffsetOf(pid_t pid, const struct stat& file, int depth = 0) {
    // A pid of zero or less means no process has been started yet.
    if (pid <= 0) return std::nullopt;
    const std::string process = "/proc/" + std::to_string(pid);
    std::optional<std::uintmax_t> offset;
    std::error_code error;
    // Each entry of fd links to an open file; stat follows the link, and a matching device and
    // inode identify the backup file whatever path gbak opened it by. An iteration error (process
    // gone, no permission) ends the loop.
    for (fs::directory_iterator it(process + "/fd", error), end; !error && it != end; it.increment(error)) {
        struct stat opened {};
        if (::stat(it->path().c_str(), &opened) != 0 || opened.st_dev != file.st_dev || opened.st_ino != file.st_ino)
            continue;
        // fdinfo holds a "pos:" key followed by the offset; only the first "pos:" of each
        // descriptor is read, and the largest offset over all descriptors of the file is kept.
        std::ifstream info(process + "/fdinfo/" + it->path().filename().string());
        std::string key;
        std::uintmax_t position = 0;
        while (info >> key) {
            if (key != "pos:") continue;
            if (info >> position) offset = std::max(offset.value_or(0), position);
            break;
        }
    }
    // A wrapper that did not exec gbak leaves gbak as its child.
    if (!offset && depth < 3) {
        // The children file lists the child pids separated by spaces; each is searched in turn, at
        // most three levels below the first process.
        std::ifstream children(process + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0;
        while (children >> child)
            if (auto found = FileOffsetOf(child, file, depth + 1)) offset = std::max(offset.value_or(0), *found);
    }
    return offset;
}

}  // namespace

// Returns -1 when the total is unknown. Example: Done 50 of Total 200 gives 25; a Done at or above
// Total gives 99 until Finished is set, which gives 100.
int TGbakProgress::Percent() const {
    if (Finished) return 100;
    if (Total == 0) return -1;
    // Not yet done until gbak says so: a restore still builds its indices after its last read.
    return static_cast<int>(std::min(99.0L, static_cast<long double>(Done) * 100 / static_cast<long double>(Total)));
}

// FreeSpace starts as the file-system query and is kept as a replaceable function, which Backup
// tests before calling.
TKopiaDB::TKopiaDB(MessageList& messages)
    : ToolFolder(ProgramFolder()), FreeSpace(FileSystemFreeSpace), messages_(messages) {}

// The flag is stored under waitMutex_ so that a wait cannot check its predicate, miss the change
// and then sleep through the notify.
void TKopiaDB::SetAbort(bool value) {
    {
        std::lock_guard lock(waitMutex_);
        abort_.store(value);
    }
    waitSignal_.notify_all();
}

std::string TKopiaDB::DatabaseFileName(int kind, int extensionIndex, int companyNumber) {
    return marlo::DatabaseFileName(kind, extensionIndex, companyNumber);
}

std::string TKopiaDB::ConfigurationFolderName(const std::string& configurationName) {
    return marlo::ConfigurationFolderName(configurationName);
}

// Ensures a trailing separator so that a file name can be appended directly; an empty folder
// becomes just the separator.
std::string TKopiaDB::ProgramFolder() {
    std::string folder = marlo::ProgramFolder().string();
    if (folder.empty() || folder.back() != kSeparator) folder.push_back(kSeparator);
    return folder;
}

// Strips the extension only when the last dot comes after the last slash or backslash:
// "dane/firma.fdb" gives folder + "dane/firma.fbk", but "dir.v2/base" gives folder +
// "dir.v2/base.fbk". The folder is prepended as it is, so it must end with a separator.
std::string TKopiaDB::BackupFileName(const std::string& folder, const std::string& fileName) {
    std::string name = fileName;
    const size_t dot = name.find_last_of('.');
    const size_t separator = name.find_last_of("/\\");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) name.erase(dot);
    return folder + name + ".fbk";
}

// Takes the first non-empty of LC_ALL, LC_CTYPE and LANG, the order in which they decide the
// character type. When that is not UTF-8, or none is set, gbak gets LC_ALL=C.UTF-8; nullopt leaves
// the environment unchanged.
std::optional<EnvironmentOverlay> TKopiaDB::GbakEnvironment() {
    std::string effective;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            effective = value;
            break;
        }
    }
    if (IsUtf8Locale(effective)) return std::nullopt;
    return EnvironmentOverlay{"LC_ALL=C.UTF-8"};
}

// Gives gbak's exit code, or -1 when RunProcess reports that it could not run the command or
// throws.
int TKopiaDB::RunGbak(TGbakInfo& info) {
    try {
        if (RunProcess(info.CommandLine, info.ProcessHandle, info.StdOut, info.StdErr, info.ExitCode,
                       GbakEnvironment(), info.TimeLimit))
            return info.ExitCode;
    } catch (...) {
    }
    return -1;
}

// Accepts only powers of two from 1024 to 32768 (x & (x - 1) is zero only for a power of two),
// then raises them to at least kMinimumPageSize; anything else, such as 3000 or 0, gives
// kMinimumPageSize.
std::int64_t TKopiaDB::RestorePageSize(std::int64_t sourcePageSize) {
    const bool pageSize = sourcePageSize >= 1024 && sourcePageSize <= 32768 && (sourcePageSize & (sourcePageSize - 1)) == 0;
    return pageSize ? std::max(kMinimumPageSize, sourcePageSize) : kMinimumPageSize;
}

// Milliseconds for bytes at kSlowGbakRate bytes per second, with the whole seconds and the
// remainder computed apart so that bytes * 1000 cannot overflow: 2.5 times the rate gives 2000 +
// 500 = 2500 ms. The result is clamped between kGbakTimeLimit and the largest count milliseconds
// can hold.
std::chrono::milliseconds TKopiaDB::GbakTimeLimit(std::uintmax_t bytes) {
    const std::uintmax_t milliseconds = bytes / kSlowGbakRate * 1000 + bytes % kSlowGbakRate * 1000 / kSlowGbakRate;
    const std::uintmax_t floor = static_cast<std::uintmax_t>(kGbakTimeLimit.count());
    const std::uintmax_t ceiling = static_cast<std::uintmax_t>(std::chrono::milliseconds::max().count());
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::clamp(milliseconds, floor, ceiling)));
}

// Attaches only to read the page size and allocated pages; nullopt when there is no Connection,
// the attach fails, or either figure is zero.
std::optional<TDatabaseSize> TKopiaDB::ReadSourceSize(const std::string& databaseName) {
    if (Connection == nullptr) return std::nullopt;
    try {
        Connection->Attach(databaseName, AttachParams(User, Password));
        TDatabaseSize size{Connection->PageSize(), Connection->AllocatedPages()};
        Connection->Detach();
        if (size.PageSize > 0 && size.Pages > 0) return size;
    } catch (const std::exception&) {
        // gbak reports what is wrong with the database in its own words.
        Connection->Detach();
    }
    return std::nullopt;
}

// inWork_ keeps a pointer to info, so info must outlive the run until EndProgress; Backup and
// Restore declare their ScopeExit after info, so it runs first.
void TKopiaDB::StartProgress(bool restore, const std::string& backupFile, std::uintmax_t total, const TGbakInfo& info) {
    inWork_ = TRunInWork{restore, backupFile, total, &info, std::chrono::steady_clock::now()};
    lastProgress_ = TGbakProgress{restore, 0, total, std::chrono::milliseconds(0), false};
}

// Polls once more for the final figure; on success marks Finished and sets Done to Total so that
// Percent gives 100. A second call finds inWork_ reset and returns at once.
void TKopiaDB::EndProgress(bool success) {
    if (!inWork_) return;
    CurrentProgress();
    if (success && lastProgress_) {
        lastProgress_->Finished = true;
        if (lastProgress_->Total > 0) lastProgress_->Done = lastProgress_->Total;
    }
    inWork_.reset();
}

// Writes lastProgress_ from a const method. A failed stat or file_size keeps the previous Done;
// once the run has ended, the last stored figure is returned unchanged.
std::optional<TGbakProgress> TKopiaDB::CurrentProgress() const {
    if (!inWork_) return lastProgress_;
    TGbakProgress progress = lastProgress_.value_or(TGbakProgress{});
    progress.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             inWork_->Start);
    if (inWork_->Restore) {
        struct stat file {};
        if (::stat(inWork_->BackupFile.c_str(), &file) == 0)
            if (auto offset = FileOffsetOf(inWork_->Info->ProcessHandle.Pid(), file)) progress.Done = *offset;
    } else {
        std::error_code error;
        const std::uintmax_t written = fs::file_size(fs::path(inWork_->BackupFile), error);
        if (!error) progress.Done = written;
    }
    lastProgress_ = progress;
    return progress;
}

// Returns 0 when the attach works, 1 when both error codes say the file is not there, and 2 for
// any other FbError; other exceptions propagate.
int TKopiaDB::CheckDatabase(FbConnection& connection, const std::string& databaseName) {
    try {
        connection.Attach(databaseName, AttachParams(User, Password));
        connection.Detach();
        return 0;
    } catch (const FbError& error) {
        connection.Detach();
        if (error.HasCode(kFbErrorIoError) && error.HasCode(kFbErrorOpenFailed)) return 1;
        return 2;
    }
}

// Up to ten removal attempts. symlink_status does not follow links, so a dangling link counts as
// present and is itself removed. Returns true as soon as nothing is at the path.
bool TKopiaDB::DeletePartialFile(const std::string& path) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error))) return true;
        fs::remove(path, error);
    }
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return true;
    messages_.push_back("Błąd: nie udało się usunąć szczątkowego pliku archiwum.");
    return false;
}

bool TKopiaDB::Backup(const std::string& databaseName, const std::string& fileName, const std::string& folder) {
    BusyScope busy(BusyIndicator);
    sourceSize_.reset();
    lastProgress_.reset();
    const std::string backupFile = BackupFileName(folder, fileName);
    messages_.push_back("Info: Początek kopiowania " + databaseName + " do " + backupFile);
    bool success = false;

    std::error_code folderError;
    // The error from create_directories is ignored; what decides is whether a directory exists
    // afterwards.
    fs::create_directories(fs::path(folder), folderError);
    if (folder.empty() || !fs::is_directory(fs::path(folder), folderError)) {
        messages_.push_back("Błąd: nie udało się utworzyć folderu na dane tymczasowe.");
        messages_.push_back("");
        return false;
    }

    TGbakInfo info;
    try {
        info.CommandLine = {OldGbakPath(ToolFolder).string(), "-b", "-t", "-g", "-ig", databaseName, backupFile,
                            "-user", User, "-pass", Password};
    } catch (const std::exception& e) {
        messages_.push_back(std::string("Błąd: nie udało się połączenie z serwerem baz danych. Powód:\r\n") +
                            e.what());
        messages_.push_back("");
        return false;
    }

    // An unknown size counts as 0 bytes: the time limit falls to its floor and the progress total
    // is 0, so Percent reports -1.
    sourceSize_ = ReadSourceSize(databaseName);
    info.TimeLimit = GbakTimeLimit(sourceSize_ ? sourceSize_->Bytes() : 0);
    StartProgress(false, backupFile, sourceSize_ ? sourceSize_->Bytes() : 0, info);
    // Ends progress on every early exit; the later EndProgress(success) makes this call a no-op.
    ScopeExit endProgress([this] { EndProgress(false); });

    // Cleared before the worker starts, so an abort left set by an earlier run does not end this
    // one at once.
    abort_.store(false);
    bool workerDone = false;
    int workerResult = -1;
    std::thread worker;
    try {
        // The worker captures info and the flags by reference and publishes its result under
        // waitMutex_ before notifying, so the loop's predicate sees both together.
        worker = std::thread([&] {
            int result = RunGbak(info);
            {
                std::lock_guard lock(waitMutex_);
                workerResult = result;
                workerDone = true;
            }
            waitSignal_.notify_all();
        });

        // Wakes the moment gbak ends or an abort is asked for; in between, the free space on the
        // target is tested every interval while gbak runs.
        std::optional<std::uintmax_t> freeSpace;
        auto nextCheck = std::chrono::steady_clock::now() + kFreeSpaceInterval;
        std::unique_lock lock(waitMutex_);
        for (;;) {
            auto wakeAt = nextCheck;
            // Wakes at the next free-space check or, when KeepResponsive is set, within its
            // interval, whichever comes first.
            if (KeepResponsive) wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() + kKeepResponsiveInterval);
            waitSignal_.wait_until(lock, wakeAt, [&] { return workerDone || abort_.load(); });
            if (workerDone || abort_.load()) break;
            if (KeepResponsive) {
                // Unlocked: the window may set Abort from inside.
                lock.unlock();
                KeepResponsive();
                lock.lock();
                if (workerDone || abort_.load()) break;
            }
            // Woken for KeepResponsive only; the free-space check is not due yet.
            if (std::chrono::steady_clock::now() < nextCheck) continue;
            lock.unlock();
            // A failed query keeps the last figure; without any figure there is nothing to judge by.
            if (auto measured = FreeSpace ? FreeSpace(folder) : std::nullopt) freeSpace = measured;
            lock.lock();
            if (workerDone) break;
            if (freeSpace && *freeSpace < kMinimumFreeSpace) {
                messages_.push_back("Błąd: zabrakło wolnego miejsca na docelowym dysku.");
                // Setting the abort flag sends control into the termination branch below, which
                // stops gbak and deletes the partial file.
                abort_.store(true);
                break;
            }
            nextCheck += kFreeSpaceInterval;
        }
        bool finished = workerDone;
        lock.unlock();

        if (!finished) {
            // Aborted. gbak is terminated until the worker reports back, as it may not have been
            // started yet; when it ended on its own in the same moment, its result stands and a
            // finished backup is kept.
            lock.lock();
            while (!workerDone) {
                lock.unlock();
                info.ProcessHandle.Terminate();
                lock.lock();
                waitSignal_.wait_for(lock, std::chrono::milliseconds(50), [&] { return workerDone; });
            }
            lock.unlock();
            worker.join();
            // An aborted wait still keeps a backup if gbak had already ended with exit code 0.
            finished = workerResult == 0;
            if (!finished) {
                DeletePartialFile(backupFile);
                messages_.push_back("Kopia została przerwana.");
            }
        }
        if (finished) {
            success = workerResult == 0;
            if (!success && !info.StdOut.empty()) messages_.push_back("Info: " + info.StdOut);
            if (!info.StdErr.empty()) messages_.push_back("Bład: " + info.StdErr);
            // What a failed gbak leaves behind is not a usable backup, and stage 2 would restore it.
            if (!success) DeletePartialFile(backupFile);
        }
    } catch (const std::exception& e) {
        // gbak is terminated before the join so that the worker is not left waiting on it; if the
        // thread itself failed to start, worker is not joinable.
        info.ProcessHandle.Terminate();
        if (worker.joinable()) worker.join();
        messages_.push_back(std::string("Błąd: ") + e.what());
        DeletePartialFile(backupFile);
        success = false;
    }
    if (worker.joinable()) worker.join();
    EndProgress(success);

    if (success) messages_.push_back("Info: kopia bazy została utworzona.");
    messages_.push_back("");
    return success;
}

// Used by Restore only when KeepResponsive is set; calls it every kKeepResponsiveInterval until
// the worker reports. An exception from KeepResponsive terminates gbak, joins the worker and is
// rethrown.
int TKopiaDB::RunGbakResponsive(TGbakInfo& info) {
    bool workerDone = false;
    int workerResult = -1;
    std::thread worker([&] {
        int result = RunGbak(info);
        {
            std::lock_guard lock(waitMutex_);
            workerResult = result;
            workerDone = true;
        }
        waitSignal_.notify_all();
    });
    try {
        std::unique_lock lock(waitMutex_);
        while (!waitSignal_.wait_for(lock, kKeepResponsiveInterval, [&] { return workerDone; })) {
            lock.unlock();
            KeepResponsive();
            lock.lock();
        }
    } catch (...) {
        // gbak must not outlive the wait that owns its record; it may not have started yet.
        std::unique_lock lock(waitMutex_);
        while (!workerDone) {
            lock.unlock();
            info.ProcessHandle.Terminate();
            lock.lock();
            waitSignal_.wait_for(lock, std::chrono::milliseconds(50), [&] { return workerDone; });
        }
        lock.unlock();
        worker.join();
        throw;
    }
    worker.join();
    return workerResult;
}

// A missing backup file counts as success and posts the usual "restored" message, so the
// conversion that follows still runs.
bool TKopiaDB::Restore(const std::string& databaseName, const std::string& fileName, const std::string& folder,
                       std::int64_t sourcePageSize) {
    BusyScope busy(BusyIndicator);
    lastProgress_.reset();
    const std::string backupFile = BackupFileName(folder, fileName);
    std::error_code error;
    if (!fs::exists(fs::path(backupFile), error)) {
        messages_.push_back("Info: Plik kopii \"" + backupFile + "\" nie istnieje. Odtwarzanie bazy zostało pominięte.");
        messages_.push_back("Info: kopia bazy została odtworzona, uruchamianie konwersji.");
        return true;
    }
    messages_.push_back("Info: Początek odtwarzania do " + databaseName + " z " + backupFile);

    TGbakInfo info;
    info.CommandLine = {NewGbakPath(ToolFolder).string(), "-c", "-p", std::to_string(RestorePageSize(sourcePageSize)),
                        "-r", "-o", backupFile, databaseName, "-user", User, "-pass", Password};
    std::error_code sizeError;
    // The backup's size is both the progress total and the basis of the time limit; an unreadable
    // size counts as 0.
    std::uintmax_t backupSize = fs::file_size(fs::path(backupFile), sizeError);
    if (sizeError) backupSize = 0;
    info.TimeLimit = GbakTimeLimit(backupSize);
    StartProgress(true, backupFile, backupSize, info);
    ScopeExit endProgress([this] { EndProgress(false); });
    // With KeepResponsive the wait runs on a worker thread; without it, gbak runs on this thread
    // and blocks until it ends.
    const bool success = (KeepResponsive ? RunGbakResponsive(info) : RunGbak(info)) == 0;
    EndProgress(success);
    if (!success && !info.StdOut.empty()) messages_.push_back("Info: " + info.StdOut);
    if (!success && !info.StdErr.empty()) messages_.push_back("Bład: " + info.StdErr);
    if (success) messages_.push_back("Info: kopia bazy została odtworzona, uruchamianie konwersji.");
    return success;
}

}  // namespace marlo
