#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace marlo {

class TdmMain;
struct TConfigurationInfo;

// The plan of a migration, carried from stage 1 to stage 2 in the settings file (a Windows-1250
// profile file). This is the file side; the panel side (WriteSettings, ReadSettings) fills it from
// and back into the main window's panels.

// What one configuration panel holds: the index of its configuration and the user's choices.
struct TPanelChoice {
    int Tag = 0;
    bool Selected = false;
    std::string TargetServer;
    std::string TargetPort;
    std::string TargetPath;
};

// The whole settings file for a plan, as bytes: "GLOBALNE" with "KatalogTymczasowy", then per panel
// in order the section of its configuration ("UzywajRozszerzenGdb", "Wybrana", "Serwer", "Port",
// "Sciezka", "Firmy") followed by one section per company (Name + ".Frima." + number: "Nazwa",
// "Firmowa", "Zalaczniki"). Names and companies come from the data module by the panel's tag.
std::string SettingsFileContent(const std::string& backupFolderText, const std::vector<TPanelChoice>& panels,
                                const TdmMain& dataModule);

// Writes the plan as one step: the file is built whole and replaces the old one by a rename, so a
// failure at any point leaves the previous file as it was and nothing else behind. Throws
// std::runtime_error "Unable to write to " + file name when the file cannot be written.
void WriteSettingsFile(const std::string& fileName, const std::string& backupFolderText,
                       const std::vector<TPanelChoice>& panels, const TdmMain& dataModule);

// How reading shows the plan: the backup folder as read goes back into the backup-folder panel; each
// configuration's record, once the data module holds its new state and before its companies are
// read, goes into the panel of that configuration.
struct TSettingsView {
    std::function<void(const std::string& folder)> ShowBackupFolder;
    std::function<void(int index, const TConfigurationInfo& record)> FillPanel;
};

// Reads the plan back into the data module. False when the file does not exist (nothing changed).
// `backupFolderText` (the backup-folder panel's text) is the default when the file names no folder;
// the folder read gets a trailing separator unless it is blank. Each configuration of the data module
// takes from the section of its name (compared without regard to case) whether it uses "gdb", its
// targets and its companies; it is available when its global backup exists in the backup folder and
// selected when also "Wybrana" says so; a company's database takes part when its key says so and its
// backup exists. Sections that name no configuration are ignored. Throws std::runtime_error when the
// file cannot be read, or when a company whose database is asked for has a number that is not an
// integer (configurations read before keep their new state).
bool ReadSettingsFile(const std::string& fileName, TdmMain& dataModule, const std::string& backupFolderText,
                      const TSettingsView& view);

// The backup file of one database of a configuration: the backup folder, the configuration's folder
// and the database's file name with ".fbk" in place of its extension.
std::string SettingsBackupFile(const std::string& backupFolder, const std::string& configurationName, int kind,
                               bool useGdbExtension, int companyNumber);

// How far stage 2 got with one database, kept in its configuration's section so that a failed stage
// can be run again without restoring over what an earlier try made: the keys "Odtworzona." and
// "Skonwertowana." followed by the database's file name hold the target database name it was
// restored to and converted in. A record holds only for that target.
enum class TRestoreProgress { None, Restored, Converted };

// None also when the file does not exist. Throws std::runtime_error when it cannot be read.
TRestoreProgress ReadRestoreProgress(const std::string& fileName, const std::string& configurationName,
                                     const std::string& databaseFileName, const std::string& targetName);
// Adds the record (Restored or Converted) to the file by the same whole-file replace as the plan; a
// new plan starts without any. Throws std::runtime_error "Unable to write to " + file name.
void WriteRestoreProgress(const std::string& fileName, const std::string& configurationName,
                          const std::string& databaseFileName, const std::string& targetName,
                          TRestoreProgress progress);

// The page size of a source database as stage 1 found it when it backed the database up, kept in its
// configuration's section under "RozmiarStrony." followed by the database's file name as stage 2
// names it (extension "fdb"), so that the restore keeps the page size.
// Written by the same whole-file replace; throws std::runtime_error "Unable to write to " + file name.
void WriteSourcePageSize(const std::string& fileName, const std::string& configurationName,
                         const std::string& databaseFileName, std::int64_t pageSize);
// 0 when the file, the key or a number in it is missing. Throws std::runtime_error when the file
// cannot be read.
std::int64_t ReadSourcePageSize(const std::string& fileName, const std::string& configurationName,
                                const std::string& databaseFileName);

}  // namespace marlo
