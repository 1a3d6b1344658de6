/*
 * Tests a master/detail pair of virtual record sets over a configuration XML file. Each test
 * writes a file into a temporary folder, builds the pair through Datasets, and checks cursor
 * movement, record counts and field values read from element attributes. Changes go through Edit,
 * field setters and Post into the adapter's document. SaveXmlDocument then writes that document to
 * disk, and ElementTree reads it back for comparison. vdstServers is declared with vdstConfig as
 * its master, so moving or closing vdstConfig changes which servers element the detail reads.
 */
#include "config/virtual_dataset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "config/config_xml.h"
#include "config/xml_dataset_adapter.h"
#include "config_test_util.h"

namespace marlo {
namespace {

using test::ElementTree;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Holds the two record sets under test and the one adapter that serves them. Constructing it
// declares the fields and then opens the file, so a test can read the first record right after
// construction.
struct Datasets {
    TQ7VirtualDataset vdstConfig{"vdstConfig"};
    TQ7VirtualDataset vdstServers{"vdstServers"};
    std::shared_ptr<TQxXMLVirtualDataSetAdapter> adapter;

    explicit Datasets(const std::string& fileName) {
        DeclareConfigurationDataset(vdstConfig);
        // The servers set is declared with the config set as its master, so its records are the
        // children of the servers element under the current configuration record.
        DeclareServersDataset(vdstServers, vdstConfig);
        // Both sets are bound to one adapter over the file. The adapter is kept here because tests
        // reload it, save its document or share it with a second pair of sets.
        adapter = OpenConfigXml(fileName, vdstConfig, vdstServers);
    }

    // Walks the detail from First until Eof and collects each NAME. It covers only the container
    // of the current master record, and it leaves the cursor at Eof.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (vdstServers.First(); !vdstServers.Eof(); vdstServers.Next())
            names.push_back(vdstServers.FieldByName("NAME").AsString());
        return names;
    }
};

// Wraps the given server elements in the root, configuration and servers elements. This gives one
// configuration record whose servers container holds exactly those elements.
std::string ServersDocument(const std::string& servers) {
    return "<vuvari7><configuration><servers>" + servers + "</servers></configuration></vuvari7>";
}

// The servers container mixes the tags server, serwer and inny. All three elements become records
// with their NAME read, so the element's tag plays no part in what counts as a record.
TEST(VirtualDatasetTest, RecordsAreTheElementChildren) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    // Comments, processing instructions and line breaks take no record index, in the master's
    // container as well as in the detail's.
    WriteBytes(file,
               "<vuvari7>\n  <!-- a -->\n  <?marlo x?>\n  <configuration>\n    <servers>\n"
               "      <server NAME=\"a\"/>\n      <!-- b -->\n      <serwer NAME=\"b\"/>\n"
               "      <inny NAME=\"c\">tekst</inny>\n    </servers>\n  </configuration>\n</vuvari7>");
    Datasets data(file);
    EXPECT_EQ(data.vdstServers.RecordCount(), 3);
    EXPECT_EQ(data.Names(), (std::vector<std::string>{"a", "b", "c"}));
    // RecNo is 1-based, so Last on three records gives 3, and Last also sets Eof.
    data.vdstServers.Last();
    EXPECT_EQ(data.vdstServers.RecNo(), 3);
    EXPECT_TRUE(data.vdstServers.Eof());
}

// With no configuration element the master has no record (RecNo -1), the chain to the detail holds
// record index -1, and the detail reports a count of -1 rather than 0.
TEST(VirtualDatasetTest, DetailWithoutMasterRecordHasNoContainer) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    WriteBytes(file, "<vuvari7>\n</vuvari7>");
    Datasets empty(file);
    EXPECT_EQ(empty.vdstConfig.RecNo(), -1);
    EXPECT_EQ(TQxXMLVirtualDataSetAdapter::MasterChain(empty.vdstServers).at(0).RecordIndex, -1);
    EXPECT_EQ(empty.vdstServers.RecordCount(), -1);

    WriteBytes(file, ServersDocument("<server NAME=\"a\"/>"));
    Datasets data(file);
    ASSERT_EQ(data.vdstServers.RecordCount(), 1);
    // Closing the master leaves the detail without a container. Its count goes back to -1, it is
    // at Eof and its fields read as null.
    data.vdstConfig.Close();
    EXPECT_EQ(data.vdstServers.RecordCount(), -1);
    EXPECT_TRUE(data.vdstServers.Eof());
    EXPECT_TRUE(data.vdstServers.FieldByName("NAME").IsNull());
}

