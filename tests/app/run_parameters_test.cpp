/*
 * Table-driven tests check how ReadRunParameters turns "name=value" command-line arguments into a
 * run's stage, installer and single-operation flags, settings file and config.xml path, and how
 * DefaultSettingsFile derives a settings path from the program path. Each row gives the arguments
 * and every expected field, and the loop parses the row and compares all of them, including that
 * the raw argument list comes back unchanged.
 */
#include "app/run_parameters.h"

#include <gtest/gtest.h>

namespace marlo {
namespace {

// One table row: the arguments passed in and the fields ReadRunParameters must produce from them.
struct RunParametersCase {
    const char* title;
    std::vector<std::string> arguments;
    TStage stage;
    bool startedByInstaller;
    bool singleOperation;
    std::string settingsFile;
    std::string configXml;
};

constexpr char kProgram[] = "/opt/Marlo Kraków/marlo-migrator";
// Expected settings file when none is given: kProgram has no extension, so ".settings" is appended
// to the whole path.
constexpr char kDefaultSettings[] = "/opt/Marlo Kraków/marlo-migrator.settings";

TEST(ReadRunParameters, CommandLineTable) {
    // Stage one is the result whenever no accepted stage value is found, as with "Etap=2", "Etap=
    // O" or "Etap =O".
    const TStage one = TStage::Copy;
    const TStage two = TStage::Restore;
    const RunParametersCase cases[] = {
        {"nothing given", {}, one, false, false, kDefaultSettings, ""},
        {"installer's stage 2", {"Etap=ODTWARZANIE", "UruchomionoZInstalatora=1"}, two, true, false, kDefaultSettings, ""},
        {"stage word in lower case", {"Etap=odtwarzanie"}, two, false, false, kDefaultSettings, ""},
        {"short stage letter", {"Etap=o"}, two, false, false, kDefaultSettings, ""},
        {"stage number is not a stage name", {"Etap=2"}, one, false, false, kDefaultSettings, ""},
        {"blank before the letter", {"Etap= O"}, one, false, false, kDefaultSettings, ""},
        {"blank after the name", {"Etap =O"}, one, false, false, kDefaultSettings, ""},
        {"name in another case", {"etap=O", "TYLKOJEDNAOPERACJA=1"}, two, false, true, kDefaultSettings, ""},
        {"line without = is ignored", {"Etap", "Etap=O"}, two, false, false, kDefaultSettings, ""},
        {"first of two wins", {"Etap=1", "Etap=O"}, one, false, false, kDefaultSettings, ""},
        {"first of two wins, other order", {"ETAP=O", "Etap=1"}, two, false, false, kDefaultSettings, ""},
        {"only 1 is true", {"UruchomionoZInstalatora=true", "TylkoJednaOperacja= 1"}, one, false, false, kDefaultSettings, ""},
        {"settings file trimmed", {"PlikUstawien=  /var/tmp/plan migracji.ini \t"}, one, false, false, "/var/tmp/plan migracji.ini", ""},
        {"blank settings file gives the default", {"PlikUstawien=   "}, one, false, false, kDefaultSettings, ""},
        {"config.xml used unchanged", {"ConfigXML= /srv/Biuro/config.xml "}, one, false, false, kDefaultSettings, " /srv/Biuro/config.xml "},
        {"value after the first =", {"configxml=a=b.xml", "Nieznany=1"}, one, false, false, kDefaultSettings, "a=b.xml"},
    };
    for (const RunParametersCase& c : cases) {
        // Labels each failure with the row's title so the failing case in the table can be told
        // apart.
        SCOPED_TRACE(c.title);
        TRunParameters run = ReadRunParameters(c.arguments, kProgram);
        // The parsed run keeps the arguments exactly as given, including lines without "=" and
        // unknown names.
        EXPECT_EQ(run.Parameters, c.arguments);
        EXPECT_EQ(run.Stage, c.stage);
        EXPECT_EQ(run.StartedByInstaller, c.startedByInstaller);
        EXPECT_EQ(run.SingleOperation, c.singleOperation);
        EXPECT_EQ(run.SettingsFile, c.settingsFile);
        EXPECT_EQ(run.ConfigXML, c.configXml);
    }
}

TEST(ReadRunParameters, DefaultSettingsFileReplacesOrAddsTheExtension) {
    // A trailing extension such as ".exe" is replaced, but the dot in the folder name "marlo.d" is
    // not taken as one, so ".settings" is appended there instead.
    EXPECT_EQ(DefaultSettingsFile("/opt/marlo/Konwersja.exe"), "/opt/marlo/Konwersja.settings");
    EXPECT_EQ(DefaultSettingsFile("/opt/marlo.d/marlo-migrator"), "/opt/marlo.d/marlo-migrator.settings");
}

}  // namespace
}  // namespace marlo
