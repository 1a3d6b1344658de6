// The data module without a database server: loading config.xml into configurations, the shared
// company lists, database names and prefixes, and the write-back of the targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/credentials.h"
#include "config/data_module.h"
#include "config_test_util.h"
#include "server/fb_client.h"

namespace marlo {
namespace {

using test::ElementTree;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// The platform's preferred path separator, which ConfigurationFolderName appends.
const char kSep = static_cast<char>(std::filesystem::path::preferred_separator);

// Wraps server elements in the root, configuration and servers layout that LoadConfigurations
// reads.
std::string ConfigXml(const std::string& servers) {
    return "<vuvari7><configuration><servers>" + servers + "</servers></configuration></vuvari7>";
}

// The value of one attribute in an ElementTree line; "<absent>" when it has none.
std::string Attr(const std::string& line, const std::string& name) {
    std::smatch match;
    // The pattern needs a space before the name and double quotes, matching how ElementTree prints
    // attributes. The space also keeps "NAME" from matching inside "SERVER_NAME".
    if (std::regex_search(line, match, std::regex(" " + name + "=\"([^\"]*)\""))) return match[1];
    return "<absent>";
}

class DataModuleTest : public ::testing::Test {
protected:
    FbClient client_;
    TdmMain dm_{client_};
    TempFolder folder_;
    // folder_ is declared before file_, so the folder exists when file_ is computed from it.
    std::string file_ = folder_.File("config.xml");
};

TEST_F(DataModuleTest, ComponentsAreSetUp) {
    // Lines end in CRLF, and only companies with DB_EXISTS>0 are listed, in number order.
    EXPECT_EQ(dm_.qryFirmy.Sql(), "SELECT SHORTNAME, NUMBER\r\nFROM AD_FIRMS\r\nWHERE DB_EXISTS>0\r\nORDER BY NUMBER");
    EXPECT_EQ(dm_.trnMarlo.Params(), (std::vector<std::string>{"read_committed", "rec_version", "nowait"}));
    EXPECT_EQ(dm_.vdstServers.MasterSource(), &dm_.vdstConfig);
    EXPECT_EQ(dm_.ConfigurationCount(), 0);
}

TEST_F(DataModuleTest, LoadsServerRecordsIntoConfigurations) {
    std::string path = "D:\\";
    // Together with "D:\\" the path has 303 characters. The expected value below is cut to 255
    // characters, not 255 bytes.
    for (int i = 0; i < 300; ++i) path += "ż";  // 303 characters, two bytes each but the first three
    WriteBytes(file_, ConfigXml(
        "<server NAME='  Biuro Kraków  ' SERVER_NAME='srv-krakow' SERVER_IP='' CONNECTION_PORT='3050' "
        "PROTOCOL='1' DATABASE_PATH='D:\\Bazy' ZEBEDEE_USE='True'/>"
        "<server NAME='Magazyn' SERVER_NAME='stary' SERVER_IP='192.168.1.20' DATABASE_PATH='/srv/bazy'/>"
        "<server NAME='Długa' PROTOCOL='300' DATABASE_PATH='" + path + "'/>"));
    dm_.LoadConfigurations(file_, true);
    ASSERT_EQ(dm_.ConfigurationCount(), 3);

    const TConfigurationInfo a = dm_.GetConfiguration(0);
    // Surrounding spaces are trimmed from NAME.
    EXPECT_EQ(a.Name, "Biuro Kraków");
    // Without DATABASE_USER and DATABASE_PASSWORD, the built-in defaults are used, the same values
    // an empty stored text decodes to.
    EXPECT_EQ(a.User, DecodeDatabaseUser(""));
    EXPECT_EQ(a.Password, DecodeDatabasePassword(""));
    EXPECT_EQ(a.Server, "srv-krakow");
    EXPECT_EQ(a.Port, "3050");
    EXPECT_EQ(a.Path, "D:\\Bazy");
    // Targets start as copies of the source server and port. The target path is
    // DefaultTargetDirectory of the source path, for example "D:\\Bazy" gives "D:\\Bazy4\\".
    EXPECT_EQ(a.TargetServer, "srv-krakow");
    EXPECT_EQ(a.TargetPort, "3050");
    EXPECT_EQ(a.TargetPath, "D:\\Bazy4\\");
    EXPECT_FALSE(a.UseGdbExtension);
    // ZEBEDEE_USE='True' sets UseTunnel, which changes only protocol form 4 prefixes.
    EXPECT_TRUE(a.UseTunnel);
    EXPECT_EQ(a.Protocol, 1);
    ASSERT_NE(a.Companies, nullptr);
    EXPECT_TRUE(a.Companies->empty());
    // Every loaded configuration starts as available and selected.
    EXPECT_TRUE(a.Available);
    EXPECT_TRUE(a.Selected);

    const TConfigurationInfo b = dm_.GetConfiguration(1);
    EXPECT_EQ(b.Server, "192.168.1.20");  // the address wins over the host name
    EXPECT_EQ(b.TargetServer, "192.168.1.20");
    // A missing CONNECTION_PORT stays an empty string; no default port is filled in.
    EXPECT_EQ(b.Port, "");
    EXPECT_EQ(b.Protocol, 0);  // missing
    EXPECT_FALSE(b.UseTunnel);
    EXPECT_EQ(b.TargetPath, "/srv/bazy4/");
    // Protocol 0 gives an empty prefix, so only the file name remains.
    EXPECT_EQ(TdmMain::SourceServerPrefix(b) + DatabaseFileName(kGlobalDatabase, kFdbExtension, 0), "Marlo3000.fdb");
    EXPECT_NE(a.Companies, b.Companies);  // each configuration has a list of its own

    const TConfigurationInfo c = dm_.GetConfiguration(2);
    // 300 does not fit in std::uint8_t, so the protocol is 0 and no prefix form applies.
    EXPECT_EQ(c.Protocol, 0);  // a value that does not fit the byte is no form at all
    EXPECT_EQ(c.Path, "D:\\" + [] { std::string s; for (int i = 0; i < 252; ++i) s += "ż"; return s; }());
    // The derived target path would be the cut path plus "4\\", which exceeds 255 characters. It
    // is cut back to the same text as Path.
    EXPECT_EQ(c.TargetPath, c.Path);  // the derived directory is cut too
}

TEST_F(DataModuleTest, RecordCopiesShareTheModulesCompanyList) {
    WriteBytes(file_, ConfigXml("<server NAME='A'/><server NAME='B'/>"));
    dm_.LoadConfigurations(file_, true);

    // Copies share the module's company list through the same pointer but get their own copies of
    // every other field.
    TConfigurationInfo copy = dm_.GetConfiguration(0);
    copy.Companies->push_back({"Alfa=3", kBothDatabasesFlags});
    copy.Name = "zmieniona";  // a copy's own fields stay its own
    ASSERT_EQ(dm_.GetConfiguration(0).Companies->size(), 1u);
    dm_.GetConfiguration(0).Companies->at(0).Flags = kAttachmentsDatabaseFlag;
    EXPECT_EQ(copy.Companies->at(0).Flags, kAttachmentsDatabaseFlag);
    EXPECT_EQ(dm_.GetConfiguration(0).Name, "A");
    EXPECT_EQ(copy.Companies->at(0).ShortName(), "Alfa");
    EXPECT_EQ(copy.Companies->at(0).Number(), 3);
    // Number parses the text after '='. "x7" is not a number, so the result is empty.
    EXPECT_EQ((TCompanyLine{"Firma=x7", 3}).Number(), std::nullopt);

    // CopyConfigurationState takes only the state and the targets.
    copy.Available = false;
    copy.Selected = false;
    copy.TargetServer = "nowy";
    copy.TargetPort = "3051";
    copy.TargetPath = std::string(300, 'p');
    copy.UseGdbExtension = true;
    // Only Available, Selected and the three targets are copied. Name and UseGdbExtension stay as
    // they were, and TargetPath is cut to 255 characters.
    dm_.CopyConfigurationState(0, copy);
    TConfigurationInfo state = dm_.GetConfiguration(0);
    EXPECT_FALSE(state.Available);
    EXPECT_FALSE(state.Selected);
    EXPECT_EQ(state.TargetServer, "nowy");
    EXPECT_EQ(state.TargetPort, "3051");
    EXPECT_EQ(state.TargetPath, std::string(255, 'p'));
    EXPECT_EQ(state.Name, "A");
    EXPECT_FALSE(state.UseGdbExtension);

    dm_.SetConfigurationTarget(1, false, "srv4", "3052", "E:\\Bazy4\\");
    state = dm_.GetConfiguration(1);
    EXPECT_FALSE(state.Selected);
    EXPECT_EQ(state.TargetServer + "|" + state.TargetPort + "|" + state.TargetPath, "srv4|3052|E:\\Bazy4\\");

    // PutConfiguration replaces the whole record.
    copy.Companies = nullptr;
    dm_.PutConfiguration(1, copy);
    state = dm_.GetConfiguration(1);
    EXPECT_EQ(state.Name, "zmieniona");
    EXPECT_TRUE(state.UseGdbExtension);
    ASSERT_NE(state.Companies, nullptr);
    EXPECT_TRUE(state.Companies->empty());

    // Indexes outside the list, negative ones included, throw std::out_of_range.
    EXPECT_THROW(dm_.GetConfiguration(2), std::out_of_range);
    EXPECT_THROW(dm_.SetConfigurationTarget(-1, true, "", "", ""), std::out_of_range);
}

TEST_F(DataModuleTest, FailedLoadLeavesTheListAsItWas) {
    WriteBytes(file_, ConfigXml("<server NAME='A'/><server NAME='B'/><server NAME='C'/>"));
    dm_.LoadConfigurations(file_, true);
    dm_.SetConfigurationTarget(1, false, "x", "1", "/y/");
    const TCompanyListPtr companies = dm_.GetConfiguration(1).Companies;

    struct Case {
        const char* what;
        std::string content;  // empty: no file at all
    };
    const Case cases[] = {
        {"missing file", ""},
        {"not XML", "<vuvari7><configuration>"},
        {"no servers element", "<vuvari7><configuration/></vuvari7>"},
        {"bad integer", ConfigXml("<server NAME='N' PROTOCOL='jeden'/>")},
        {"bad boolean", ConfigXml("<server NAME='N' ZEBEDEE_USE='tak'/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string other = folder_.File("other.xml");
        // Each case starts without the file, so the "missing file" case finds none. Earlier cases
        // may have written it.
        std::filesystem::remove(other);
        if (!c.content.empty()) WriteBytes(other, c.content);
        // Every failure throws before the list is touched: count, names, selection and the shared
        // company list stay the same. The server dataset is left closed without an adapter.
        EXPECT_ANY_THROW(dm_.LoadConfigurations(other, false));
        ASSERT_EQ(dm_.ConfigurationCount(), 3);
        EXPECT_EQ(dm_.GetConfiguration(2).Name, "C");
        EXPECT_FALSE(dm_.GetConfiguration(1).Selected);
        EXPECT_EQ(dm_.GetConfiguration(1).Companies, companies);
        EXPECT_FALSE(dm_.vdstServers.Active());
        EXPECT_EQ(dm_.vdstServers.Adapter(), nullptr);
    }

    // An empty server list is a valid file: nothing to migrate.
    WriteBytes(file_, ConfigXml(""));
    // Loading an empty server list succeeds and replaces the old list with nothing.
    dm_.LoadConfigurations(file_, false);
    EXPECT_EQ(dm_.ConfigurationCount(), 0);
}

TEST(DataModuleNamesTest, ServerPrefixes) {
    struct Case {
        int protocol;
        const char* server;
        const char* port;
        const char* path;
        bool tunnel;
        bool withoutDirectory;
        const char* expected;
    };
    // Form 1 gives server, optional "/port", ':', then the path with a separator. Form 2 gives
    // "\\\\server\\path". Form 3 gives the bare path. Form 4 is like form 1, but the tunnel
    // replaces the server with 127.0.0.1. Other forms give "".
    const Case cases[] = {
        {1, "srv", "3050", "D:\\Bazy", false, false, "srv/3050:D:\\Bazy\\"},
        {1, "srv", "", "D:\\Bazy\\", false, false, "srv:D:\\Bazy\\"},
        {1, "srv", "3050", "/srv/bazy", false, false, "srv/3050:/srv/bazy/"},
        {1, "srv", "3050", "D:\\Bazy", false, true, "srv/3050:"},
        {2, "srv", "3050", "D:\\Bazy", false, false, "\\\\srv\\D:\\Bazy\\"},
        {3, "srv", "3050", "C:\\Dane/bazy", false, false, "C:\\Dane/bazy\\"},  // the first separator met
        {3, "srv", "3050", "Dane/bazy\\x", false, false, "Dane/bazy\\x/"},
        {3, "srv", "3050", "", false, false, "\\"},
        {3, "srv", "3050", "bazy", false, false, "bazy\\"},
        {4, "srv", "3050", "/b/", true, false, "127.0.0.1/3050:/b/"},
        {4, "srv", "3050", "/b/", false, false, "srv/3050:/b/"},
        {1, "srv", "3050", "/b/", true, false, "srv/3050:/b/"},  // the tunnel only changes form 4
        {0, "srv", "3050", "/b/", false, false, ""},
        {9, "srv", "3050", "/b/", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + " " + c.path);
        TConfigurationInfo source;
        source.Protocol = static_cast<std::uint8_t>(c.protocol);
        source.UseTunnel = c.tunnel;
        source.Server = c.server;
        source.Port = c.port;
        source.Path = c.path;
        // The swaps move the source values into the target fields and empty the source fields. The
        // same expectations then prove that TargetServerPrefix reads only the target fields.
        TConfigurationInfo target = source;
        std::swap(target.Server, target.TargetServer);
        std::swap(target.Port, target.TargetPort);
        std::swap(target.Path, target.TargetPath);
        EXPECT_EQ(TdmMain::SourceServerPrefix(source, c.withoutDirectory), c.expected);
        EXPECT_EQ(TdmMain::TargetServerPrefix(target, c.withoutDirectory), c.expected);
    }
}

TEST(DataModuleNamesTest, DefaultTargetDirectories) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Bazy", "D:\\Bazy4\\"},   {"D:\\Bazy\\", "D:\\Bazy4\\"},   {"/srv/bazy", "/srv/bazy4/"},
        {"/srv/bazy/", "/srv/bazy4/"}, {"", "4\\"},                      {"C:\\Dane/bazy", "C:\\Dane/bazy4/"},
        {"C:\\Dane/bazy\\", "C:\\Dane/bazy\\4/"},  // only the separator of the rule is removed
    };
    for (const auto& [directory, expected] : cases) EXPECT_EQ(DefaultTargetDirectory(directory), expected) << directory;
}

TEST(DataModuleNamesTest, DatabaseFileNamesAndFolders) {
    EXPECT_EQ(DatabaseFileName(kGlobalDatabase, kFdbExtension, 7), "Marlo3000.fdb");
    EXPECT_EQ(DatabaseFileName(kGlobalDatabase, kGdbExtension, -1), "Marlo3000.gdb");
    EXPECT_EQ(DatabaseFileName(kCompanyDatabase, kFdbExtension, 7), "F00007.fdb");
    EXPECT_EQ(DatabaseFileName(kAttachmentsDatabase, kFdbExtension, 7), "Z00007.fdb");
    EXPECT_EQ(DatabaseFileName(kCompanyDatabase, kGdbExtension, 7), "F00007.gdb");
    // Numbers are zero-padded to five digits; longer numbers are kept whole.
    EXPECT_EQ(DatabaseFileName(kCompanyDatabase, kFdbExtension, 123456), "F123456.fdb");
    // An unknown database kind gives an empty name.
    EXPECT_EQ(DatabaseFileName(3, kFdbExtension, 7), "");

    // The name is trimmed and upper-cased, and each space or non-ASCII character becomes one '_'.
    // For example, "łódź" gives "__D_", one underscore per character rather than per byte.
    EXPECT_EQ(ConfigurationFolderName("Biuro Kraków"), std::string("BIURO_KRAK_W") + kSep);
    EXPECT_EQ(ConfigurationFolderName("  Biuro 1 "), std::string("BIURO_1") + kSep);
    EXPECT_EQ(ConfigurationFolderName("łódź"), std::string("__D_") + kSep);
}

TEST(DataModuleNamesTest, DottedIPv4Addresses) {
    const std::pair<const char*, bool> cases[] = {
        {"10.1.2.3", true},    {"0.0.0.0", true},    {"255.255.255.255", true}, {"010.001.2.3", true},
        {"10.1.2", false},     {"10.1.2.256", false}, {"10.1.2.3.4", false},    {"10..2.3", false},
        {"10.1.2.", false},    {".1.2.3", false},     {"srv4", false},          {"", false},
        {" 10.1.2.3", false},  {"10.1.2.-3", false},  {"99999999999.1.2.3", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(IsIPv4Address(text), expected) << text;
}

TEST_F(DataModuleTest, BackupFolderEndsWithSeparator) {
    dm_.SetBackupFolder("/var/kopie");
    EXPECT_EQ(dm_.BackupFolder(), "/var/kopie/");
    dm_.SetBackupFolder("/var/kopie/");
    EXPECT_EQ(dm_.BackupFolder(), "/var/kopie/");
    // An empty folder gets no separator added.
    dm_.SetBackupFolder("");
    EXPECT_EQ(dm_.BackupFolder(), "");
}

// Index 0 keeps spaces in its NAME and an extra UWAGI attribute. The last entry differs from the
// first only in letter case.
const char kSavedServers[] =
    "<server NAME=' Biuro 1 ' SERVER_NAME='stary1' SERVER_IP='' CONNECTION_PORT='3050' PROTOCOL='1' "
    "DATABASE_PATH='D:\\Bazy' UWAGI='x'/>"
    "<server NAME='Biuro 2' SERVER_NAME='' SERVER_IP='192.168.1.2' CONNECTION_PORT='3050' DATABASE_PATH='/srv/b'/>"
    "<server NAME='Biuro 3' SERVER_NAME='stary3' DATABASE_PATH='/srv/c'/>"
    "<server NAME='Biuro 4' SERVER_NAME='stary4' DATABASE_PATH='C:\\d'/>"
    "<server NAME='Biuro 5' SERVER_NAME='stary5' DATABASE_PATH='C:\\e' UWAGI='y'/>"
    "<server NAME='biuro 1' SERVER_NAME='inny' DATABASE_PATH='C:\\f'/>";

TEST_F(DataModuleTest, SaveWritesTargetsOfSelectedConfigurations) {
    // A second configuration element also holds a "Biuro 1" server. Its lines in the element tree
    // must stay unchanged.
    WriteBytes(file_, "<vuvari7><configuration><servers>" + std::string(kSavedServers) +
                          "</servers></configuration><configuration><servers><server NAME='Biuro 1' "
                          "SERVER_NAME='drugi'/></servers></configuration></vuvari7>");
    dm_.LoadConfigurations(file_, true);
    ASSERT_EQ(dm_.ConfigurationCount(), 6);
    dm_.SetConfigurationTarget(0, true, "10.1.2.3", "3051", "E:\\Bazy4\\");
    dm_.SetConfigurationTarget(1, true, "10.1.2", "3052", "/srv/bazy4/");
    dm_.SetConfigurationTarget(2, true, "10.1.2.256", "", "/srv/c4");
    dm_.SetConfigurationTarget(3, true, "srv4", "3054", "C:\\Dane/bazy4/");
    // Configurations 4 and 5 are unselected, so their invented targets must not reach the file.
    dm_.SetConfigurationTarget(4, false, "nie", "9", "C:\\nie\\");
    dm_.SetConfigurationTarget(5, false, "nie", "9", "C:\\nie\\");
    const std::vector<std::string> before = ElementTree(file_);

    dm_.SaveTargetsToConfigFile(file_);
    EXPECT_EQ(ReadBytes(file_).rfind("<?xml version=\"1.0\" encoding=\"windows-1250\"", 0), 0u);
    const std::vector<std::string> after = ElementTree(file_);
    // Saving changes attributes only; no element is added or removed.
    ASSERT_EQ(after.size(), before.size());

    struct Expected {
        size_t line;  // in the element tree: vuvari7, configuration, servers, then the servers
        const char* ip;
        const char* name;
        const char* port;
        const char* path;
    };
    const Expected updated[] = {
        {3, "10.1.2.3", "", "3051", "E:\\Bazy4"},
        {4, "", "10.1.2", "3052", "/srv/bazy4"},
        {5, "", "10.1.2.256", "", "/srv/c4"},
        {6, "", "srv4", "3054", "C:\\Dane/bazy4"},
    };
    for (const Expected& e : updated) {
        SCOPED_TRACE(after[e.line]);
        EXPECT_EQ(Attr(after[e.line], "SERVER_IP"), e.ip);
        EXPECT_EQ(Attr(after[e.line], "SERVER_NAME"), e.name);
        EXPECT_EQ(Attr(after[e.line], "CONNECTION_PORT"), e.port);
        EXPECT_EQ(Attr(after[e.line], "DATABASE_PATH"), e.path);
    }
    // NAME keeps the file's own spacing, although the loaded name was trimmed.
    EXPECT_EQ(Attr(after[3], "NAME"), " Biuro 1 ");
    EXPECT_EQ(Attr(after[3], "UWAGI"), "<absent>");  // a posted record keeps only declared fields
    for (size_t line : {0u, 1u, 2u, 7u, 8u, 9u, 10u, 11u}) EXPECT_EQ(after[line], before[line]);
}

TEST_F(DataModuleTest, SaveRefusesFileItCannotMatchAndChangesNothing) {
    WriteBytes(file_, ConfigXml(kSavedServers));
    dm_.LoadConfigurations(file_, true);
    // Unselecting 4 and 5 means only servers 0 to 3 must be found, so the last case fails only
    // because "Biuro 2" is gone.
    dm_.SetConfigurationTarget(4, false, "x", "", "");
    dm_.SetConfigurationTarget(5, false, "x", "", "");

    struct Case {
        const char* what;
        std::string content;  // empty: no file at all
    };
    const Case cases[] = {
        {"missing file", ""},
        {"not XML", "<vuvari7"},
        {"no server list", "<vuvari7><configuration REPORTS_PATH='r'/></vuvari7>"},
        {"selected configuration gone",
         ConfigXml("<server NAME='Biuro 1'/><server NAME='Biuro 3'/><server NAME='Biuro 4'/>"
                   "<server NAME='Biuro 5'/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file_);
        if (!c.content.empty()) WriteBytes(file_, c.content);
        // Each refusal throws before writing: the file keeps its exact bytes or stays absent, and
        // the server dataset is closed again.
        EXPECT_ANY_THROW(dm_.SaveTargetsToConfigFile(file_));
        EXPECT_EQ(std::filesystem::exists(file_), !c.content.empty());
        if (!c.content.empty()) {
            EXPECT_EQ(ReadBytes(file_), c.content);
        }
        EXPECT_FALSE(dm_.vdstServers.Active());
        EXPECT_EQ(dm_.vdstServers.Adapter(), nullptr);
    }
}

}  // namespace
}  // namespace marlo
