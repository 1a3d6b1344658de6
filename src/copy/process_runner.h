#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace marlo {

// The running child of one RunProcess call, shared with a thread that may want to end it.
// The runner clears it before it reaps the child, and Terminate only signals a child that has not
// been reaped yet, so a late call can never hit an unrelated process that got the same id.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // The child's process id, 0 when there is no child.
    pid_t Pid() const;
    bool IsRunning() const { return Pid() != 0; }

    // Kills the child (and the process group it leads). False when there is no child or it has
    // already ended on its own; its own result then stands.
    bool Terminate();

private:
    friend class ProcessRun;
    void Set(pid_t pid);
    void Clear();

    mutable std::mutex mutex_;
    pid_t pid_ = 0;
};

// State of one captured stream: the read end of its pipe and the raw bytes read so far (no
// conversion of line ends or character set).
struct TReadPipeThreadParam {
    int Pipe = -1;
    std::string Output;
};

// "name=value" lines laid over the current environment for the child. Names compare without
// regard to case; a new name is appended; an empty value removes the name.
using EnvironmentOverlay = std::vector<std::string>;

// The current environment with the overlay applied, as "name=value" lines.
std::vector<std::string> OverlayEnvironment(const std::vector<std::string>& current, const EnvironmentOverlay& overlay);

// Runs a program with its standard output and standard error captured and no standard input.
// commandLine is the argument vector, program path first (used as given, no search of PATH).
// The child runs in the caller's current directory, with the caller's environment or, when given,
// that environment with the overlay applied.
// Returns true when the child was started and ended within the time limit; exitCode then holds its
// exit status (128 + the signal's number when a signal ended it). A child still running at the
// limit is killed and the result is false. A program that cannot be started gives false with
// exitCode -1 and stdOut/stdErr left as they were.
bool RunProcess(const std::vector<std::string>& commandLine, ProcessHandle& processHandle, std::string& stdOut,
                std::string& stdErr, std::int32_t& exitCode, const std::optional<EnvironmentOverlay>& environment,
                std::chrono::milliseconds timeout);

}  // namespace marlo
