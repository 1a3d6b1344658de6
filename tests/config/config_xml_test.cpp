/*
 * Tests reading and writing config.xml through the two virtual record sets. They cover which
 * attribute values become which field values, how text is cut, converted and parsed, and which
 * record counts broken files give. Each test builds the record sets with ConfigXml and loads a
 * file written into a TempFolder. It then walks or edits the server records and, where it saves,
 * checks the bytes and the element tree of the written file. Loading and closing alone are checked
 * to leave the file as it was.
 */
#include "config/config_xml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text_utils.h"
#include "base/windows1250.h"
#include "config/credentials.h"
#include "config_test_util.h"

namespace marlo {
namespace {

using test::ElementTree;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

const std::string kNull = "<null>";
// Sixty characters but more bytes, so cutting it to fifty shows that the cut counts characters.
const std::string kName60 = "Oddział Gdańsk – archiwum dokumentów księgowych 2019-2024 AB";

// The two record sets as the data module declares them.
struct ConfigXml {
    TQ7VirtualDataset vdstConfig{"vdstConfig"};
    TQ7VirtualDataset vdstServers{"vdstServers"};
    // Holds the loaded document, which SaveXmlDocument takes through DataDocument(); each Load
    // replaces it.
    std::shared_ptr<TQxXMLVirtualDataSetAdapter> adapter;

    ConfigXml() {
        DeclareConfigurationDataset(vdstConfig);
        DeclareServersDataset(vdstServers, vdstConfig);
    }
    explicit ConfigXml(const std::string& fileName) : ConfigXml() { Load(fileName); }
    void Load(const std::string& fileName) { adapter = OpenConfigXml(fileName, vdstConfig, vdstServers); }

    // Every declared field of the current server, in declaration order; null shown as kNull.
    std::vector<std::string> CurrentServer() {
        std::vector<std::string> values;
        for (int i = 0; i < vdstServers.FieldCount(); ++i) {
            TField& field = vdstServers.Fields(i);
            // kNull keeps a null field apart from an empty one, since a null field also reads as
            // an empty string.
            values.push_back(field.IsNull() ? kNull : field.AsString());
        }
        return values;
    }
};

// Wraps server attributes into a minimal config.xml.
std::string ServersDocument(const std::string& servers) {
    // The nesting the loader looks for: servers inside the first configuration under a vuvari7
    // root, as the bad-input cases show.
    return "<vuvari7><configuration><servers>" + servers + "</servers></configuration></vuvari7>";
}

TEST(ConfigXmlTest, RealisticFileRoundTrip) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    std::filesystem::copy_file(test::DataFile("config.xml"), file);
    const std::vector<std::string> before = ElementTree(file);
    // Taken before loading, so the written tree can be compared with the original one element at a
    // time.
    ASSERT_EQ(before.size(), 9u);

    ConfigXml xml(file);
    EXPECT_EQ(xml.vdstConfig.RecordCount(), 2);
    EXPECT_EQ(xml.vdstConfig.FieldByName("reports_path").AsString(), "C:\\Marlo\\Raporty\\Księgi");
    EXPECT_EQ(xml.vdstConfig.FieldByName("MULTI_INSTANCE").AsInteger(), 1);

