#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration_info.h"
#include "config/database_names.h"
#include "config/virtual_dataset.h"
#include "server/fb_connection.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"

namespace marlo {

class FbClient;

// Base of the objects other subsystems leave in the data module's keeping (the database user
// migration's current user manager); the module owns and releases them.
class TDataModuleObject {
public:
    virtual ~TDataModuleObject() = default;
};

// The lines of qryFirmy: the companies of a global database whose databases exist.
inline constexpr const char* kQryFirmyLines[] = {
    "SELECT SHORTNAME, NUMBER",
    "FROM AD_FIRMS",
    "WHERE DB_EXISTS>0",
    "ORDER BY NUMBER",
};

// The data module: the configurations of config.xml with their companies, the one connection through
// which companies are listed and databases are checked and converted, the database names of every
// configuration, and the write-back of the targets into config.xml. The program creates one and hands
// it to whoever needs it by reference.
//
// A configuration is addressed by its index (0 to ConfigurationCount() - 1, in the order of the
// server records of the file); an index out of range raises std::out_of_range.
class TdmMain {
public:
    explicit TdmMain(FbClient& client);
    // Rolls back a transaction still open, detaches dbMarlo, releases the user manager and every
    // company list.
    ~TdmMain();
    TdmMain(const TdmMain&) = delete;
    TdmMain& operator=(const TdmMain&) = delete;

    // config.xml record sets: "configuration" under "vuvari7", and its "server" records under "servers".
    TQ7VirtualDataset vdstConfig{"vdstConfig"};
    TQ7VirtualDataset vdstServers{"vdstServers"};
    // The one connection; attached to one database at a time, never with a login prompt.
    FbConnection dbMarlo;
    // "read_committed", "rec_version", "nowait"; rolled back before every detach of dbMarlo.
    FbTransaction trnMarlo;
    // kQryFirmyLines joined by CR LF, run in trnMarlo.
    FbStatement qryFirmy;

    // Reads the server records of config.xml into a new list of configurations, which replaces the
    // current one only when the whole file was read: after an error (the file cannot be read, it has
    // no server list, a field cannot be converted) the module is exactly as it was. Errors propagate.
    // Unless SkipCompanies, the companies are then listed (LoadAllCompanies).
    void LoadConfigurations(const std::string& FileName, bool SkipCompanies);
    // Lists the companies of every configuration in order. A configuration that fails does not stop
    // the others; the result is false when any failed.
    bool LoadAllCompanies();
    // Attaches the source global database and appends its companies ("short name=number", flags 3,
    // in number order) to the configuration's list. When the database cannot be attached or the list
    // cannot be read, the configuration becomes unavailable and unselected, its list stays as it was,
    // and the result is false. dbMarlo is detached afterwards in every case.
    bool LoadCompanies(int Index);

    int ConfigurationCount() const { return static_cast<int>(fConfigurations.size()); }
    // A copy of the record; its Companies is the module's own list.
    TConfigurationInfo GetConfiguration(int Index) const;
    // Replaces the whole record (texts cut to 255 characters; a record without a list gets an empty one).
    void PutConfiguration(int Index, const TConfigurationInfo& Info);
    // Copies Available, Selected, TargetServer, TargetPort and TargetPath from the record.
    void CopyConfigurationState(int Index, const TConfigurationInfo& Info);
    void SetConfigurationTarget(int Index, bool Selected, const std::string& Server,
                                const std::string& Port, const std::string& Path);

    // Server part and directory of the database names of a side (Server/Port/Path or
    // TargetServer/TargetPort/TargetPath, by Protocol and UseTunnel); the directory ends with a
    // separator. WithoutDirectory leaves the directory out.
    static std::string SourceServerPrefix(const TConfigurationInfo& Info, bool WithoutDirectory = false);
    static std::string TargetServerPrefix(const TConfigurationInfo& Info, bool WithoutDirectory = false);
    // The database name of a database of a configuration: the side's prefix and DatabaseFileName with
    // the side's extension (source: "gdb" when UseGdbExtension, target: always "fdb").
    static std::string SourceDatabaseName(const TConfigurationInfo& Info, int Kind, int CompanyNumber);
    static std::string TargetDatabaseName(const TConfigurationInfo& Info, int Kind, int CompanyNumber);

    // Each detaches whatever dbMarlo holds, then attaches the database of the side (Target false:
    // source) with "lc_ctype=WIN1250", "user_name=" + User, "password=" + Password. The result is
    // whether dbMarlo is attached; errors are not raised.
    //
    // The global database of the source side is tried as "Marlo3000.gdb" when "Marlo3000.fdb" does
    // not exist (and only then: a database that exists but cannot be opened is not replaced by a stale
    // copy); UseGdbExtension is set when that attach succeeds.
    bool ConnectGlobalDatabase(int Index, bool Target);
    bool ConnectCompanyDatabase(int Index, bool Target, int CompanyNumber);
    bool ConnectAttachmentsDatabase(int Index, bool Target, int CompanyNumber);
    // Rolls back trnMarlo when it is active, then detaches dbMarlo. Never throws.
    void DisconnectDatabase() noexcept;

    // Writes TargetServer (to SERVER_IP when it is a dotted IPv4 address, else to SERVER_NAME, the
    // other one cleared), TargetPort and TargetPath (less one trailing separator) of every selected
    // configuration into its server record of the file, matched by exact trimmed NAME; every other
    // element stays as it was. Raises an error and leaves the file untouched when the file holds no
    // server list or a selected configuration has no server record in it; errors propagate.
    void SaveTargetsToConfigFile(const std::string& FileName);

    // The backup folder chosen in the main window; a non-empty value is stored with a trailing
    // separator.
    const std::string& BackupFolder() const { return fBackupFolder; }
    void SetBackupFolder(const std::string& Folder);

    // The current user manager of the database user migration (owned; replacing releases the one
    // before). Null until the first user check.
    TDataModuleObject* UserManager() const { return fUserManager.get(); }
    void SetUserManager(std::unique_ptr<TDataModuleObject> Manager);

    // Access to the module's own record, for the operations other subsystems add to the module.
    TConfigurationInfo& Configuration(int Index);
    const TConfigurationInfo& Configuration(int Index) const;

private:
    bool ConnectDatabase(int Index, bool Target, int Kind, int CompanyNumber);

    std::vector<TConfigurationInfo> fConfigurations;
    std::string fBackupFolder;
    std::unique_ptr<TDataModuleObject> fUserManager;
};

// The default target directory of a source directory: one trailing separator removed, "4" and the
// separator appended; the separator is "/" when the directory holds one, else "\".
// "D:\Bazy" and "D:\Bazy\" give "D:\Bazy4\", "/srv/bazy" gives "/srv/bazy4/", "" gives "4\".
std::string DefaultTargetDirectory(std::string_view Directory);

// A directory as it stands in a database name: unchanged when it ends with "\" or "/", else followed
// by the separator that it uses first ("\" when it has none; "" thus gives "\").
std::string DirectoryWithSeparator(std::string_view Directory);

// Exactly four dot-separated parts, each of decimal digits only with a value from 0 to 255.
bool IsIPv4Address(std::string_view Text);

}  // namespace marlo
