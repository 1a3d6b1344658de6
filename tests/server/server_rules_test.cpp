/*
 * Checks the server rules as pure functions against tables of inputs and expected strings. The
 * rules cover database and security database names built from protocol, server, port, folder and
 * tunnel flag, the attach and transaction parameters, how an engine version text is read and
 * judged, and where the gbak programs are looked up. Each table-driven loop labels failures with
 * SCOPED_TRACE so the failing row can be told apart.
 */
#include "server/server_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace marlo {
namespace {

TEST(ServerRulesTest, DatabaseNameByProtocol) {
    struct Case {
        int protocol;
        const char* server;
        const char* port;
        const char* directory;
        bool zebedee;
        const char* expected;
    };
    const Case cases[] = {
        {1, "srv", "3050", "C:\\Dane\\", false, "srv/3050:C:\\Dane\\Marlo3000.fdb"},
        {1, "srv", "", "C:\\Dane\\", false, "srv:C:\\Dane\\Marlo3000.fdb"},
        {1, "srv", "3050", "C:\\Dane\\", true, "srv/3050:C:\\Dane\\Marlo3000.fdb"},  // tunnel only for 4
        {2, "srv", "3050", "Dane\\", false, "\\\\srv\\Dane\\Marlo3000.fdb"},
        {3, "srv", "3050", "/var/bazy/", false, "/var/bazy/Marlo3000.fdb"},
        {4, "srv", "3050", "/var/bazy/", false, "srv/3050:/var/bazy/Marlo3000.fdb"},
        {4, "srv", "3050", "/var/bazy/", true, "127.0.0.1/3050:/var/bazy/Marlo3000.fdb"},
        {4, "srv", "", "/var/bazy/", true, "127.0.0.1:/var/bazy/Marlo3000.fdb"},
        {0, "srv", "3050", "/var/bazy/", false, "Marlo3000.fdb"},
        {5, "srv", "3050", "/var/bazy/", true, "Marlo3000.fdb"},
        {-1, "srv", "3050", "/var/bazy/", false, "Marlo3000.fdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + " " + c.port + " " + (c.zebedee ? "tunnel" : ""));
        EXPECT_EQ(DatabaseName(c.protocol, c.server, c.port, c.directory, c.zebedee, "Marlo3000.fdb"), c.expected);
    }
}

TEST(ServerRulesTest, SecurityDatabaseHasNoDirectory) {
    // Same host forms as DatabaseName but with no folder part; protocol 3 gives only security.db.
    EXPECT_EQ(SecurityDatabaseName(1, "srv", "3050", false), "srv/3050:security.db");
    EXPECT_EQ(SecurityDatabaseName(1, "srv", "", false), "srv:security.db");
    EXPECT_EQ(SecurityDatabaseName(4, "srv", "3051", true), "127.0.0.1/3051:security.db");
    EXPECT_EQ(SecurityDatabaseName(2, "srv", "3050", false), "\\\\srv\\security.db");
    EXPECT_EQ(SecurityDatabaseName(3, "srv", "3050", false), "security.db");
    EXPECT_EQ(SecurityDatabaseName(0, "srv", "3050", false), "security.db");
}

TEST(ServerRulesTest, AttachParamsAreExactlyThreeLinesInOrder) {
    // The password passes through whole, so a second = stays inside the value; the order of the
    // three items is checked too.
    EXPECT_EQ(AttachParams("MARLO", "tajne=hasło"),
              (std::vector<std::string>{"lc_ctype=WIN1250", "user_name=MARLO", "password=tajne=hasło"}));
    EXPECT_EQ(ReadCommittedParams(), (std::vector<std::string>{"read_committed", "rec_version", "nowait"}));
}

TEST(ServerRulesTest, EngineVersionRule) {
    struct Case {
        const char* text;
        float number;
        bool passes;
    };
    // The number is the first two dot-separated parts read as a float, and the rule passes from
    // 4.0 up, so 3.9 fails and 4.1 passes. A text with fewer than three parts, or first two parts
    // that are not plain digits, reads as 2.5, while the third part is not checked, as 4.0.x
    // shows.
    const Case cases[] = {
        {"4.0.5", 4.0f, true},     {"4.0.2", 4.0f, true},    {"5.0.1", 5.0f, true},
        {"4.1.0", 4.1f, true},     {"3.0.11", 3.0f, false},  {"3.0.10", 3.0f, false},
        {"2.5.9", 2.5f, false},    {"3.9.0", 3.9f, false},
        // Unreadable texts count as 2.5.
        {"4.0", 2.5f, false},      {"4", 2.5f, false},       {"", 2.5f, false},
        {"x.0.1", 2.5f, false},    {"4.a.1", 2.5f, false},   {"4..1", 2.5f, false},
        {" 4.0.1", 2.5f, false},   {"-4.0.1", 2.5f, false},  {"4.0.x", 4.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(EngineVersionNumber(c.text), c.number);
        EXPECT_EQ(EngineVersionAtLeast4(c.text), c.passes);
    }
}

TEST(ServerRulesTest, GbakUnderTheProgramFolder) {
    // Old gbak sits in a 2.5 subfolder and new gbak in a 4.0 subfolder of the given folder.
    EXPECT_EQ(OldGbakPath("/opt/konwersja"), std::filesystem::path("/opt/konwersja/2.5/gbak"));
    EXPECT_EQ(NewGbakPath("/opt/konwersja"), std::filesystem::path("/opt/konwersja/4.0/gbak"));
    // The program folder is the folder of this very executable, wherever it is started from.
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder() / "server_rules_tests"));
}

}  // namespace
}  // namespace marlo