    // Declaration order: NAME, SERVER_NAME, SERVER_IP, CONNECTION_PORT, PROTOCOL, DATABASE_PATH,
    // DATABASE_USER, DATABASE_PASSWORD, DEFAULT, LOG_LEVEL, ZEBEDEE_USE, ZEBEDEE_AUTORUN,
    // ZEBEDEE_EXE_PATH, ZEBEDEE_CONF_PATH, VPN.
    const std::vector<std::vector<std::string>> expected = {
        {"  Biuro Łódź  ", "serwer-łódź", "", "3050", "3", "D:\\Bazy\\Księgowość", "q1ePhCvbyZc=",
         "vf4nRmSJ3VhHnUt3PaN4AA==", "1", "2", "False", "False", "", "", "False"},
        {Utf8Left(kName60, 50), "gdansk.firma.local",
         kNull, kNull, "1", "D:\\Bazy\\Gdańsk", kNull, kNull, kNull, kNull, "True", kNull,
         "C:\\Zebedee\\pi?ata.exe", kNull, "False"},
        {"Magazyn & Sklep", "stary-serwer", "192.168.1.20", "", kNull, "/srv/bazy/marlo", kNull, kNull,
         kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    };
    // The Gdańsk NAME comes back cut to fifty characters, and ñ, which Windows-1250 lacks, reads
    // as a question mark; absent attributes read as null.
    ASSERT_EQ(xml.vdstServers.RecordCount(), 3);
    std::vector<std::vector<std::string>> read;
    // After loading, the cursor already sits on the first record, so the walk needs no First().
    for (; !xml.vdstServers.Eof(); xml.vdstServers.Next()) read.push_back(xml.CurrentServer());
    EXPECT_EQ(read, expected);

    // Stage 2 writes the new target into the second server record.
    xml.vdstServers.First();
    xml.vdstServers.Next();
    // RecNo counts from 1, so 2 is the Gdańsk record.
    ASSERT_EQ(xml.vdstServers.RecNo(), 2);
    xml.vdstServers.Edit();
    xml.vdstServers.FieldByName("SERVER_IP").SetAsString("10.1.2.3");
    // Clear makes the field null; the written file still carries the attribute, with an empty
    // value.
    xml.vdstServers.FieldByName("SERVER_NAME").Clear();
    xml.vdstServers.FieldByName("CONNECTION_PORT").SetAsString("3051");
    xml.vdstServers.FieldByName("DATABASE_PATH").SetAsString("E:\\Bazy4\\Gdańsk");
    xml.vdstServers.Post();
    SaveXmlDocument(xml.adapter->DataDocument(), file);
    CloseConfigXml(xml.vdstConfig, xml.vdstServers);

    const std::string bytes = ReadBytes(file);
    // rfind from position 0 can only match at the start, so this checks that the file begins with
    // the declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n", 0), 0u) << bytes.substr(0, 60);
    EXPECT_NE(bytes.find(Windows1250::FromUtf8("DATABASE_PATH=\"E:\\Bazy4\\Gdańsk\"")), std::string::npos)
        << "Polish letters are stored as Windows-1250 bytes";
    EXPECT_NE(bytes.find("\n      <server "), std::string::npos) << "nested elements are indented";
    // ElementTree ignores comments, so only this byte check can show that they were dropped.
    EXPECT_EQ(bytes.find("<!--"), std::string::npos) << "comments are not carried over";

    std::vector<std::string> after = before;
    // Attributes already in the element keep their place and original text unless edited. So NAME
    // stays sixty characters and ñ survives, although the record held fifty characters and a
    // question mark. Fields the element lacked are appended in declaration order with empty
    // values.
    after[4] = "      server VPN=\"False\" NAME=\"" + kName60 +
               "\" DATABASE_PATH=\"E:\\Bazy4\\Gdańsk\" SERVER_NAME=\"\" ZEBEDEE_USE=\"True\""
               " ZEBEDEE_EXE_PATH=\"C:\\Zebedee\\piñata.exe\" PROTOCOL=\"1\" SERVER_IP=\"10.1.2.3\""
               " CONNECTION_PORT=\"3051\" DATABASE_USER=\"\" DATABASE_PASSWORD=\"\" DEFAULT=\"\" LOG_LEVEL=\"\""
               " ZEBEDEE_AUTORUN=\"\" ZEBEDEE_CONF_PATH=\"\"";
    EXPECT_EQ(ElementTree(file), after);

    // The written file reads back as the program wrote it.
    ConfigXml again(file);
    // Moves to the second record, the one edited above.
    again.vdstServers.Next();
    EXPECT_EQ(again.vdstServers.FieldByName("SERVER_IP").AsString(), "10.1.2.3");
    EXPECT_EQ(again.vdstServers.FieldByName("DATABASE_PATH").AsString(), "E:\\Bazy4\\Gdańsk");
}

// Each case writes a one-server file and reads one field. NAME is cut to fifty characters, and
// SERVER_IP loses a port suffix. Characters outside Windows-1250 become ?, and attribute names
// match case-sensitively. An empty attribute gives an empty string, but a null integer or boolean.
// Booleans accept any letter case and any nonzero number.
TEST(ConfigXmlTest, ReadingRules) {
    const std::string name60(60, 'N');
    struct Case {
        std::string attributes;
        std::string field;
        std::string expected;  // AsString, or kNull
    } cases[] = {
        {"NAME=\"" + name60 + "\"", "NAME", std::string(50, 'N')},
        {"NAME=\"" + std::string(49, 'x') + "ąę\"", "NAME", std::string(49, 'x') + "ą"},
        {"SERVER_IP=\"192.168.100.200:3050\"", "SERVER_IP", "192.168.100.200"},
        {"DATABASE_PATH=\"C:\\€\\日本\"", "DATABASE_PATH", "C:\\€\\??"},
        {"NAME=\"\"", "NAME", ""},
        {"name=\"lower\"", "NAME", kNull},
        {"", "ZEBEDEE_USE", kNull},
        {"ZEBEDEE_USE=\"\"", "ZEBEDEE_USE", kNull},
        {"ZEBEDEE_USE=\"tRuE\"", "ZEBEDEE_USE", "True"},
        {"ZEBEDEE_USE=\"FALSE\"", "ZEBEDEE_USE", "False"},
        {"ZEBEDEE_USE=\"1\"", "ZEBEDEE_USE", "True"},
        {"ZEBEDEE_USE=\"-2\"", "ZEBEDEE_USE", "True"},
        {"ZEBEDEE_USE=\"0\"", "ZEBEDEE_USE", "False"},
        {"", "PROTOCOL", kNull},
        {"PROTOCOL=\"\"", "PROTOCOL", kNull},
        {"PROTOCOL=\"-3\"", "PROTOCOL", "-3"},
        {"PROTOCOL=\"007\"", "PROTOCOL", "7"},
        {"PROTOCOL=\"2147483647\"", "PROTOCOL", "2147483647"},
    };
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes + " / " + c.field);
        WriteBytes(file, ServersDocument("<server " + c.attributes + "/>"));
        ConfigXml xml(file);
        ASSERT_EQ(xml.vdstServers.RecordCount(), 1);
        TField& field = xml.vdstServers.FieldByName(c.field);
        EXPECT_EQ(field.IsNull() ? kNull : field.AsString(), c.expected);
        // A null field still reads as empty text, zero and false.
        if (c.expected == kNull) {
            EXPECT_EQ(field.AsString(), "");
            EXPECT_EQ(field.AsInteger(), 0);
            EXPECT_FALSE(field.AsBoolean());
        }
    }
}