TEST(VirtualDatasetTest, DetailFollowsItsMaster) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    // Two configuration records: the first holds servers a1 and a2, the second only b1.
    WriteBytes(file,
               "<vuvari7><configuration><servers><server NAME=\"a1\"/><server NAME=\"a2\"/></servers></configuration>"
               "<configuration><servers><server NAME=\"b1\"/></servers></configuration></vuvari7>");
    Datasets data(file);
    data.vdstServers.Last();
    EXPECT_EQ(data.vdstServers.FieldByName("NAME").AsString(), "a2");
    // Moving the master to the second configuration element switches the detail to that element's
    // servers.
    data.vdstConfig.Next();
    // Same cursor index where the new container allows it, else its last record.
    EXPECT_EQ(data.vdstServers.RecordCount(), 1);
    // The detail was on record 2 (a2). The new container holds only one record, so the detail
    // lands on record 1.
    EXPECT_EQ(data.vdstServers.RecNo(), 1);
    EXPECT_EQ(data.vdstServers.FieldByName("NAME").AsString(), "b1");
    // Back on the first master record, the detail again lists a1 and a2.
    data.vdstConfig.First();
    EXPECT_EQ(data.Names(), (std::vector<std::string>{"a1", "a2"}));
}

// Builds the text that ElementTree is compared against for a server element: six spaces of
// indentation, the tag, then the attribute text as given.
std::string ServerLine(const std::string& attributes) { return "      server" + attributes; }

// Post writes the edited record back into its element. Declared fields become attributes and
// undeclared ones are dropped. Attributes already present keep their place and values are written
// in their text form, e.g. 0 as False, 007 as 7 and TRUE as True. Missing declared fields follow
// in declaration order.
TEST(VirtualDatasetTest, PostRewritesTheRecordElement) {
    // Lists every declared field of the servers set in declaration order, each with an empty
    // value. In the first case, substr cuts off the leading NAME="" so the expected text is
    // name="lower", NAME="Nowa", then SERVER_NAME through VPN empty.
    const std::string allEmpty =
        " NAME=\"\" SERVER_NAME=\"\" SERVER_IP=\"\" CONNECTION_PORT=\"\" PROTOCOL=\"\" DATABASE_PATH=\"\""
        " DATABASE_USER=\"\" DATABASE_PASSWORD=\"\" DEFAULT=\"\" LOG_LEVEL=\"\" ZEBEDEE_USE=\"\""
        " ZEBEDEE_AUTORUN=\"\" ZEBEDEE_EXE_PATH=\"\" ZEBEDEE_CONF_PATH=\"\" VPN=\"\"";
    struct Case {
        std::string what;
        std::string attributes;
        std::vector<std::pair<std::string, std::optional<std::string>>> edits;  // nullopt: Clear
        std::string expected;
    } cases[] = {
        {"undeclared attribute removed, differently cased one kept",
         " name=\"lower\" UWAGI=\"x\"", {{"NAME", "Nowa"}},
         " name=\"lower\" NAME=\"Nowa\"" + allEmpty.substr(std::string(" NAME=\"\"").size())},
        {"existing attributes keep their place, values in their text form",
         " VPN=\"0\" DEFAULT=\"007\" LOG_LEVEL=\"\" ZEBEDEE_AUTORUN=\"TRUE\" ZEBEDEE_USE=\"1\" PROTOCOL=\"x\"",
         {{"CONNECTION_PORT", "3050"}},
         " VPN=\"False\" DEFAULT=\"7\" LOG_LEVEL=\"\" ZEBEDEE_AUTORUN=\"True\" ZEBEDEE_USE=\"True\" PROTOCOL=\"x\""
         " NAME=\"\" SERVER_NAME=\"\" SERVER_IP=\"\" CONNECTION_PORT=\"3050\" DATABASE_PATH=\"\" DATABASE_USER=\"\""
         " DATABASE_PASSWORD=\"\" ZEBEDEE_EXE_PATH=\"\" ZEBEDEE_CONF_PATH=\"\""},
        {"edited values are cut to the width and held in Windows-1250",
         " NAME=\"stara\" PROTOCOL=\"3\" SERVER_NAME=\"host\"",
         {{"NAME", std::string(55, 'n')}, {"SERVER_IP", "10.0.0.1日本"}, {"PROTOCOL", ""}, {"SERVER_NAME", std::nullopt}},
         " NAME=\"" + std::string(50, 'n') + "\" PROTOCOL=\"\" SERVER_NAME=\"\" SERVER_IP=\"10.0.0.1??\"" +
             " CONNECTION_PORT=\"\" DATABASE_PATH=\"\" DATABASE_USER=\"\" DATABASE_PASSWORD=\"\" DEFAULT=\"\""
             " LOG_LEVEL=\"\" ZEBEDEE_USE=\"\" ZEBEDEE_AUTORUN=\"\" ZEBEDEE_EXE_PATH=\"\" ZEBEDEE_CONF_PATH=\"\" VPN=\"\""},
        {"markup survives, control characters are dropped",
         "", {{"DATABASE_PATH", "a & <b> \"c\" 'd'"}, {"ZEBEDEE_CONF_PATH", "x\x01y\tz"}},
         " NAME=\"\" SERVER_NAME=\"\" SERVER_IP=\"\" CONNECTION_PORT=\"\" PROTOCOL=\"\""
         " DATABASE_PATH=\"a & <b> \"c\" 'd'\" DATABASE_USER=\"\" DATABASE_PASSWORD=\"\" DEFAULT=\"\" LOG_LEVEL=\"\""
         " ZEBEDEE_USE=\"\" ZEBEDEE_AUTORUN=\"\" ZEBEDEE_EXE_PATH=\"\" ZEBEDEE_CONF_PATH=\"xyz\" VPN=\"\""},
    };
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second server element is the control: Post must leave it untouched, including its
        // undeclared UWAGI attribute.
        WriteBytes(file, ServersDocument("<server" + c.attributes + "/><server NAME=\"other\" UWAGI=\"keep\"/>"));
        {
            // The inner block ends this Datasets before the file is read back and opened again.
            Datasets data(file);
            data.vdstServers.Edit();
            for (const auto& [field, value] : c.edits) {
                if (value) data.vdstServers.FieldByName(field).SetAsString(*value);
                else data.vdstServers.FieldByName(field).Clear();
            }
            data.vdstServers.Post();
            // Writes the adapter's document over the same file so ElementTree can read what Post
            // produced.
            SaveXmlDocument(data.adapter->DataDocument(), file);
        }
        const std::vector<std::string> tree = ElementTree(file);
        // Five elements: the root, configuration, servers and the two server elements. So tree[3]
        // is the edited element and tree[4] the control.
        ASSERT_EQ(tree.size(), 5u);
        EXPECT_EQ(tree[3], ServerLine(c.expected));
        EXPECT_EQ(tree[4], ServerLine(" NAME=\"other\" UWAGI=\"keep\""));

        Datasets reread(file);
        // Every case leaves LOG_LEVEL empty. Reading it back as null shows an empty integer
        // attribute is not taken as zero.
        EXPECT_TRUE(reread.vdstServers.FieldByName("LOG_LEVEL").IsNull()) << "an empty integer reads as null";
    }
}

