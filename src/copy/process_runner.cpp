#include "copy/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace marlo {

class ProcessRun {
public:
    static void Set(ProcessHandle& handle, pid_t pid) { handle.Set(pid); }
    static void Clear(ProcessHandle& handle) { handle.Clear(); }
};

namespace {

using Clock = std::chrono::steady_clock;

// How long the runner keeps reading after the child has ended: only a descendant that kept the
// child's output handles can hold the pipes open that long, and its output is not the child's.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);
// Poll slice when the kernel offers no process descriptor to wait on.
constexpr int kFallbackSliceMs = 20;

// True when the child has ended; leaves it unreaped so its id stays reserved.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid != 0;
}

void KillChild(pid_t pid) {
    // The child leads its own process group, so helpers it started go with it.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A pipe whose descriptors are all above the standard ones, so the child's redirections can never
// collide with them.
bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] < 3) {
            int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
            ::close(fds[i]);
            fds[i] = moved;
        }
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return readEnd.Valid() && writeEnd.Valid();
}

int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

std::string NameOf(const std::string& line) {
    return line.substr(0, line.find('='));
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Reads what is there; false once the stream has ended or failed.
bool ReadSome(TReadPipeThreadParam& reader) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(reader.Pipe, buffer, sizeof buffer);
        if (n > 0) {
            reader.Output.append(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

pid_t ProcessHandle::Pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

bool ProcessHandle::Terminate() {
    std::lock_guard lock(mutex_);
    if (pid_ == 0 || HasEnded(pid_)) return false;
    KillChild(pid_);
    return true;
}

void ProcessHandle::Set(pid_t pid) {
    std::lock_guard lock(mutex_);
    pid_ = pid;
}

void ProcessHandle::Clear() {
    std::lock_guard lock(mutex_);
    pid_ = 0;
}

std::vector<std::string> OverlayEnvironment(const std::vector<std::string>& current, const EnvironmentOverlay& overlay) {
    std::vector<std::string> lines = current;
    for (const std::string& entry : overlay) {
        const std::string name = NameOf(entry);
        const bool remove = entry.size() <= name.size() + 1;
        bool found = false;
        for (auto it = lines.begin(); it != lines.end();) {
            if (SameName(NameOf(*it), name)) {
                if (remove || found) {
                    it = lines.erase(it);
                    continue;
                }
                // The name keeps its spelling: only the value is the caller's.
                *it = NameOf(*it) + entry.substr(name.size());
                found = true;
            }
            ++it;
        }
        if (!found && !remove) lines.push_back(entry);
    }
    return lines;
}

bool RunProcess(const std::vector<std::string>& commandLine, ProcessHandle& processHandle, std::string& stdOut,
                std::string& stdErr, std::int32_t& exitCode, const std::optional<EnvironmentOverlay>& environment,
                std::chrono::milliseconds timeout) {
    exitCode = -1;
    ProcessRun::Clear(processHandle);
    if (commandLine.empty() || commandLine.front().empty()) return false;

    std::vector<std::string> envLines;
    std::vector<char*> envp;
    if (environment) {
        std::vector<std::string> current;
        for (char** e = environ; e && *e; ++e) current.emplace_back(*e);
        envLines = OverlayEnvironment(current, *environment);
        for (std::string& line : envLines) envp.push_back(line.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> args = commandLine;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    TReadPipeThreadParam out;
    TReadPipeThreadParam err;
    Fd outRead, outWrite, errRead, errWrite;
    if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) return false;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // No standard input at all: a program that asks a question there (gbak asks for the next volume
    // of a truncated backup) then ends instead of waiting for an answer that never comes.
    ::posix_spawn_file_actions_addclose(&actions, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    int spawnError = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                                   environment ? envp.data() : environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) return false;

    ProcessRun::Set(processHandle, pid);
    // Our copies of the write ends go at once, so the pipes report their end when the child's do.
    outWrite.Reset();
    errWrite.Reset();

    out.Pipe = outRead.Get();
    err.Pipe = errRead.Get();
    ::fcntl(out.Pipe, F_SETFL, ::fcntl(out.Pipe, F_GETFL) | O_NONBLOCK);
    ::fcntl(err.Pipe, F_SETFL, ::fcntl(err.Pipe, F_GETFL) | O_NONBLOCK);
    bool outOpen = true;
    bool errOpen = true;

    Fd processFd(OpenProcessFd(pid));
    const auto deadline = Clock::now() + timeout;
    bool ended = false;
    bool timedOut = false;
    Clock::time_point drainUntil{};

    while (!ended || outOpen || errOpen) {
        const auto now = Clock::now();
        if (!ended && !timedOut && now >= deadline) {
            KillChild(pid);
            timedOut = true;
        }
        if (ended && now >= drainUntil) break;

        pollfd fds[3];
        nfds_t count = 0;
        int outIndex = -1, errIndex = -1, procIndex = -1;
        if (outOpen) { outIndex = static_cast<int>(count); fds[count++] = {out.Pipe, POLLIN, 0}; }
        if (errOpen) { errIndex = static_cast<int>(count); fds[count++] = {err.Pipe, POLLIN, 0}; }
        if (!ended && processFd.Valid()) { procIndex = static_cast<int>(count); fds[count++] = {processFd.Get(), POLLIN, 0}; }

        auto limit = ended ? drainUntil : (timedOut ? now + std::chrono::milliseconds(100) : deadline);
        long long waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count() + 1;
        if (!ended && !processFd.Valid()) waitMs = std::min<long long>(waitMs, kFallbackSliceMs);
        if (waitMs < 0) waitMs = 0;
        if (waitMs > 60000) waitMs = 60000;

        int ready = ::poll(fds, count, static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            if (outIndex >= 0 && fds[outIndex].revents) outOpen = ReadSome(out);
            if (errIndex >= 0 && fds[errIndex].revents) errOpen = ReadSome(err);
        }
        if (!ended && (procIndex >= 0 ? (ready > 0 && fds[procIndex].revents) : HasEnded(pid))) {
            ended = true;
            drainUntil = Clock::now() + kDrainAfterExit;
        }
    }
    if (!ended) {
        // Only reached when poll itself failed: make sure the child does not outlive the call.
        KillChild(pid);
    }

    // Cleared before the child is reaped: from here on nobody can signal this process id.
    ProcessRun::Clear(processHandle);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid) {
        if (WIFEXITED(status))
            exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            exitCode = 128 + WTERMSIG(status);
    }

    stdOut = std::move(out.Output);
    stdErr = std::move(err.Output);
    return !timedOut && reaped == pid;
}

}  // namespace marlo