// Without a declaration the bytes are read as UTF-8; otherwise the declared encoding decides how
// the same name's bytes are read.
TEST(ConfigXmlTest, DeclaredEncodingIsHonoured) {
    const std::string name = "Łódź ąęśćżźń";
    struct Case {
        std::string declaration;
        std::string bytes;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1250\"?>", Windows1250::FromUtf8(name)},
        {"", name},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", name},
        // Latin-2 puts ą, ś and ź elsewhere than Windows-1250.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>", "\xA3\xF3\x64\xBC \xB1\xEA\xB6\xE6\xBF\xBC\xF1"},
    };
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        WriteBytes(file, c.declaration + ServersDocument("<server NAME=\"" + c.bytes + "\"/>"));
        ConfigXml xml(file);
        EXPECT_EQ(xml.vdstServers.FieldByName("NAME").AsString(), name);
    }
}

// Whatever is wrong with the file, loading gives the documented record count, nothing crashes and
// the file stays as it was.
TEST(ConfigXmlTest, BadInputGivesDocumentedCount) {
    struct Case {
        std::string what;
        std::string content;  // empty: no file at all
        int serverCount;
    } cases[] = {
        {"missing file", "", -1},
        {"not well-formed", "<vuvari7><configuration><servers><server NAME=\"a\"></servers>", -1},
        {"wrong root", "<config><configuration><servers><server/></servers></configuration></config>", -1},
        {"root without children", "<vuvari7>\n  <!-- nic -->\n</vuvari7>", -1},
        {"no servers", "<vuvari7>\n  <configuration>\n    <serwery/>\n  </configuration>\n</vuvari7>", -1},
        {"servers only in the second configuration",
         "<vuvari7><configuration/><configuration><servers><server/></servers></configuration></vuvari7>", -1},
        {"empty servers with a line break",
         "<vuvari7>\n  <configuration>\n    <servers>\n    </servers>\n  </configuration>\n</vuvari7>", 0},
        {"indented, one server",
         "<vuvari7>\n  <configuration>\n    <servers>\n      <server NAME=\"a\"/>\n    </servers>\n"
         "  </configuration>\n</vuvari7>\n",
         1},
    };
    // Files without a servers element in the expected place give -1, while an empty servers
    // element gives 0, even with whitespace inside it.
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder.File("config.xml");
        std::filesystem::remove(file);
        if (!c.content.empty()) WriteBytes(file, c.content);

        ConfigXml xml(file);
        EXPECT_EQ(xml.vdstServers.RecordCount(), c.serverCount);
        // With no record, Eof is true, RecNo is -1 and NAME reads as null.
        EXPECT_EQ(xml.vdstServers.Eof(), c.serverCount <= 0);
        EXPECT_EQ(xml.vdstServers.RecNo(), c.serverCount > 0 ? 1 : -1);
        EXPECT_EQ(xml.vdstServers.FieldByName("NAME").IsNull(), c.serverCount <= 0);
        CloseConfigXml(xml.vdstConfig, xml.vdstServers);
        // A missing file is not created by loading or closing.
        EXPECT_EQ(std::filesystem::exists(file), !c.content.empty());
        if (!c.content.empty()) {
            EXPECT_EQ(ReadBytes(file), c.content);
        }
    }
}