TEST(VirtualDatasetTest, EditStateAndSharedAdapter) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    WriteBytes(file, ServersDocument("<server NAME=\"a\"/><server NAME=\"b\"/>"));
    Datasets data(file);
    // The same field reference is used throughout and reads the value of whichever record is
    // current.
    TField& name = data.vdstServers.FieldByName("NAME");

    data.vdstServers.Edit();
    name.SetAsString("zmienione");
    EXPECT_EQ(name.AsString(), "zmienione");
    // Cancel brings back the value the record had before Edit.
    data.vdstServers.Cancel();
    EXPECT_EQ(name.AsString(), "a");

    // Moving on posts what was changed.
    data.vdstServers.Edit();
    name.SetAsString("a2");
    data.vdstServers.Next();
    // After Next the set is back in browse state, and the first record now holds a2.
    EXPECT_EQ(data.vdstServers.State(), TDataSetState::dsBrowse);

    // A second record set on the same adapter sees the posted change.
    TQ7VirtualDataset config, servers;
    DeclareConfigurationDataset(config);
    DeclareServersDataset(servers, config);
    // The new pair is given the same adapter before Open. It sees a2 even though the file was
    // never saved, so it reads the adapter's document and not the file.
    config.SetAdapter(data.adapter);
    servers.SetAdapter(data.adapter);
    config.Open();
    servers.Open();
    EXPECT_EQ(servers.FieldByName("NAME").AsString(), "a2");

    // Closing drops unposted changes.
    data.vdstServers.Edit();
    name.SetAsString("nigdy");
    // The pending nigdy edit was made on record 2 (b). Close discards it, so the second pair,
    // moving to record 2, still finds b.
    data.vdstServers.Close();
    servers.Next();
    EXPECT_EQ(servers.FieldByName("NAME").AsString(), "b");
}

