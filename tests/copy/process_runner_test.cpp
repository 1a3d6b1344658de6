/*
 * Checks RunProcess, which runs a command with no standard input, fills two strings with its
 * standard output and error, reports an exit code, and keeps the child's pid in a ProcessHandle
 * only while the child runs. A table covers exit codes, signals, a time limit, large output, the
 * working directory and a missing program. Other tests cover environment overlays and stopping the
 * child from another thread through the shared handle.
 */
#include "copy/process_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace marlo {
namespace {

using namespace std::chrono_literals;

// One row of the table: a command, its time limit, and what RunProcess should return and leave in
// exitCode and the two strings.
struct RunnerCase {
    const char* name;
    std::vector<std::string> command;
    std::chrono::milliseconds limit;
    bool result;
    std::int32_t exitCode;
    std::string stdOut;   // compared when outSize is 0
    // Nonzero only for the large-output case, where just sizes are checked and standard error must
    // be 3000000 bytes.
    size_t outSize;
    std::string stdErr;
};

std::string Sh() { return "/bin/sh"; }

TEST(ProcessRunnerTest, Cases) {
    const std::string cwd = std::filesystem::current_path().string();
    // A child killed by signal 9 reports 128 + 9, whether the limit stopped it (false) or it
    // killed itself (true); a program that cannot start gives false, -1 and untouched strings.
    const std::vector<RunnerCase> cases = {
        {"only standard error", {Sh(), "-c", "printf 'bad thing\\nmore' >&2"}, 10s, true, 0, "", 0, "bad thing\nmore"},
        {"exit code 3", {Sh(), "-c", "echo out; exit 3"}, 10s, true, 3, "out\n", 0, ""},
        {"past the limit", {Sh(), "-c", "echo started; exec sleep 30"}, 300ms, false, 128 + 9, "started\n", 0, ""},
        {"megabytes on both streams",
         {Sh(), "-c", "head -c 3000000 /dev/zero >&2 & head -c 6000000 /dev/zero; wait"}, 20s, true, 0, "", 6000000, ""},
        {"a signal is not success", {Sh(), "-c", "kill -KILL $$"}, 10s, true, 128 + 9, "", 0, ""},
        {"no standard input: a reader ends at once", {Sh(), "-c", "read answer; echo read=$?"}, 10s, true, 0, "read=1\n", 0, ""},
        {"caller's current directory", {Sh(), "-c", "pwd"}, 10s, true, 0, cwd + "\n", 0, ""},
        {"program does not exist", {"/nonexistent/marlo-no-such-program", "x"}, 10s, false, -1, "untouched", 0, "untouched"},
    };
    for (const RunnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessHandle handle;
        // Sentinel values show whether RunProcess wrote to the outputs at all.
        std::string out = "untouched", err = "untouched";
        std::int32_t exitCode = 12345;
        const auto start = std::chrono::steady_clock::now();
        const bool result = RunProcess(c.command, handle, out, err, exitCode, std::nullopt, c.limit);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_EQ(handle.Pid(), 0);
        // Three seconds of slack; in the 300 ms case this proves sleep 30 was stopped, not waited
        // for.
        EXPECT_LT(took, c.limit + 3s);
        if (c.outSize) {
            EXPECT_EQ(out.size(), c.outSize);
            EXPECT_EQ(err.size(), 3000000u);
        } else {
            EXPECT_EQ(out, c.stdOut);
            EXPECT_EQ(err, c.stdErr);
        }
    }
}

// Keys match ignoring case and keep the current spelling (Lc_All); an empty value removes a
// variable and adds nothing when it is absent (GONE); new keys are appended in order.
TEST(ProcessRunnerTest, EnvironmentOverlayReplacesRemovesAndAppendsIgnoringCase) {
    const std::vector<std::string> current = {"PATH=/usr/bin", "HOME=/root", "Lc_All=C", "KEEP=1"};
    EXPECT_EQ(OverlayEnvironment(current, {"path=/bin", "home=", "LC_ALL=C.UTF-8", "NEW=x", "GONE="}),
              (std::vector<std::string>{"PATH=/bin", "Lc_All=C.UTF-8", "KEEP=1", "NEW=x"}));

    // The child sees exactly the overlaid environment; without an overlay it inherits ours.
    ::setenv("MARLO_RUNNER_TEST", "inherited", 1);
    ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = 0;
    ASSERT_TRUE(RunProcess({"/usr/bin/env"}, handle, out, err, exitCode,
                           EnvironmentOverlay{"marlo_runner_test=", "MARLO_ADDED=a b=c"}, 10s));
    // The lowercase key still removed the inherited variable, and a value containing '=' arrives
    // whole.
    EXPECT_EQ(out.find("MARLO_RUNNER_TEST="), std::string::npos);
    EXPECT_NE(out.find("\nMARLO_ADDED=a b=c\n"), std::string::npos);
    ASSERT_TRUE(RunProcess({"/usr/bin/env"}, handle, out, err, exitCode, std::nullopt, 10s));
    EXPECT_NE(out.find("MARLO_RUNNER_TEST=inherited\n"), std::string::npos);
}

TEST(ProcessRunnerTest, AnotherThreadTerminatesTheRunningChild) {
    ProcessHandle handle;
    std::string out, err;
    std::int32_t exitCode = 0;
    std::atomic<bool> done{false};
    bool result = false;
    std::thread runner([&] {
        result = RunProcess({"/bin/sh", "-c", "echo up; exec sleep 30"}, handle, out, err, exitCode, std::nullopt, 60s);
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    while (handle.Pid() == 0 && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(5ms);
    // Polling until the pid appears gives Terminate a running child to stop.
    const pid_t pid = handle.Pid();
    ASSERT_NE(pid, 0);
    EXPECT_EQ(::getpgid(pid), pid);  // leads its own group, so its helpers go with it
    // No time limit was passed, so RunProcess still returns true, with 128 + 9 as the exit code.
    EXPECT_TRUE(handle.Terminate());
    runner.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(exitCode, 128 + 9);
    EXPECT_EQ(handle.Pid(), 0);
    // With no child left, Terminate returns false.
    EXPECT_FALSE(handle.Terminate());

}

}  // namespace
}  // namespace marlo