// A document that failed to load is never written over the file it came from.
TEST(ConfigXmlTest, EmptyDocumentIsNotSaved) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    const std::string malformed = "<vuvari7><configuration>";
    WriteBytes(file, malformed);
    ConfigXml xml(file);
    // The malformed file leaves an empty document, and saving it throws instead of replacing the
    // file.
    EXPECT_THROW(SaveXmlDocument(xml.adapter->DataDocument(), file), std::runtime_error);
    EXPECT_EQ(ReadBytes(file), malformed);
}

// Bad integer or boolean text throws EConvertError when the field is read, and the message names
// the text and the field. A leading blank and a value above the 32-bit maximum both count as
// invalid. The failed read leaves the record set closed and the file unchanged.
TEST(ConfigXmlTest, ConversionErrorEndsLoading) {
    struct Case {
        std::string attributes;
        std::string field;
        std::string message;
    } cases[] = {
        {"PROTOCOL=\"x\"", "PROTOCOL", "'x' is not a valid integer value for field 'PROTOCOL'"},
        {"PROTOCOL=\" 3\"", "PROTOCOL", "' 3' is not a valid integer value for field 'PROTOCOL'"},
        {"PROTOCOL=\"2147483648\"", "PROTOCOL", "'2147483648' is not a valid integer value for field 'PROTOCOL'"},
        {"ZEBEDEE_USE=\"tak\"", "ZEBEDEE_USE", "'tak' is not a valid boolean value for field 'ZEBEDEE_USE'"},
    };
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string content = ServersDocument("<server NAME=\"a\" " + c.attributes + "/>");
        WriteBytes(file, content);
        ConfigXml xml(file);
        TField& field = xml.vdstServers.FieldByName(c.field);
        try {
            // Both branches are cast to void so the conditional has one type and can stand as a
            // statement.
            c.field == "PROTOCOL" ? void(field.AsInteger()) : void(field.AsBoolean());
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(xml.vdstServers.Active()) << "the reading record set is closed";
        EXPECT_EQ(ReadBytes(file), content);
    }
}

// A cut credential text cannot be decoded; it gives an empty result, not the built-in default.
TEST(ConfigXmlTest, CredentialLongerThanItsFieldDecodesEmpty) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    // Fifty-two characters are stored cut to fifty, and DecodeDatabaseUser turns that cut text
    // into an empty string.
    WriteBytes(file, ServersDocument("<server DATABASE_USER=\"" + std::string(52, 'A') + "\"/>"));
    ConfigXml xml(file);
    const std::string stored = xml.vdstServers.FieldByName("DATABASE_USER").AsString();
    EXPECT_EQ(stored.size(), 50u);
    EXPECT_EQ(DecodeDatabaseUser(stored), "");
}

}  // namespace
}  // namespace marlo