// LoadFromFile replaces the adapter's document under the open sets.
TEST(VirtualDatasetTest, LoadingAnotherFileNeedsRepositioning) {
    TempFolder folder;
    WriteBytes(folder.File("one.xml"), ServersDocument("<server NAME=\"jeden\"/>"));
    WriteBytes(folder.File("two.xml"), ServersDocument("<server NAME=\"dwa\"/><server NAME=\"trzy\"/>"));
    Datasets data(folder.File("one.xml"));
    EXPECT_EQ(data.vdstServers.FieldByName("NAME").AsString(), "jeden");
    data.adapter->LoadFromFile(folder.File("two.xml"));
    // The record count follows the new document at once.
    EXPECT_EQ(data.vdstServers.RecordCount(), 2);
    // Moving the master away and back is what puts the detail's cursor onto the new records, so
    // Names then lists them in order.
    data.vdstConfig.Last();
    data.vdstConfig.First();
    EXPECT_EQ(data.Names(), (std::vector<std::string>{"dwa", "trzy"}));
}

TEST(VirtualDatasetTest, MisuseIsReportedWithTheRecordSetName) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    WriteBytes(file, ServersDocument("<server NAME=\"a\"/>"));

    // Runs the action and returns the text of an EEzArrayDatasetError, or "no error" when none is
    // thrown. Exceptions of other types pass through to the test.
    auto message = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const EEzArrayDatasetError& e) {
            return e.what();
        }
        return "no error";
    };
    TQ7VirtualDataset named("vdstPusty"), unnamed;
    // A set with no declared fields cannot open. The message carries the set's name as a prefix
    // only when the set has one.
    EXPECT_EQ(message([&] { named.Open(); }), "vdstPusty: Virtual dataset can only be used with persistent fields.");
    EXPECT_EQ(message([&] { unnamed.Open(); }), "Virtual dataset can only be used with persistent fields.");

    Datasets data(file);
    TField& protocol = data.vdstServers.FieldByName("PROTOCOL");
    // Setting a field while the set is only browsing is refused.
    EXPECT_EQ(message([&] { protocol.SetAsString("1"); }), "vdstServers: Dataset not in edit or insert mode");
    EXPECT_EQ(message([&] { data.vdstServers.FieldByName("HASLO"); }), "vdstServers: Field 'HASLO' not found");
    data.vdstServers.Edit();
    // A value that does not convert to the field's type throws EConvertError and leaves the set
    // active, so Cancel still applies.
    EXPECT_THROW(protocol.SetAsString("jeden"), EConvertError);
    EXPECT_TRUE(data.vdstServers.Active());
    data.vdstServers.Cancel();
    data.vdstServers.SetReadOnly(true);
    EXPECT_EQ(message([&] { data.vdstServers.Edit(); }), "vdstServers: Cannot modify a read-only dataset");

    // With the master closed the detail has no records, so once read-only is lifted Edit fails for
    // the empty set instead.
    data.vdstConfig.Close();
    data.vdstServers.SetReadOnly(false);
    EXPECT_EQ(message([&] { data.vdstServers.Edit(); }),
              "vdstServers: Cannot edit an empty dataset");
}

// The file is replaced in one step: a failed save leaves everything as it was, and a successful
// one leaves no temporary file and keeps the file's permissions.
TEST(VirtualDatasetTest, SaveReplacesTheFileAsAWhole) {
    TempFolder folder;
    const std::string file = folder.File("config.xml");
    const std::string content = ServersDocument("<server NAME=\"a\"/>");
    WriteBytes(file, content);
    Datasets data(file);

    // A directory named like an XML file, and a path whose folder does not exist, both make the
    // save throw. Afterwards the folder holds no new entry, the directory stays empty and the
    // original file is unchanged.
    const std::string directory = folder.File("katalog.xml");
    std::filesystem::create_directory(directory);
    EXPECT_THROW(SaveXmlDocument(data.adapter->DataDocument(), directory), std::runtime_error);
    EXPECT_THROW(SaveXmlDocument(data.adapter->DataDocument(), folder.File("brak/config.xml")), std::runtime_error);
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"config.xml", "katalog.xml"}));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    EXPECT_EQ(ReadBytes(file), content);

    // Non-default permissions on the file let the check at the end show they are carried over to
    // the replacement.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string link = folder.File("link.xml");
    std::filesystem::create_symlink(file, link);
    // Saving through a symbolic link writes the file it points to, and the link itself stays a
    // link.
    SaveXmlDocument(data.adapter->DataDocument(), link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadBytes(file), content);
    EXPECT_EQ(ElementTree(file).at(3), "      server NAME=\"a\"");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The 07777 mask keeps only the permission bits and drops the file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // No temporary file remains beside the three expected entries.
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"config.xml", "katalog.xml", "link.xml"}));
}

}  // namespace
}  // namespace marlo
