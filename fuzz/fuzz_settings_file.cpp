// The settings-file reader on any bytes. The first byte chooses:
//   bit 0 clear  the rest is a settings file: the profile reader parses it, and the plan is read from
//                it into a data module of three configurations (one with backups on disk);
//   bit 0 set    the rest describes a plan (targets, selections and companies of the three
//                configurations, pieces separated by NUL bytes), which is written and read back.
//
// Properties: a parsed profile written out and parsed again gives the same file; a plan read from any
// file selects only available configurations, keeps texts within their width and sets only known
// company flags; and writing a plan and reading it back gives the same plan (targets, selections as
// the backups allow, companies with their names, numbers and flags as the backups allow).

#include "app/ini_file.h"
#include "app/settings_file.h"
#include "base/text_utils.h"
#include "base/windows1250.h"
#include "config/data_module.h"
#include "server/fb_client.h"

#include "fuzz_check.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace marlo;

fs::path gFolder;
std::string gConfigXml;
std::string gBackups;  // with a trailing separator
// Never destroyed: the client library tears itself down in exit handlers of its own, which run
// before the destructors of static objects would.
FbClient* gClient = nullptr;

const char* const kNames[] = {"Biuro Kraków", "Magazyn", "Nowa"};

void RemoveFolder() {
    std::error_code ignored;
    fs::remove_all(gFolder, ignored);
}

void Touch(const std::string& file) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << "";
}

std::unique_ptr<TdmMain> FreshModule() {
    auto module = std::make_unique<TdmMain>(*gClient);
    module->LoadConfigurations(gConfigXml, true);
    return module;
}

// A text a settings file holds unchanged: Windows-1250 characters, no control characters, no blanks
// at the ends, at most the width of a configuration text.
std::string PlainText(std::string_view bytes, bool withoutEquals) {
    std::string text;
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const char32_t decoded = Windows1250::Decode(byte);
        if (byte < 0x20 || decoded == 0xFFFD || (withoutEquals && c == '=')) {
            text += 'x';
        } else {
            AppendUtf8(text, decoded);
        }
    }
    // Trimmed again after the cut, which may end on a blank.
    return Trim(CutConfigurationText(Trim(text)));
}

void CheckPlanRead(TdmMain& module) {
    for (int i = 0; i < module.ConfigurationCount(); ++i) {
        const TConfigurationInfo record = module.GetConfiguration(i);
        FUZZ_CHECK(!record.Selected || record.Available, "only an available configuration is selected");
        for (const std::string* text : {&record.TargetServer, &record.TargetPort, &record.TargetPath})
            FUZZ_CHECK(Utf8Length(*text) <= kConfigurationTextWidth, "a target keeps to its width");
        for (const TCompanyLine& company : *record.Companies)
            FUZZ_CHECK(company.Flags >= 0 && company.Flags <= kBothDatabasesFlags, "company flags are known flags");
    }
}

void ReadAnyFile(std::string_view bytes) {
    const std::string content = TIniFile::Parse(bytes).Content();
    FUZZ_CHECK(TIniFile::Parse(content).Content() == content, "a profile written out reads back the same");

    const std::string file = (gFolder / "any.settings").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::unique_ptr<TdmMain> module = FreshModule();
    TSettingsView view;
    view.FillPanel = [](int, const TConfigurationInfo& record) {
        FUZZ_CHECK(!record.Selected || record.Available, "a panel shows only an available configuration selected");
    };
    try {
        ReadSettingsFile(file, *module, gBackups, view);
    } catch (const std::runtime_error&) {
        // A company number that is no integer: reported, and the configurations read so far stand.
    }
    CheckPlanRead(*module);
    for (const char* name : kNames) ReadRestoreProgress(file, name, "F00003.fdb", std::string(bytes.substr(0, 20)));
}

