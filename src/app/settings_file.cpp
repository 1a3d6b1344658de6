#include "app/settings_file.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/comma_text.h"
#include "app/folder_text.h"
#include "app/ini_file.h"
#include "base/text_utils.h"
#include "config/data_module.h"
#include "config/database_names.h"
#include "config/file_replace.h"

namespace marlo {

namespace {

constexpr char kGlobalSection[] = "GLOBALNE";
constexpr char kBackupFolderKey[] = "KatalogTymczasowy";
constexpr char kUseGdbKey[] = "UzywajRozszerzenGdb";
constexpr char kSelectedKey[] = "Wybrana";
constexpr char kServerKey[] = "Serwer";
constexpr char kPortKey[] = "Port";
constexpr char kPathKey[] = "Sciezka";
constexpr char kCompaniesKey[] = "Firmy";
constexpr char kCompanySectionInfix[] = ".Frima.";
constexpr char kCompanyNameKey[] = "Nazwa";
constexpr char kCompanyDatabaseKey[] = "Firmowa";
constexpr char kAttachmentsKey[] = "Zalaczniki";
constexpr char kDefaultCompanyName[] = "Firma";
constexpr char kRestoredKeyPrefix[] = "Odtworzona.";
constexpr char kConvertedKeyPrefix[] = "Skonwertowana.";
constexpr char kPageSizeKeyPrefix[] = "RozmiarStrony.";

bool FileExists(const std::string& fileName) {
    std::error_code error;
    return std::filesystem::is_regular_file(fileName, error);
}

// Adds one value to the file as it stands, by the whole-file replace of the plan.
void WriteRecord(const std::string& fileName, const std::string& section, const std::string& key,
                 const std::string& value) {
    // Loading the existing file keeps every other key. A missing file starts an empty one.
    TIniFile ini = FileExists(fileName) ? TIniFile::Load(fileName) : TIniFile();
    ini.WriteString(section, key, value);
    try {
        ReplaceFileContents(fileName, ini.Content());
    } catch (const std::exception&) {
        // Any failure of the replace, whatever its type, is reported with the file's name only.
        throw std::runtime_error("Unable to write to " + fileName);
    }
}

// Throws for a number that ParseProfileInteger rejects, so a bad company number stops the whole
// read.
int CompanyNumber(const std::string& numberText) {
    int number = 0;
    if (!ParseProfileInteger(numberText, number))
        throw std::runtime_error("'" + numberText + "' is not a valid integer value");
    return number;
}

}  // namespace

std::string SettingsBackupFile(const std::string& backupFolder, const std::string& configurationName, int kind,
                               bool useGdbExtension, int companyNumber) {
    // The extension is cut at the last dot and ".fbk" is appended under the configuration's
    // folder, so a name "X.fdb" becomes <backupFolder><configuration folder>X.fbk. A name without
    // a dot is kept whole.
    std::string file = DatabaseFileName(kind, useGdbExtension ? kGdbExtension : kFdbExtension, companyNumber);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.erase(dot);
    return backupFolder + ConfigurationFolderName(configurationName) + file + ".fbk";
}

std::string SettingsFileContent(const std::string& backupFolderText, const std::vector<TPanelChoice>& panels,
                                const TdmMain& dataModule) {
    TIniFile ini;
    ini.WriteString(kGlobalSection, kBackupFolderKey, backupFolderText);
    for (const TPanelChoice& panel : panels) {
        const TConfigurationInfo record = dataModule.GetConfiguration(panel.Tag);
        const std::string& section = record.Name;
        // Each configuration's section is named by the configuration itself, and the Gdb key is
        // written as false for each one.
        ini.WriteBool(section, kUseGdbKey, false);
        ini.WriteBool(section, kSelectedKey, panel.Selected);
        ini.WriteString(section, kServerKey, panel.TargetServer);
        ini.WriteString(section, kPortKey, panel.TargetPort);
        ini.WriteString(section, kPathKey, panel.TargetPath);
        std::vector<std::string> numbers;
        // The numbers are gathered for the Firmy list, which is how the reader later finds each
        // "<configuration>.Frima.<number>" section.
        for (const TCompanyLine& company : *record.Companies) {
            const std::string number = company.NumberText();
            numbers.push_back(number);
            const std::string companySection = section + kCompanySectionInfix + number;
            ini.WriteString(companySection, kCompanyNameKey, company.ShortName());
            ini.WriteBool(companySection, kCompanyDatabaseKey, (company.Flags & kCompanyDatabaseFlag) != 0);
            ini.WriteBool(companySection, kAttachmentsKey, (company.Flags & kAttachmentsDatabaseFlag) != 0);
        }
        ini.WriteString(section, kCompaniesKey, CommaText(numbers));
    }
    return ini.Content();
}

void WriteSettingsFile(const std::string& fileName, const std::string& backupFolderText,
                       const std::vector<TPanelChoice>& panels, const TdmMain& dataModule) {
    const std::string content = SettingsFileContent(backupFolderText, panels, dataModule);
    try {
        ReplaceFileContents(fileName, content);
    } catch (const std::exception&) {
        throw std::runtime_error("Unable to write to " + fileName);
    }
}

bool ReadSettingsFile(const std::string& fileName, TdmMain& dataModule, const std::string& backupFolderText,
                      const TSettingsView& view) {
    if (!FileExists(fileName)) return false;
    const TIniFile ini = TIniFile::Load(fileName);

    // A blank folder stays blank: a lone separator would name the file system's root.
    const std::string folder = ini.ReadString(kGlobalSection, kBackupFolderKey, backupFolderText);
    const bool blank = Trim(folder).empty();
    // A non-blank folder gains a trailing separator. The view gets the raw blank text or the
    // stored folder.
    dataModule.SetBackupFolder(blank ? std::string() : WithTrailingFolderSeparator(folder));
    if (view.ShowBackupFolder) view.ShowBackupFolder(blank ? folder : dataModule.BackupFolder());
    const std::string& backupFolder = dataModule.BackupFolder();

    for (int i = 0; i < dataModule.ConfigurationCount(); ++i) {
        TConfigurationInfo record = dataModule.GetConfiguration(i);
        const std::string section = record.Name;
        record.UseGdbExtension = ini.ReadBool(section, kUseGdbKey, false);
        // A configuration is available only if its global database backup exists, and it can be
        // selected only when available.
        record.Available = FileExists(
            SettingsBackupFile(backupFolder, section, kGlobalDatabase, record.UseGdbExtension, -1));
        record.Selected = record.Available && ini.ReadBool(section, kSelectedKey, false);
        record.TargetServer = CutConfigurationText(ini.ReadString(section, kServerKey, ""));
        record.TargetPort = CutConfigurationText(ini.ReadString(section, kPortKey, ""));
        record.TargetPath = CutConfigurationText(ini.ReadString(section, kPathKey, ""));
        // The state goes to the data module before the company list is rebuilt. PutConfiguration
        // at the end stores the finished record.
        dataModule.CopyConfigurationState(i, record);
        if (view.FillPanel) view.FillPanel(i, record);

        TCompanyList& companies = *record.Companies;
        companies.clear();
        for (const std::string& item : ParseCommaText(ini.ReadString(section, kCompaniesKey, "")))
            companies.push_back(TCompanyLine{std::string(kDefaultCompanyName) + "=" + item, 0});
        for (TCompanyLine& company : companies) {
            const std::string number = company.NumberText();
            const std::string companySection = section + kCompanySectionInfix + number;
            const std::string name = CutConfigurationText(ini.ReadString(companySection, kCompanyNameKey, kDefaultCompanyName));
            int flags = 0;
            // The && order means CompanyNumber, which may throw, runs only when the section claims
            // the database. A flag is set only if the backup file also exists.
            if (ini.ReadBool(companySection, kCompanyDatabaseKey, false) &&
                FileExists(SettingsBackupFile(backupFolder, section, kCompanyDatabase, record.UseGdbExtension,
                                              CompanyNumber(number))))
                flags = kCompanyDatabaseFlag;
            // Adding to the company-database flag combines both when both backups are present.
            if (ini.ReadBool(companySection, kAttachmentsKey, false) &&
                FileExists(SettingsBackupFile(backupFolder, section, kAttachmentsDatabase, record.UseGdbExtension,
                                              CompanyNumber(number))))
                flags += kAttachmentsDatabaseFlag;
            company = TCompanyLine{name + "=" + number, flags};
        }
        dataModule.PutConfiguration(i, record);
    }
    // False only when the settings file does not exist.
    return true;
}

TRestoreProgress ReadRestoreProgress(const std::string& fileName, const std::string& configurationName,
                                     const std::string& databaseFileName, const std::string& targetName) {
    if (!FileExists(fileName)) return TRestoreProgress::None;
    const TIniFile ini = TIniFile::Load(fileName);
    // Blanks are not significant in profile values; a missing key must not match a blank target.
    const auto holds = [&](const char* prefix) {
        // A missing key returns "\n", which a trimmed target can never equal, so a missing key
        // cannot match an empty target.
        const std::string missing = "\n";
        return ini.ReadString(configurationName, prefix + databaseFileName, missing) == Trim(targetName);
    };
    // Converted is checked first, so it wins when both keys hold the target.
    if (holds(kConvertedKeyPrefix)) return TRestoreProgress::Converted;
    if (holds(kRestoredKeyPrefix)) return TRestoreProgress::Restored;
    return TRestoreProgress::None;
}

void WriteRestoreProgress(const std::string& fileName, const std::string& configurationName,
                          const std::string& databaseFileName, const std::string& targetName,
                          TRestoreProgress progress) {
    // None writes nothing and leaves any earlier record in place.
    if (progress == TRestoreProgress::None) return;
    const char* prefix = progress == TRestoreProgress::Converted ? kConvertedKeyPrefix : kRestoredKeyPrefix;
    WriteRecord(fileName, configurationName, prefix + databaseFileName, targetName);
}

void WriteSourcePageSize(const std::string& fileName, const std::string& configurationName,
                         const std::string& databaseFileName, std::int64_t pageSize) {
    WriteRecord(fileName, configurationName, kPageSizeKeyPrefix + databaseFileName, std::to_string(pageSize));
}

std::int64_t ReadSourcePageSize(const std::string& fileName, const std::string& configurationName,
                                const std::string& databaseFileName) {
    if (!FileExists(fileName)) return 0;
    int pageSize = 0;
    const std::string value = TIniFile::Load(fileName).ReadString(configurationName, kPageSizeKeyPrefix + databaseFileName, "");
    // A missing file or key, a non-integer, zero or a negative value all read as 0.
    return ParseProfileInteger(value, pageSize) && pageSize > 0 ? pageSize : 0;
}

}  // namespace marlo
