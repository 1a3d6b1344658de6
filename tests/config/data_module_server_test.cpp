// The data module against the real old server: company listing, the "gdb" fallback of old
// installations, unreachable configurations, and attaching every database of a configuration.
#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <nettle/blowfish.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/windows1250.h"
#include "config/credentials.h"
#include "config/data_module.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

namespace marlo {
namespace {

using test::FirebirdTestServer;
using test::TestServers;

// Every database and the config file in this file live on the old server that the shared
// TestServers object provides.
const FirebirdTestServer& Old() { return TestServers::Get().oldServer; }

// A credential as the application stores it: padded to whole blocks, Blowfish, Base64.
std::string StoredCredential(const std::string& plain) {
    std::string bytes = Windows1250::FromUtf8(plain);
    // Padding always adds 1 to 8 bytes, each holding the count. For example, "MARLO" (5 bytes)
    // gains three 0x03 bytes, while an 8-byte text gains a whole block of 0x08. The result is
    // always whole 8-byte blocks for blowfish_encrypt.
    const size_t pad = 8 - bytes.size() % 8;
    bytes += std::string(pad, static_cast<char>(pad));
    blowfish_ctx context;
    // The key is kConfigurationCredentialKey, the one DecodeDatabaseUser and
    // DecodeDatabasePassword decipher with, so the data module reads these texts back as plain
    // text.
    blowfish_set_key(&context, kConfigurationCredentialKey.size(),
                     reinterpret_cast<const uint8_t*>(kConfigurationCredentialKey.data()));
    std::string enciphered(bytes.size(), '\0');
    blowfish_encrypt(&context, bytes.size(), reinterpret_cast<uint8_t*>(enciphered.data()),
                     reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string text(BASE64_ENCODE_RAW_LENGTH(enciphered.size()), '\0');
    base64_encode_raw(text.data(), enciphered.size(), reinterpret_cast<const uint8_t*>(enciphered.data()));
    return text;
}

// A loopback port that nothing listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves sin_port at 0, so bind lets the system pick a free loopback port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // getsockname reports the port that bind chose, in network byte order, hence the ntohs below.
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    // The socket was bound but never listened on and is already closed, so a connection to this
    // port finds no listener.
    return ntohs(address.sin_port);
}

// Creates a WIN1250 database on the old server and runs the statements, each committed.
void CreateDatabase(FbClient& client, const std::string& path, const std::vector<std::string>& statements = {}) {
    FbConnection connection(client);
    std::vector<std::string> params = AttachParams(Old().user, Old().password);
    // WIN1250 matches the Windows1250 encoding of the texts, so Polish names such as "Łódź" come
    // back unchanged through the company listing.
    params.push_back("set_db_charset=WIN1250");
    connection.CreateDatabase(Old().DatabaseName(path), params);
    // One transaction serves every statement, committed after each. The CREATE TABLE is therefore
    // committed before the INSERTs that use it run.
    FbTransaction transaction(connection);
    for (const std::string& sql : statements) {
        FbStatement statement(transaction);
        statement.SetSql(sql, false);
        statement.Execute();
        transaction.Commit();
    }
}

// Each row is the literal SQL value list for SHORTNAME, NUMBER and DB_EXISTS, in that column
// order.
std::vector<std::string> Companies(const std::vector<std::string>& rows) {
    std::vector<std::string> statements{"CREATE TABLE AD_FIRMS (SHORTNAME VARCHAR(20), NUMBER INTEGER, DB_EXISTS SMALLINT)"};
    for (const std::string& row : rows) statements.push_back("INSERT INTO AD_FIRMS VALUES (" + row + ")");
    return statements;
}

// Configurations in this order; each has a folder of its own unless it borrows the good one.
enum Config { kClosedPort, kWrongPassword, kShutDown, kNoCompanyTable, kGdbOnly, kGood, kConfigCount };

// Folder paths of the four database sets, plus the path of the config file that points at them.
struct Fixture {
    std::string good, gdbOnly, shutDown, noTable;
    std::string configXml;
};

const Fixture& Databases() {
    // A function-local static runs the lambda only once, so all tests in the process share one set
    // of databases and one config file.
    static const Fixture fixture = [] {
        FbClient client;
        Fixture f;
        f.good = test::MakeTestFolder("dm-good");
        CreateDatabase(client, f.good + "/Marlo3000.fdb",
                       Companies({"'Beta', 7, 1", "'Alfa', 3, 1", "'Ukryta', 5, 0", "'Łódź', 12, 2"}));
        // Only company 7 gets company and attachments databases. Company 8, used later, has none
        // on either side, so attaching it fails.
        for (const char* name : {"F00007.fdb", "Z00007.fdb"}) CreateDatabase(client, f.good + "/" + name);

        // An old installation whose databases still carry "gdb".
        f.gdbOnly = test::MakeTestFolder("dm-gdb");
        CreateDatabase(client, f.gdbOnly + "/Marlo3000.gdb", Companies({"'Stara', 7, 1"}));
        for (const char* name : {"F00007.gdb", "Z00007.gdb"}) CreateDatabase(client, f.gdbOnly + "/" + name);

        // A database in full shutdown with a stale "gdb" copy beside it that can still be attached.
        f.shutDown = test::MakeTestFolder("dm-shutdown");
        CreateDatabase(client, f.shutDown + "/Marlo3000.fdb", Companies({"'Nowa', 1, 1"}));
        // The stale copy lists a different company, so a listing could show which file was read.
        CreateDatabase(client, f.shutDown + "/Marlo3000.gdb", Companies({"'Przestarzała', 99, 1"}));
        // The server credentials go in through ISC_USER and ISC_PASSWORD. "-shut full -force 0"
        // shuts the fdb database down at once, so it can no longer be attached.
        const std::string gfix = "ISC_USER='" + Old().user + "' ISC_PASSWORD='" + Old().password +
                                 "' /usr/bin/gfix -shut full -force 0 '" +
                                 Old().DatabaseName(f.shutDown + "/Marlo3000.fdb") + "'";
        EXPECT_EQ(std::system(gfix.c_str()), 0) << "gfix failed";

        f.noTable = test::MakeTestFolder("dm-notable");
        // This database has no AD_FIRMS table, so listing its companies fails.
        CreateDatabase(client, f.noTable + "/Marlo3000.fdb");

        const std::string port = std::to_string(Old().port);
        // The same stored user serves every configuration. Passwords vary so that kWrongPassword
        // can carry a wrong one.
        const std::string user = StoredCredential(Old().user);
        const std::string password = StoredCredential(Old().password);
        auto server = [&](const std::string& name, const std::string& serverPort, const std::string& path,
                          const std::string& storedPassword) {
            return "<server NAME=\"" + name + "\" SERVER_NAME=\"localhost\" SERVER_IP=\"127.0.0.1\" CONNECTION_PORT=\"" +
                   serverPort + "\" PROTOCOL=\"1\" DATABASE_PATH=\"" + path + "\" DATABASE_USER=\"" + user +
                   "\" DATABASE_PASSWORD=\"" + storedPassword + "\"/>";
        };
        f.configXml = test::MakeTestFolder("dm-config") + "/config.xml";
        // The closed-port and wrong-password configurations point at the good folder. Only their
        // port or password makes them fail.
        std::ofstream(f.configXml) << "<vuvari7><configuration><servers>"
                                   << server("Zamknięty port", std::to_string(ClosedPort()), f.good, password)
                                   << server("Złe hasło", port, f.good, StoredCredential("zle-haslo"))
                                   << server("Wyłączona", port, f.shutDown, password)
                                   << server("Bez firm", port, f.noTable, password)
                                   << server("Stara instalacja", port, f.gdbOnly, password)
                                   << server("Biuro", port, f.good, password)
                                   << "</servers></configuration></vuvari7>";
        return f;
    }();
    return fixture;
}

// Formats each listed company as its line followed by its flags in parentheses, for example
// "Alfa=3 (3)".
std::vector<std::string> Lines(const TConfigurationInfo& info) {
    std::vector<std::string> lines;
    for (const TCompanyLine& company : *info.Companies)
        lines.push_back(company.Line + " (" + std::to_string(company.Flags) + ")");
    return lines;
}

class DataModuleServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading in SetUp gives each test freshly read configurations, whatever earlier tests did
        // to the module.
        dm_.LoadConfigurations(Databases().configXml, true);
        ASSERT_EQ(dm_.ConfigurationCount(), kConfigCount);
    }
    FbClient client_;
    // dm_ is declared after client_, so client_ is constructed first and outlives dm_.
    TdmMain dm_{client_};
};

