/*
 * Tests the settings file that stores a migration plan: TIniFile parsing and writing with
 * case-insensitive names, CommaText quoting, the folder separator helpers, and WriteSettingsFile
 * and ReadSettingsFile carrying a plan through a TestDataModule. Writes are checked byte for byte,
 * and a failed write must leave either the previous file or no file at all. Reading updates the
 * data module before it calls the TSettingsView callbacks for the backup folder and for each
 * configuration panel. The last tests cover per-database page sizes and the naming of backup
 * files.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>

#include "app/comma_text.h"
#include "app/folder_text.h"
#include "app/ini_file.h"
#include "app_test_support.h"

namespace marlo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::Touch;
using test::WriteBytes;

// The build's own folder separator as a string, so expectations follow whichever separator the
// platform uses.
const std::string kSep(1, static_cast<char>(std::filesystem::path::preferred_separator));

// ---- the profile file ----

TEST(IniFile, NamesCompareWithoutCaseByWindows1250Rules) {
    // "[Biuro Kraków]" in Windows-1250, keys in mixed case, a blank around "=".
    const TIniFile ini = TIniFile::Parse("[Biuro Krak\xF3w]\r\nSERWER = nowy \r\n[\xA3\xF3\x64\x9F]\nport=3051\n");
    // Section and key lookups ignore letter case, including the accented letter, and the blanks
    // around "=" and around the value are dropped.
    EXPECT_EQ(ini.ReadString("BIURO KRAKÓW", "Serwer", "-"), "nowy");
    EXPECT_EQ(ini.ReadString("biuro kraków", "serwer", "-"), "nowy");
    EXPECT_EQ(ini.ReadString("łódź", "Port", "-"), "3051");
    EXPECT_EQ(ini.ReadString("Łódź", "Sciezka", "brak"), "brak");
    // Accented letters are not folded to plain ones, so "Lodz" finds nothing and the default comes
    // back.
    EXPECT_EQ(ini.ReadString("Lodz", "Port", "brak"), "brak");
}

TEST(IniFile, FirstSectionAndKeyWinAndWritesAppend) {
    // Two sections differ only in case, and key k repeats inside the first one.
    TIniFile ini = TIniFile::Parse("[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\nz=4\r\n");
    // Reads stop at the first matching section and the first matching key, so z=4 in "[a]" is
    // never reached through "A".
    EXPECT_EQ(ini.ReadString("A", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("A", "z", "none"), "none");
    ini.WriteString("a", "K", "5");     // replaces the first key of the first section
    ini.WriteString("A", "new", "6");   // goes to the end of that section
    ini.WriteString("B", "x", "a\r\nb");  // a new section at the end; no line break inside a value
    // A line break inside a value becomes two blanks, so "a\r\nb" is stored as "a  b" and cannot
    // split the line.
    EXPECT_EQ(ini.Content(), "[A]\r\nk=5\r\nk=2\r\nnew=6\r\n[a]\r\nk=3\r\nz=4\r\n[B]\r\nx=a  b\r\n");

    // A name holding "]" still reads back: the last "]" closes it.
    ini.WriteString("Sklep [stary]", "Serwer", "s");
    EXPECT_EQ(TIniFile::Parse(ini.Content()).ReadString("SKLEP [STARY]", "serwer", ""), "s");
}

TEST(IniFile, ValuesAreCutAt2047Characters) {
    const std::string longValue(3000, 'x');
    const std::string polish = std::string(2046, 'a') + "ąę";  // the cut falls after a two-byte letter
    TIniFile ini;
    ini.WriteString("S", "long", longValue);
    ini.WriteString("S", "polish", polish);
    const TIniFile read = TIniFile::Parse(ini.Content());
    EXPECT_EQ(read.ReadString("S", "long", ""), std::string(2047, 'x'));
    // The limit counts characters, not UTF-8 bytes: 2046 letters plus "ą" make 2047, so only "ę"
    // is dropped.
    EXPECT_EQ(read.ReadString("S", "polish", ""), std::string(2046, 'a') + "ą");
}

TEST(IniFile, BooleansReadAsIntegers) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Values are read as whole integers in decimal or 0x hex, and any nonzero number is true;
    // trailing text, an empty value, "0x" alone or a number too large to fit all give the default
    // false.
    const Case cases[] = {
        {"1", true},   {"0", false},   {"2", true},     {"-1", true},      {"0x0", false},
        {"0x10", true}, {"0X1f", true}, {"00", false},  {"abc", false},    {"", false},
        {"1a", false}, {"0x", false},  {"99999999999", false}, {"true", false},
    };
    for (const Case& c : cases) {
        const TIniFile ini = TIniFile::Parse(std::string("[S]\r\nb=") + c.value + "\r\n");
        EXPECT_EQ(ini.ReadBool("S", "b", false), c.expected) << c.value;
    }
    EXPECT_FALSE(TIniFile().ReadBool("S", "missing", false));
}

TEST(CommaText, WritesAndReadsItems) {
    EXPECT_EQ(CommaText({}), "");
    EXPECT_EQ(CommaText({"3", "7", "12"}), "3,7,12");
    // Items holding a blank, comma or quote, and empty items, are quoted with inner quotes
    // doubled; plain items are written bare.
    EXPECT_EQ(CommaText({"a b", "c,d", "e\"f", "", "g"}), "\"a b\",\"c,d\",\"e\"\"f\",\"\",g");

    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // Blanks around items are dropped, a blank alone also separates items, a trailing comma adds a
    // final empty item, and an unclosed quote takes the rest of the text.
    const Case cases[] = {
        {"", {}},
        {"3,7", {"3", "7"}},
        {" 3 , 7 ", {"3", "7"}},
        {"3 7", {"3", "7"}},
        {"\"a b\",\"c,d\",\"e\"\"f\"", {"a b", "c,d", "e\"f"}},
        {"1,,2", {"1", "", "2"}},
        {"1,", {"1", ""}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text;
}

TEST(FolderText, TrailingSeparators) {
    EXPECT_EQ(WithTrailingFolderSeparator("/var/kopie"), "/var/kopie/");
    EXPECT_EQ(WithTrailingFolderSeparator("/var/kopie/"), "/var/kopie/");
    // The folder form appends the platform separator even after a Windows-style path.
    EXPECT_EQ(WithTrailingFolderSeparator("D:\\Kopie"), "D:\\Kopie" + kSep);
    EXPECT_EQ(WithTrailingPathSeparator("/srv/firebird"), "/srv/firebird/");
    // The path form appends the same separator as the last one already in the path: a backslash
    // after "C:\\Bazy", a slash after "C:\\Dane/bazy".
    EXPECT_EQ(WithTrailingPathSeparator("C:\\Bazy"), "C:\\Bazy\\");
    EXPECT_EQ(WithTrailingPathSeparator("C:\\Dane/bazy"), "C:\\Dane/bazy/");
    EXPECT_EQ(WithTrailingPathSeparator("C:\\Bazy\\"), "C:\\Bazy\\");
    // Leaving a blank or empty folder edit keeps its text as it is rather than adding a separator.
    EXPECT_EQ(OnLeavingFolderEdit("   ", WithTrailingPathSeparator), "   ");
    EXPECT_EQ(OnLeavingFolderEdit("", WithTrailingFolderSeparator), "");
}

// ---- the plan ----

class SettingsFileTest : public ::testing::Test {
protected:
    SettingsFileTest()
        : data_({{"Biuro Kraków", "stary", "3050", "D:\\Bazy"}, {"Magazyn", "magazyn", "3050", "/srv/bazy"}}) {
        // Each company is a "name=number" line with flags; bit 1 is written as Firmowa and bit 2
        // as Zalaczniki, so flags 3 gives both, 1 gives only Firmowa and 2 only Zalaczniki.
        data_.SetCompanies(0, {{"ABC=3", 3}, {"Żuk Sp. z o.o.=12", 1}});
        data_.SetCompanies(1, {{"Hurt=7", 2}});
    }

    TdmMain& Module() { return data_.Module(); }

    // Per-panel choices: configuration index, whether it is selected, and the target server, port
    // and path.
    const std::vector<TPanelChoice> plan_ = {
        {0, true, "nowy-serwer", "3051", "/srv/firebird4/"},
        {1, false, "127.0.0.1", "3050", "D:\\Bazy4\\"},
    };
    TempDir dir_;
    test::TestDataModule data_;
};

TEST_F(SettingsFileTest, ExactBytesOfAPlan) {
    const std::string file = dir_.File("plan.settings");
    WriteSettingsFile(file, "/var/tmp/kopie", plan_, Module());
    // Each configuration section holds the panel's choices and a "Firmy" list of company numbers,
    // followed by one "name.Frima.number" section per company; names are written in Windows-1250
    // bytes and lines end in CRLF.
    const std::string expected =
        "[GLOBALNE]\r\n"
        "KatalogTymczasowy=/var/tmp/kopie\r\n"
        "[Biuro Krak\xF3w]\r\n"
        "UzywajRozszerzenGdb=0\r\n"
        "Wybrana=1\r\n"
        "Serwer=nowy-serwer\r\n"
        "Port=3051\r\n"
        "Sciezka=/srv/firebird4/\r\n"
        "Firmy=3,12\r\n"
        "[Biuro Krak\xF3w.Frima.3]\r\n"
        "Nazwa=ABC\r\n"
        "Firmowa=1\r\n"
        "Zalaczniki=1\r\n"
        "[Biuro Krak\xF3w.Frima.12]\r\n"
        "Nazwa=\xAFuk Sp. z o.o.\r\n"
        "Firmowa=1\r\n"
        "Zalaczniki=0\r\n"
        "[Magazyn]\r\n"
        "UzywajRozszerzenGdb=0\r\n"
        "Wybrana=0\r\n"
        "Serwer=127.0.0.1\r\n"
        "Port=3050\r\n"
        "Sciezka=D:\\Bazy4\\\r\n"
        "Firmy=7\r\n"
        "[Magazyn.Frima.7]\r\n"
        "Nazwa=Hurt\r\n"
        "Firmowa=0\r\n"
        "Zalaczniki=1\r\n";
    EXPECT_EQ(ReadBytes(file), expected);

    // Writing again leaves only the second plan.
    data_.SetCompanies(0, {});
    // The second write replaces the file rather than merging, and with no companies "Firmy" is
    // empty and no company sections follow.
    WriteSettingsFile(file, "/inny", {{0, false, "", "1", ""}}, Module());
    EXPECT_EQ(ReadBytes(file),
              "[GLOBALNE]\r\nKatalogTymczasowy=/inny\r\n[Biuro Krak\xF3w]\r\nUzywajRozszerzenGdb=0\r\nWybrana=0\r\n"
              "Serwer=\r\nPort=1\r\nSciezka=\r\nFirmy=\r\n");
    // No temporary or backup file is left beside the plan.
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"plan.settings"});
}

TEST_F(SettingsFileTest, WriteIntoMissingFolderFailsAndLeavesNothing) {
    const std::string file = dir_.File("brak/plan.settings");
    try {
        WriteSettingsFile(file, "/kopie", plan_, Module());
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + file);
    }
    // The missing folder is not created and no file appears in its parent.
    EXPECT_TRUE(dir_.List().empty());
}

TEST_F(SettingsFileTest, WriteThatFailsHalfWayKeepsThePreviousFile) {
    const std::string file = dir_.File("plan.settings");
    WriteSettingsFile(file, "/stary/plan", plan_, Module());
    const std::string previous = ReadBytes(file);

    // The file system refuses the new file after 64 bytes, as a full disk or a killed write would
    // leave it: the write stops half-way.
    rlimit saved{};
    // The current limits are saved so they can be put back once the failing write is done.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64;
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with it ignored,
    // the write fails with an error instead.
    auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        WriteSettingsFile(file, "/nowy/plan", plan_, Module());
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    // The limit and handler are restored before the checks, so reading the file back and later
    // tests run without the cap.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Unable to write to " + file);
    // The old bytes survive and no partial new file sits next to them.
    EXPECT_EQ(ReadBytes(file), previous);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"plan.settings"});

    // A failure while the plan is being built (a panel naming no configuration) touches nothing either.
    EXPECT_THROW(WriteSettingsFile(file, "/nowy", {plan_[0], {5, true, "", "", ""}}, Module()), std::out_of_range);
    EXPECT_EQ(ReadBytes(file), previous);
}

class ReadSettingsTest : public ::testing::Test {
protected:
    ReadSettingsTest() : data_({{"Biuro Kraków", "stary", "3050", "D:\\Bazy"}, {"Magazyn", "magazyn", "3050", "/srv"}, {"Nowa", "n", "3050", "/n"}}) {}

    // Root folder for backup files, with a trailing slash.
    std::string Backups() const { return dir_.File("kopie/"); }
    // Creates the backup file of a database of a configuration.
    void Backup(const std::string& configuration, int kind, int number) {
        Touch(SettingsBackupFile(Backups(), configuration, kind, false, number));
    }
    bool Read(const std::string& content) {
        WriteBytes(dir_.File("plan.settings"), content);
        // "/domyslny/" is the panel's current folder text, shown when the file names no folder.
        return ReadSettingsFile(dir_.File("plan.settings"), data_.Module(), "/domyslny/", view_);
    }
    TConfigurationInfo Record(int i) { return data_.Module().GetConfiguration(i); }

    TempDir dir_;
    test::TestDataModule data_;
    std::string shownFolder_;
    std::vector<std::pair<int, TConfigurationInfo>> filled_;
    // Records what reading shows: the folder given to the first callback, and each index and
    // record given to the second.
    TSettingsView view_{[this](const std::string& folder) { shownFolder_ = folder; },
                        [this](int index, const TConfigurationInfo& record) {
                            filled_.emplace_back(index, record);
                            // The data module already holds the new state when the panel is filled.
                            EXPECT_EQ(data_.Module().GetConfiguration(index).Selected, record.Selected);
                        }};
};

TEST_F(ReadSettingsTest, ReadsThePlanBack) {
    // Kind 0 with number -1 is the configuration's global backup; kinds 1 and 2 are per-company
    // backups, named F and Z plus the number.
    Backup("Biuro Kraków", 0, -1);
    Backup("Biuro Kraków", 2, 3);   // F00003.fbk is missing, Z00003.fbk is there
    Backup("Biuro Kraków", 1, 7);
    Backup("Biuro Kraków", 2, 7);
    Backup("Biuro Kraków", 1, 5);
    Backup("Nowa", 0, -1);
    // The folder lacks its trailing slash, the section name differs in case, company 7 has no
    // Nazwa, and section 5 and "[Nieznana]" are never asked for.
    const std::string file =
        "[GLOBALNE]\r\nKatalogTymczasowy=" + Backups().substr(0, Backups().size() - 1) + "\r\n"
        "[BIURO KRAK\xD3W]\r\nUzywajRozszerzenGdb=0\r\nWybrana=1\r\nSerwer=nowy\r\nPort=3051\r\nSciezka=/srv/fb4/\r\nFirmy=3,7\r\n"
        "[Biuro Krak\xF3w.Frima.3]\r\nNazwa=ABC\r\nFirmowa=1\r\nZalaczniki=1\r\n"
        "[Biuro Krak\xF3w.Frima.7]\r\nFirmowa=1\r\nZalaczniki=0\r\n"
        "[Biuro Krak\xF3w.Frima.5]\r\nNazwa=Piata\r\nFirmowa=1\r\nZalaczniki=1\r\n"
        "[Magazyn]\r\nWybrana=1\r\nSerwer=m4\r\nFirmy=1\r\n[Magazyn.Frima.1]\r\nFirmowa=1\r\n"
        "[Nieznana]\r\nWybrana=1\r\n";
    ASSERT_TRUE(Read(file));

    // The folder read from the file gets its trailing separator back.
    EXPECT_EQ(data_.Module().BackupFolder(), Backups());
    EXPECT_EQ(shownFolder_, Backups());

    const TConfigurationInfo biuro = Record(0);
    // Available because its global backup exists.
    EXPECT_TRUE(biuro.Available);
    EXPECT_TRUE(biuro.Selected);
    EXPECT_EQ(biuro.TargetServer, "nowy");
    EXPECT_EQ(biuro.TargetPort, "3051");
    EXPECT_EQ(biuro.TargetPath, "/srv/fb4/");
    ASSERT_EQ(biuro.Companies->size(), 2u);  // section 5 is not listed in "Firmy"
    EXPECT_EQ((*biuro.Companies)[0].Line, "ABC=3");
    EXPECT_EQ((*biuro.Companies)[0].Flags, 2);  // no company backup: only the attachments
    EXPECT_EQ((*biuro.Companies)[1].Line, "Firma=7");  // no "Nazwa"
    EXPECT_EQ((*biuro.Companies)[1].Flags, 1);  // "Zalaczniki" = 0 although its backup exists

    const TConfigurationInfo magazyn = Record(1);  // no global backup
    // Without a global backup the configuration is unavailable and left unselected, even though
    // the file says Wybrana=1.
    EXPECT_FALSE(magazyn.Available);
    EXPECT_FALSE(magazyn.Selected);
    EXPECT_EQ(magazyn.TargetServer, "m4");
    ASSERT_EQ(magazyn.Companies->size(), 1u);
    // Company 1 has no backup of either kind, so both of its flag bits are cleared.
    EXPECT_EQ((*magazyn.Companies)[0].Flags, 0);

    const TConfigurationInfo nowa = Record(2);  // no section: empty targets, no companies, unselected
    EXPECT_TRUE(nowa.Available);
    EXPECT_FALSE(nowa.Selected);
    EXPECT_EQ(nowa.TargetServer, "");
    EXPECT_EQ(nowa.TargetPort, "");
    EXPECT_EQ(nowa.TargetPath, "");
    EXPECT_TRUE(nowa.Companies->empty());

    // A panel is filled for every configuration, including the one the file does not mention.
    ASSERT_EQ(filled_.size(), 3u);
    EXPECT_EQ(filled_[0].first, 0);
    EXPECT_EQ(filled_[2].first, 2);
}

TEST_F(ReadSettingsTest, FolderForms) {
    ASSERT_TRUE(Read("[GLOBALNE]\r\nKatalogTymczasowy=D:\\Kopie\r\n"));
    // A folder without a trailing separator gets the platform's separator added.
    EXPECT_EQ(shownFolder_, "D:\\Kopie" + kSep);
    EXPECT_EQ(data_.Module().BackupFolder(), "D:\\Kopie" + kSep);

    ASSERT_TRUE(Read("[Magazyn]\r\nWybrana=1\r\n"));  // no folder in the file: the panel's text
    EXPECT_EQ(shownFolder_, "/domyslny/");

    ASSERT_TRUE(Read("[GLOBALNE]\r\nKatalogTymczasowy=   \r\n"));  // blank: never the root folder
    EXPECT_EQ(data_.Module().BackupFolder(), "");
}

TEST_F(ReadSettingsTest, MissingFileChangesNothing) {
    // A missing file returns false, fills no panel and leaves the selection the data module
    // started with.
    EXPECT_FALSE(ReadSettingsFile(dir_.File("brak.settings"), data_.Module(), "/x/", view_));
    EXPECT_TRUE(filled_.empty());
    EXPECT_TRUE(Record(0).Selected);
}

TEST_F(ReadSettingsTest, CompanyNumberThatIsNotAnIntegerStopsReading) {
    Backup("Magazyn", 0, -1);
    const std::string file = "[GLOBALNE]\r\nKatalogTymczasowy=" + Backups() + "\r\n"
                             "[Biuro Krak\xF3w]\r\nFirmy=abc\r\n[Biuro Krak\xF3w.Frima.abc]\r\nFirmowa=1\r\n"
                             "[Magazyn]\r\nWybrana=1\r\n";
    WriteBytes(dir_.File("plan.settings"), file);
    // A company number that is not an integer throws once its backups are looked up, and
    // configurations after it are not read.
    EXPECT_THROW(ReadSettingsFile(dir_.File("plan.settings"), data_.Module(), "", view_), std::runtime_error);
    EXPECT_TRUE(Record(1).Available);  // not read: keeps its values from config.xml

    // The same number with neither database asked for is harmless.
    ASSERT_TRUE(Read("[Biuro Krak\xF3w]\r\nFirmy=abc\r\n"));
    ASSERT_EQ(Record(0).Companies->size(), 1u);
    // A company without Nazwa gets the line "Firma=" followed by its number text, here "abc".
    EXPECT_EQ((*Record(0).Companies)[0].Line, "Firma=abc");
}

TEST_F(ReadSettingsTest, RoundTripThroughTheFile) {
    data_.SetCompanies(0, {{"ABC=3", 3}, {"Żuk=12", 1}});
    Backup("Biuro Kraków", 0, -1);
    Backup("Biuro Kraków", 1, 3);
    Backup("Biuro Kraków", 2, 3);
    Backup("Biuro Kraków", 1, 12);
    // Company 3 has backups of both kinds and company 12 only of kind 1, so reading back gives
    // flags 3 and 1.
    WriteSettingsFile(dir_.File("plan.settings"), Backups(), {{0, true, "nowy", "3051", "/srv/fb4/"}, {1, false, "m", "1", ""}},
                      data_.Module());
    // Clearing the companies shows that what follows comes from the file, not from the module.
    data_.SetCompanies(0, {});
    ASSERT_TRUE(ReadSettingsFile(dir_.File("plan.settings"), data_.Module(), "", view_));
    const TConfigurationInfo biuro = Record(0);
    EXPECT_TRUE(biuro.Selected);
    EXPECT_EQ(biuro.TargetServer, "nowy");
    ASSERT_EQ(biuro.Companies->size(), 2u);
    EXPECT_EQ((*biuro.Companies)[0].Line, "ABC=3");
    EXPECT_EQ((*biuro.Companies)[0].Flags, 3);
    EXPECT_EQ((*biuro.Companies)[1].Line, "Żuk=12");
    EXPECT_EQ((*biuro.Companies)[1].Flags, 1);
    // Written as unselected, and with no global backup it could not be selected anyway.
    EXPECT_FALSE(Record(1).Selected);
}

// Stage 1 adds each database's page size to the plan already written; stage 2 reads it back.
TEST(SourcePageSize, RecordedPerDatabaseInTheConfigurationsSection) {
    TempDir dir;
    const std::string file = dir.File("plan.settings");
    // With no file the page size reads as 0.
    EXPECT_EQ(ReadSourcePageSize(file, "Biuro Kraków", "Marlo3000.fdb"), 0);  // no file at all
    WriteBytes(file, "[Biuro Krak\xF3w]\r\nWybrana=1\r\n");
    WriteSourcePageSize(file, "Biuro Kraków", "Marlo3000.fdb", 16384);
    WriteSourcePageSize(file, "Biuro Kraków", "F00003.fdb", 8192);
    // Page sizes are appended to the configuration's own section under "RozmiarStrony." keys, one
    // per database file.
    EXPECT_EQ(ReadBytes(file), "[Biuro Krak\xF3w]\r\nWybrana=1\r\nRozmiarStrony.Marlo3000.fdb=16384\r\n"
                               "RozmiarStrony.F00003.fdb=8192\r\n");
    // Both the configuration name and the database file name match without regard to case.
    EXPECT_EQ(ReadSourcePageSize(file, "BIURO KRAKÓW", "marlo3000.FDB"), 16384);
    EXPECT_EQ(ReadSourcePageSize(file, "Biuro Kraków", "F00003.fdb"), 8192);
    EXPECT_EQ(ReadSourcePageSize(file, "Biuro Kraków", "Z00003.fdb"), 0);
    EXPECT_EQ(ReadSourcePageSize(file, "Inna", "Marlo3000.fdb"), 0);

    WriteBytes(file, "[A]\r\nRozmiarStrony.Marlo3000.fdb=duzo\r\nRozmiarStrony.F00001.fdb=-4096\r\n");
    // Text or negative sizes read as 0.
    EXPECT_EQ(ReadSourcePageSize(file, "A", "Marlo3000.fdb"), 0);
    EXPECT_EQ(ReadSourcePageSize(file, "A", "F00001.fdb"), 0);
    // Writing a page size into a missing folder throws instead of creating the folder.
    EXPECT_THROW(WriteSourcePageSize(dir.File("brak/plan.settings"), "A", "F00001.fdb", 8192), std::runtime_error);
}

TEST(SettingsBackupFile, NamesTheBackupBesideTheConfigurationFolder) {
    // Here the folder name is upper-cased and the blank and the accented letter each become "_";
    // numbers are padded to five digits and longer ones are kept whole, so 3 gives F00003 and
    // 123456 gives Z123456.
    EXPECT_EQ(SettingsBackupFile("/k/", "Biuro Kraków", 0, true, -1), "/k/BIURO_KRAK_W" + kSep + "Marlo3000.fbk");
    EXPECT_EQ(SettingsBackupFile("/k/", "A", 1, false, 3), "/k/A" + kSep + "F00003.fbk");
    EXPECT_EQ(SettingsBackupFile("/k/", "A", 2, true, 123456), "/k/A" + kSep + "Z123456.fbk");
}

}  // namespace
}  // namespace marlo