void WriteAndReadPlan(uint8_t options, std::string_view rest) {
    const std::vector<std::string> pieces = fuzz::SplitAt(rest, '\0');
    const auto piece = [&](size_t i) { return i < pieces.size() ? std::string_view(pieces[i]) : std::string_view(); };

    std::unique_ptr<TdmMain> writer = FreshModule();
    std::vector<TPanelChoice> panels;
    for (int tag = 0; tag < 3; ++tag) {
        panels.push_back({tag, (options >> (tag + 1) & 1) != 0, PlainText(piece(3 * tag), false),
                          PlainText(piece(3 * tag + 1), false), PlainText(piece(3 * tag + 2), false)});
    }
    // Each further piece is a company: its first byte the number, its second the flags, the rest its name.
    std::vector<std::vector<TCompanyLine>> companies(3);
    std::set<int> numbers;
    for (size_t i = 9; i < pieces.size(); ++i) {
        const std::string_view p = pieces[i];
        if (p.empty()) continue;
        const int number = static_cast<unsigned char>(p[0]);
        if (!numbers.insert(number).second) continue;  // one section per number
        const int flags = p.size() > 1 ? static_cast<unsigned char>(p[1]) & kBothDatabasesFlags : 0;
        const std::string name = PlainText(p.size() > 2 ? p.substr(2) : std::string_view(), true);
        companies[i % 3].push_back({name + "=" + std::to_string(number), flags});
    }
    for (int tag = 0; tag < 3; ++tag) *writer->Configuration(tag).Companies = companies[tag];

    const std::string file = (gFolder / "plan.settings").string();
    WriteSettingsFile(file, gBackups, panels, *writer);

    std::unique_ptr<TdmMain> reader = FreshModule();
    FUZZ_CHECK(ReadSettingsFile(file, *reader, "", TSettingsView{}), "a written plan is there to read");
    FUZZ_CHECK(reader->BackupFolder() == gBackups, "the backup folder reads back");
    for (int tag = 0; tag < 3; ++tag) {
        const TConfigurationInfo record = reader->GetConfiguration(tag);
        const TPanelChoice& panel = panels[tag];
        const auto exists = [&](int kind, int number) {
            std::error_code ignored;
            return fs::exists(SettingsBackupFile(gBackups, record.Name, kind, false, number), ignored);
        };
        FUZZ_CHECK(record.Available == exists(kGlobalDatabase, -1), "available as the global backup says");
        FUZZ_CHECK(record.Selected == (panel.Selected && record.Available), "selected as written, when available");
        FUZZ_CHECK(record.TargetServer == panel.TargetServer, "the target server reads back");
        FUZZ_CHECK(record.TargetPort == panel.TargetPort, "the target port reads back");
        FUZZ_CHECK(record.TargetPath == panel.TargetPath, "the target path reads back");
        FUZZ_CHECK(record.Companies->size() == companies[tag].size(), "every company reads back");
        for (size_t i = 0; i < companies[tag].size(); ++i) {
            const TCompanyLine& written = companies[tag][i];
            const TCompanyLine& read = (*record.Companies)[i];
            const int number = *written.Number();
            int flags = 0;
            if ((written.Flags & kCompanyDatabaseFlag) && exists(kCompanyDatabase, number)) flags |= kCompanyDatabaseFlag;
            if ((written.Flags & kAttachmentsDatabaseFlag) && exists(kAttachmentsDatabase, number))
                flags |= kAttachmentsDatabaseFlag;
            FUZZ_CHECK(read.Line == written.Line, "a company's name and number read back, in order");
            FUZZ_CHECK(read.Flags == flags, "a company's flags read back as the backups allow");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "marlo-fuzz-settings-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    gFolder = pattern;
    std::atexit(RemoveFolder);

    gConfigXml = (gFolder / "config.xml").string();
    std::ofstream xml(gConfigXml, std::ios::binary);
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvari7><configuration><servers>\n";
    for (const char* name : kNames)
        xml << "<server NAME=\"" << name << "\" SERVER_NAME=\"s\" CONNECTION_PORT=\"3050\" PROTOCOL=\"3\" DATABASE_PATH=\"/b\"/>\n";
    xml << "</servers></configuration></vuvari7>\n";
    xml.close();

    // Backups of the first configuration only: its global database, both databases of company 3 and
    // the company database of company 12.
    gBackups = (gFolder / "kopie").string() + "/";
    Touch(SettingsBackupFile(gBackups, kNames[0], kGlobalDatabase, false, -1));
    Touch(SettingsBackupFile(gBackups, kNames[0], kCompanyDatabase, false, 3));
    Touch(SettingsBackupFile(gBackups, kNames[0], kAttachmentsDatabase, false, 3));
    Touch(SettingsBackupFile(gBackups, kNames[0], kCompanyDatabase, false, 12));

    gClient = new FbClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [options, rest] = fuzz::SplitOptions(data, size);
    if (options & 1) {
        WriteAndReadPlan(options, rest);
    } else {
        ReadAnyFile(rest);
    }
    return 0;
}
