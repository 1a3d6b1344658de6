// The user statements as text: the exact lines, the password literal, the refusal of user names
// that would change the statement, and the name of a target server's security database.
#include <gtest/gtest.h>

#include <string>

#include "config/configuration_info.h"
#include "copy/user_manager.h"

namespace marlo {
namespace {

TEST(UserStatementTest, StatementsAsSent) {
    EXPECT_EQ(CreateUserStatement("MARLO", "tajne"), "CREATE USER MARLO\r\nPASSWORD 'tajne'");
    EXPECT_EQ(AlterUserStatement("marlo_1$", "tajne"), "ALTER USER marlo_1$ SET\r\nPASSWORD 'tajne'");
    EXPECT_EQ(GrantCreateDatabaseStatement("MARLO"), "GRANT CREATE DATABASE TO USER MARLO");
}

TEST(UserStatementTest, SingleQuotesInThePasswordAreDoubled) {
    struct Case {
        const char* password;
        const char* literal;
    };
    for (const Case& c : {Case{"", "''"}, Case{"'", "''''"}, Case{"O'Brien", "'O''Brien'"},
                          Case{"a''b", "'a''''b'"}, Case{"x' OR '1'='1", "'x'' OR ''1''=''1'"},
                          Case{"Zażółć:\"gęślą\"", "'Zażółć:\"gęślą\"'"}}) {
        EXPECT_EQ(PasswordLiteral(c.password), c.literal) << c.password;
        EXPECT_EQ(CreateUserStatement("U", c.password), std::string("CREATE USER U\r\nPASSWORD ") + c.literal);
    }
}

TEST(UserStatementTest, OnlyPlainIdentifiersAreUserNames) {
    for (const std::string& name : {std::string("MARLO"), std::string("marlo"), std::string("a"),
                                    std::string("Marlo_2024$x"), std::string(63, 'U')})
        EXPECT_TRUE(IsPlainIdentifier(name)) << name;

    for (const std::string& name :
         {std::string(), std::string(64, 'U'), std::string("MARLO UM"), std::string("MARLO'UM"),
          std::string("MARLO\"UM"), std::string("1MARLO"), std::string("_MARLO"), std::string("$MARLO"),
          std::string("MARLO-UM"), std::string("Łukasz"), std::string("MARLO;DROP"), std::string("MARLO\r\nX"),
          std::string("MARLO\tX"), std::string("MARLO\0X", 7)}) {
        EXPECT_FALSE(IsPlainIdentifier(name)) << name;
        EXPECT_THROW(CreateUserStatement(name, "x"), TUserNameError) << name;
        EXPECT_THROW(AlterUserStatement(name, "x"), TUserNameError) << name;
        EXPECT_THROW(GrantCreateDatabaseStatement(name), TUserNameError) << name;
    }
}

TEST(UserStatementTest, RefusalSaysWhatIsWrongAndThatNothingWasSent) {
    try {
        CheckUserName("MARLO UM");
        FAIL() << "not refused";
    } catch (const TUserNameError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("\"MARLO UM\" nie jest zwykłym identyfikatorem Firebird"), std::string::npos) << text;
        EXPECT_NE(text.find("Do serwera nie wysłano żadnego polecenia."), std::string::npos) << text;
    }
    try {
        CheckUserName("");
        FAIL() << "not refused";
    } catch (const TUserNameError& error) {
        EXPECT_NE(std::string(error.what()).find("jest pusta"), std::string::npos) << error.what();
    }
}

// Only the target fields decide the name. Server, Port and Path of the old side get other values
// here and never appear in the result, and TargetPath is left out because the security database is
// named without a directory.
TEST(UserStatementTest, SecurityDatabaseOfTheTargetServerWithoutDirectory) {
    struct Case {
        int protocol;
        const char* port;
        bool tunnel;
        const char* expected;
    };
    for (const Case& c : {Case{1, "3055", false, "nowy-serwer/3055:security.db"},
                          Case{1, "", false, "nowy-serwer:security.db"},
                          Case{4, "3055", true, "127.0.0.1/3055:security.db"},
                          Case{4, "3055", false, "nowy-serwer/3055:security.db"},
                          Case{2, "3055", false, "\\\\nowy-serwer\\security.db"},
                          Case{3, "3055", false, "security.db"}, Case{0, "3055", false, "security.db"}}) {
        TConfigurationInfo info;
        info.Server = "stary-serwer";
        info.Port = "3050";
        info.Path = "D:\\Bazy\\";
        info.TargetServer = "nowy-serwer";
        info.TargetPort = c.port;
        info.TargetPath = "E:\\Bazy4\\";
        info.Protocol = static_cast<std::uint8_t>(c.protocol);
        info.UseTunnel = c.tunnel;
        EXPECT_EQ(TUserManager::SecurityDatabase(info), c.expected) << c.protocol << " port " << c.port;
    }
}

}  // namespace
}  // namespace marlo
