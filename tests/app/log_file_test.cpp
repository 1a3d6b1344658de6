/*
 * Tests AppendToLog, which writes a list of messages to the log file as one dated block, together
 * with the program-folder helpers and EndProgram. The fixture fixes the time zone and gives each
 * test its own temporary folder. Each write uses a fixed time point, so the expected bytes
 * (Windows-1250 text with CRLF line ends) can be compared exactly. AppendToLog inserts its date
 * line and blank lines into the caller's list, and the caller is responsible for clearing it.
 */
#include "app/log_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/program.h"

namespace marlo {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A zone an hour east of UTC: the date line must show local time, not UTC.
        setenv("TZ", "CET-1", 1);
        tzset();
        // Including the process id and the test name keeps concurrent runs apart; remove_all first
        // clears anything left by an aborted run.
        folder_ = fs::temp_directory_path() / ("marlo-log-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        file_ = (folder_ / "Konwersja.log").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // 2024-03-05 14:07:31 UTC.
    static std::chrono::system_clock::time_point At(int secondsLater = 0) {
        return std::chrono::system_clock::from_time_t(1709647651 + secondsLater);
    }
    std::string Contents() const {
        std::ifstream in(file_, std::ios::binary);
        // Read in binary mode so the CRLF pairs are compared byte for byte.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder_;
    std::string file_;
};

TEST_F(LogFileTest, BlocksAreAppendedInWindows1250WithCrLf) {
    MessageList first = {"Info: Zażółć gęślą jaźń", "Błąd: ŁÓDŹ"};
    // 14:07:31 UTC is written as 15:07:31 in CET-1.
    AppendToLog(first, file_, At());
    const std::string firstBlock =
        "2024-03-05 15:07:31\r\n"
        "\r\n"
        "Info: Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n"
        "B\xB3\xB9" "d: \xA3\xD3" "D\x8F\r\n";
    EXPECT_EQ(Contents(), firstBlock);
    // The inserted lines stay in the list; the caller empties it.
    EXPECT_EQ(first, (MessageList{"2024-03-05 15:07:31", "", "Info: Zażółć gęślą jaźń", "Błąd: ŁÓDŹ"}));

    // A message that already contains CRLF is written unchanged, not split into lines.
    MessageList second = {"gbak: ERROR\r\n    linia 2", "koniec"};
    // 30 days later gives 2024-04-04; with no daylight-saving rule the hour stays at 15.
    AppendToLog(second, file_, At(3600 * 24 * 30));
    EXPECT_EQ(Contents(), firstBlock +
                              "\r\n"
                              "\r\n"
                              "2024-04-04 15:07:31\r\n"
                              "\r\n"
                              "gbak: ERROR\r\n    linia 2\r\n"
                              "koniec\r\n");
    // Six entries: two separator blanks, the date line, a blank line, and the two messages.
    EXPECT_EQ(second.size(), 6u);
}

// An empty list creates no file and gets no date line, and an existing file stays byte-identical.
TEST_F(LogFileTest, EmptyListWritesNothing) {
    MessageList none;
    AppendToLog(none, file_, At());
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(none.empty());

    { std::ofstream(file_, std::ios::binary) << "old\r\n"; }
    AppendToLog(none, file_, At());
    EXPECT_EQ(Contents(), "old\r\n");
}

TEST_F(LogFileTest, UnwritableFileIsReportedToTheCaller) {
    MessageList messages = {"Info: x"};
    // The folder "brak" does not exist, so the open fails, and the failure reaches the caller as
    // std::system_error.
    EXPECT_THROW(AppendToLog(messages, (folder_ / "brak" / "Konwersja.log").string(), At()), std::system_error);
}

TEST(LogFileName, IsInTheProgramsFolder) {
    const std::string folder = ProgramFolderText();
    ASSERT_FALSE(folder.empty());
    // The folder ends in '/' so that file names can be appended to it directly.
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(folder + fs::path(ProgramFile()).filename().string()));
    EXPECT_EQ(LogFileName(), folder + "Konwersja.log");
}

TEST(EndProgram, EndsAtOnceWithTheCode) {
    // EXPECT_EXIT runs the call in a child process, which must end at once with the given code.
    EXPECT_EXIT(EndProgram(3), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(EndProgram(0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace marlo