// Attaching the stale copy directly proves it is usable. The false UseGdbExtension of the
// shut-down configuration therefore shows a choice not to fall back, not a file that could not be
// opened.
TEST_F(DataModuleServerTest, StaleGdbIsAttachableSoTheRefusalBelowMeansSomething) {
    FbConnection connection(client_);
    connection.Attach(Old().DatabaseName(Databases().shutDown + "/Marlo3000.gdb"),
                      AttachParams(Old().user, Old().password));
    EXPECT_TRUE(connection.Connected());
}

TEST_F(DataModuleServerTest, ListsCompaniesAndGoesOnAfterFailingConfigurations) {
    for (int i = 0; i < kConfigCount; ++i) EXPECT_TRUE(dm_.GetConfiguration(i).Companies->empty()) << i;

    // The result is false because some configurations fail. The later configurations are still
    // listed, and afterwards nothing stays attached and no transaction stays open.
    EXPECT_FALSE(dm_.LoadAllCompanies());
    EXPECT_FALSE(dm_.dbMarlo.Connected());
    EXPECT_FALSE(dm_.trnMarlo.Active());

    for (int i : {kClosedPort, kWrongPassword, kShutDown, kNoCompanyTable}) {
        const TConfigurationInfo info = dm_.GetConfiguration(i);
        SCOPED_TRACE(info.Name);
        EXPECT_FALSE(info.Available);
        EXPECT_FALSE(info.Selected);
        EXPECT_TRUE(info.Companies->empty());
        // The "gdb" fallback applies only when no "fdb" database is found. A database that exists
        // but is shut down does not trigger it.
        EXPECT_FALSE(info.UseGdbExtension);  // the shut-down database is not replaced by its stale copy
    }
    const TConfigurationInfo old = dm_.GetConfiguration(kGdbOnly);
    EXPECT_TRUE(old.Available && old.Selected && old.UseGdbExtension);
    // The old installation was reached through its "gdb" files, and UseGdbExtension records that
    // for later database names.
    EXPECT_EQ(Lines(old), (std::vector<std::string>{"Stara=7 (3)"}));

    const TConfigurationInfo good = dm_.GetConfiguration(kGood);
    EXPECT_TRUE(good.Available && good.Selected);
    EXPECT_FALSE(good.UseGdbExtension);
    // The filter drops 'Ukryta' and the rows follow ORDER BY NUMBER: 3, 7, 12. Each line is
    // SHORTNAME=NUMBER.
    EXPECT_EQ(Lines(good), (std::vector<std::string>{"Alfa=3 (3)", "Beta=7 (3)", "Łódź=12 (3)"}));
}

TEST_F(DataModuleServerTest, AttachesEveryDatabaseOfBothSides) {
    // Listing first sets UseGdbExtension, which the source-side names below depend on.
    ASSERT_TRUE(dm_.LoadCompanies(kGdbOnly));
    ASSERT_TRUE(dm_.GetConfiguration(kGdbOnly).UseGdbExtension);
    const std::string port = std::to_string(Old().port);
    // The target is moved to the good folder, whose databases are "fdb". The trailing slash is
    // given here, so the prefix adds none.
    dm_.SetConfigurationTarget(kGdbOnly, true, "127.0.0.1", port, Databases().good + "/");
    const std::string source = "127.0.0.1/" + port + ":" + Databases().gdbOnly + "/";
    const std::string target = "127.0.0.1/" + port + ":" + Databases().good + "/";

    struct Case {
        bool target;
        int kind;
        int number;
        std::string name;  // the database dbMarlo attaches
        bool attached;
    };
    // The last two cases name databases that do not exist. Their attaches fail and leave dbMarlo
    // disconnected.
    const Case cases[] = {
        {false, kCompanyDatabase, 7, source + "F00007.gdb", true},
        {false, kAttachmentsDatabase, 7, source + "Z00007.gdb", true},
        {false, kGlobalDatabase, -1, source + "Marlo3000.gdb", true},
        {true, kCompanyDatabase, 7, target + "F00007.fdb", true},
        {true, kAttachmentsDatabase, 7, target + "Z00007.fdb", true},
        {true, kGlobalDatabase, -1, target + "Marlo3000.fdb", true},
        {false, kCompanyDatabase, 8, source + "F00008.gdb", false},
        {true, kAttachmentsDatabase, 8, target + "Z00008.fdb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = false;
        switch (c.kind) {
        case kGlobalDatabase: result = dm_.ConnectGlobalDatabase(kGdbOnly, c.target); break;
        case kCompanyDatabase: result = dm_.ConnectCompanyDatabase(kGdbOnly, c.target, c.number); break;
        default: result = dm_.ConnectAttachmentsDatabase(kGdbOnly, c.target, c.number); break;
        }
        EXPECT_EQ(result, c.attached);
        EXPECT_EQ(dm_.dbMarlo.Connected(), c.attached);
        const TConfigurationInfo info = dm_.GetConfiguration(kGdbOnly);
        // Names from the static naming functions must equal the hand-built ones, failed attaches
        // included.
        const std::string expected = c.target ? TdmMain::TargetDatabaseName(info, c.kind, c.number)
                                              : TdmMain::SourceDatabaseName(info, c.kind, c.number);
        EXPECT_EQ(expected, c.name);
        if (c.attached) {
            EXPECT_EQ(dm_.dbMarlo.DatabaseName(), c.name);
            // Every attach uses the WIN1250 character set and the credentials decoded from the
            // config file.
            EXPECT_EQ(dm_.dbMarlo.Params(), (std::vector<std::string>{"lc_ctype=WIN1250", "user_name=" + Old().user,
                                                                       "password=" + Old().password}));
        }
    }

    // The target side is always "fdb": a target holding only "gdb" files is not attached.
    dm_.SetConfigurationTarget(kGdbOnly, true, "127.0.0.1", port, Databases().gdbOnly);
    // After pointing the target back at the gdb-only folder, the global database is not found,
    // because the target side always uses "fdb".
    EXPECT_FALSE(dm_.ConnectGlobalDatabase(kGdbOnly, true));
}

TEST_F(DataModuleServerTest, OpenTransactionIsRolledBackBeforeTheNextAttach) {
    ASSERT_TRUE(dm_.ConnectGlobalDatabase(kGood, false));
    // Executing and fetching from qryFirmy leaves trnMarlo active on the global database.
    dm_.qryFirmy.Execute();
    ASSERT_TRUE(dm_.qryFirmy.Fetch());
    ASSERT_TRUE(dm_.trnMarlo.Active());

    // Attaching another database first rolls back the open transaction. The check below confirms
    // trnMarlo is no longer active.
    EXPECT_TRUE(dm_.ConnectCompanyDatabase(kGood, false, 7));
    EXPECT_FALSE(dm_.trnMarlo.Active());
    // A fresh transaction on the new attachment works: the engine version it reads begins with
    // "3.0.".
    dm_.trnMarlo.Start();
    EXPECT_EQ(ReadEngineVersion(dm_.trnMarlo).rfind("3.0.", 0), 0u);

    // Listing companies after that still works, and leaves nothing attached.
    EXPECT_TRUE(dm_.LoadCompanies(kGood));
    // Three companies, because the hidden one is filtered out. Listing detaches afterwards, as the
    // next check shows.
    EXPECT_EQ(dm_.GetConfiguration(kGood).Companies->size(), 3u);
    EXPECT_FALSE(dm_.dbMarlo.Connected());
}

}  // namespace
}  // namespace marlo
