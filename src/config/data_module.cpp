/*
 * Reads the database server configurations out of config.xml, lists each configuration's companies
 * over one shared connection, builds source and target database names, and writes the chosen
 * targets back into the file. LoadConfigurations opens the XML inside a ConfigXmlScope, turns each
 * server record into a TConfigurationInfo with ReadServerRecord, then LoadAllCompanies calls
 * LoadCompanies per index, which attaches the source global database and runs qryFirmy while a
 * DisconnectScope guarantees the detach. Every Connect method detaches first, so dbMarlo holds at
 * most one database at a time. SaveTargetsToConfigFile reopens the file, checks that every
 * selected configuration has a record there, edits the matching records and saves the document.
 */
#include "config/data_module.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "base/text_utils.h"
#include "config/config_xml.h"
#include "config/credentials.h"
#include "config/xml_dataset_adapter.h"
#include "config/xml_document.h"
#include "server/fb_error.h"
#include "server/server_rules.h"

namespace marlo {

using namespace config_xml;

namespace {

// "I/O error ... open failed" together with kFbErrorIoError: the file is not there. The I/O error
// alone also comes with other causes, and a database in shutdown gives an error of its own; neither
// may send the attach to an older "gdb" file lying beside the real database.
constexpr long kFbErrorOpenFailed = 335544734;

bool FileDoesNotExist(const FbError& error) {
    return error.HasCode(kFbErrorIoError) && error.HasCode(kFbErrorOpenFailed);
}

// Closes both record sets and drops the adapter when a load or save ends, also by an error.
class ConfigXmlScope {
public:
    // Holds references only, so both record sets must outlive the scope; the constructor does
    // nothing, and the caller opens the XML after creating it so that a failing open is closed
    // too.
    ConfigXmlScope(TQ7VirtualDataset& config, TQ7VirtualDataset& servers) : config_(config), servers_(servers) {}
    ~ConfigXmlScope() {
        // The destructor runs while a load or save error is unwinding; a second exception leaving
        // it would end the program, so close errors are dropped.
        try {
            CloseConfigXml(config_, servers_);
        } catch (...) {
        }
    }
    // Copying is deleted so that CloseConfigXml runs exactly once per scope.
    ConfigXmlScope(const ConfigXmlScope&) = delete;
    ConfigXmlScope& operator=(const ConfigXmlScope&) = delete;

private:
    TQ7VirtualDataset& config_;
    TQ7VirtualDataset& servers_;
};

// Detaches the data module's connection when the scope ends.
class DisconnectScope {
public:
    explicit DisconnectScope(TdmMain& module) : module_(module) {}
    // DisconnectDatabase is noexcept, so this destructor cannot throw while LoadCompanies is
    // unwinding.
    ~DisconnectScope() { module_.DisconnectDatabase(); }
    DisconnectScope(const DisconnectScope&) = delete;
    DisconnectScope& operator=(const DisconnectScope&) = delete;

private:
    TdmMain& module_;
};

// Joins the lines with CR LF between them and none after the last; the four lines of
// kQryFirmyLines give one text with three separators.
std::string QryFirmySql() {
    std::string sql;
    for (const char* line : kQryFirmyLines) {
        if (!sql.empty()) sql += "\r\n";
        sql += line;
    }
    return sql;
}

// Marked noreturn so callers can use it as a guard; the message names the file.
[[noreturn]] void NoServerList(const std::string& fileName) {
    throw std::runtime_error("Plik " + fileName + " nie zawiera listy serwerów baz danych.");
}

// Reads the record at the server set's cursor; a field that cannot be converted makes the set
// close and throws, and that error reaches LoadConfigurations. The target side starts as a copy of
// the source server and port, with the path moved to the "4" sibling directory, and
// UseGdbExtension starts false until a global attach finds only the "gdb" file.
TConfigurationInfo ReadServerRecord(TQ7VirtualDataset& servers) {
    TConfigurationInfo info;
    info.Name = Trim(servers.FieldByName(NAME).AsString());
    info.User = DecodeDatabaseUser(servers.FieldByName(DATABASE_USER).AsString());
    info.Password = DecodeDatabasePassword(servers.FieldByName(DATABASE_PASSWORD).AsString());
    const std::string ip = servers.FieldByName(SERVER_IP).AsString();
    // A non-empty SERVER_IP wins; SERVER_NAME is used only when the IP is blank.
    info.Server = ip.empty() ? servers.FieldByName(SERVER_NAME).AsString() : ip;
    info.Port = servers.FieldByName(CONNECTION_PORT).AsString();
    info.Path = servers.FieldByName(DATABASE_PATH).AsString();
    info.TargetServer = info.Server;
    info.TargetPort = info.Port;
    // For example a Path of "D:\Bazy" gives the TargetPath "D:\Bazy4\".
    info.TargetPath = DefaultTargetDirectory(info.Path);
    info.UseGdbExtension = false;
    info.UseTunnel = servers.FieldByName(ZEBEDEE_USE).AsBoolean();
    // A value that does not fit the byte is no known form of database names rather than a wrapped one.
    const int protocol = servers.FieldByName(PROTOCOL).AsInteger();
    // For example 300 and -1 both give 0, while 6 stays 6.
    info.Protocol = protocol >= 0 && protocol <= 255 ? static_cast<std::uint8_t>(protocol) : 0;
    // Each record gets its own empty list, which LoadCompanies later appends to.
    info.Companies = std::make_shared<TCompanyList>();
    info.Available = true;
    info.Selected = true;
    // Cuts the texts after all of them are set, so the derived target values are cut as well.
    info.CutTexts();
    return info;
}

// "/" when the directory holds one anywhere, else "\".
char TargetSeparator(std::string_view directory) {
    // Any "/" decides, wherever it is: "C:\a/b" gives "/". DirectoryWithSeparator, in contrast,
    // looks at the first separator.
    return directory.find('/') != std::string_view::npos ? '/' : '\\';
}

std::string Prefix(const TConfigurationInfo& info, const std::string& server, const std::string& port,
                   const std::string& path, bool withoutDirectory) {
    // An omitted directory is passed as an empty string, so ServerPrefix gets only the server
    // part.
    const std::string directory = withoutDirectory ? std::string() : DirectoryWithSeparator(path);
    return ServerPrefix(info.Protocol, server, port, directory, info.UseTunnel);
}

}  // namespace

// Only one trailing separator is dropped: "D:\Bazy\\" gives "D:\Bazy\4\". With mixed separators
// "/" wins, so "C:\a/" gives "C:\a4/".
std::string DefaultTargetDirectory(std::string_view Directory) {
    const char separator = TargetSeparator(Directory);
    std::string result(Directory);
    if (!result.empty() && result.back() == separator) result.pop_back();
    result += '4';
    result += separator;
    return result;
}

std::string DirectoryWithSeparator(std::string_view Directory) {
    // A path ending in either separator is kept as it is, even when it uses the other one
    // elsewhere.
    if (!Directory.empty() && (Directory.back() == '\\' || Directory.back() == '/')) return std::string(Directory);
    const size_t first = Directory.find_first_of("\\/");
    // The first separator decides: "C:\a/b" gives "C:\a/b\", while "/srv\x" gives "/srv\x/".
    const char separator = first != std::string_view::npos && Directory[first] == '/' ? '/' : '\\';
    return std::string(Directory) + separator;
}

bool IsIPv4Address(std::string_view Text) {
    int parts = 0;
    size_t pos = 0;
    while (true) {
        const size_t dot = Text.find('.', pos);
        const std::string_view part = Text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty()) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            // The cap at 256 keeps a long run of digits such as "99999999999" from overflowing int
            // while still failing the check below.
            value = std::min(value * 10 + (c - '0'), 256);
        }
        if (value > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return parts == 4;
}

// The members are built in their declaration order (connection, transaction, statement), which is
// the order each one needs, since every one depends on the one before it. The server set is
// declared against the configuration set before the query text is set.
TdmMain::TdmMain(FbClient& client)
    : dbMarlo(client), trnMarlo(dbMarlo, ReadCommittedParams()), qryFirmy(trnMarlo) {
    DeclareConfigurationDataset(vdstConfig);
    DeclareServersDataset(vdstServers, vdstConfig);
    qryFirmy.SetSql(QryFirmySql());
}

TdmMain::~TdmMain() {
    // The detach runs while dbMarlo, trnMarlo and qryFirmy still exist; the members are destroyed
    // after this body ends.
    DisconnectDatabase();
    fUserManager.reset();
}

// Works in three steps: the read, done inside the scope; the swap into fConfigurations; and the
// company listing. Because the companies are listed only after the swap, a server that cannot be
// reached never undoes the new list.
void TdmMain::LoadConfigurations(const std::string& FileName, bool SkipCompanies) {
    // The new list is built on the side, so a file that fails to load leaves the current one (and
    // every index the window holds into it) untouched.
    std::vector<TConfigurationInfo> loaded;
    {
        ConfigXmlScope scope(vdstConfig, vdstServers);
        OpenConfigXml(FileName, vdstConfig, vdstServers);
        const int count = vdstServers.RecordCount();
        // RecordCount is -1 when the set has no adapter, which is how a file without a server list
        // shows up; 0 records give an empty list.
        if (count < 0) NoServerList(FileName);
        loaded.resize(static_cast<size_t>(count));
        // Each record is stored at RecNo - 1, and at() turns an unexpected position into
        // std::out_of_range instead of a write past the end.
        for (vdstServers.First(); !vdstServers.Eof(); vdstServers.Next())
            loaded.at(static_cast<size_t>(vdstServers.RecNo() - 1)) = ReadServerRecord(vdstServers);
    }
    // Runs after the scope has closed the record sets, so only a fully read list gets here.
    fConfigurations = std::move(loaded);
    // The result of LoadAllCompanies is not used; each failed configuration is already marked
    // unavailable.
    if (!SkipCompanies) LoadAllCompanies();
}

bool TdmMain::LoadAllCompanies() {
    // One unreachable server must not hide the companies of the configurations after it.
    bool all = true;
    for (int index = 0; index < ConfigurationCount(); ++index)
        if (!LoadCompanies(index)) all = false;
    return all;
}

// Configuration throws for a bad index before any detach scope exists. The companies are gathered
// in a local list and appended only after the whole fetch succeeded, so a fetch that breaks off
// adds nothing. Each entry reads like "ABC=12" (short name, "=", number). The list is appended to,
// not replaced.
bool TdmMain::LoadCompanies(int Index) {
    TConfigurationInfo& info = Configuration(Index);
    DisconnectScope disconnect(*this);
    TCompanyList listed;
    // Uses the source side, and it may switch the configuration to "gdb" names for good.
    bool ok = ConnectGlobalDatabase(Index, false);
    if (ok) {
        try {
            qryFirmy.Execute();
            while (qryFirmy.Fetch())
                listed.push_back({qryFirmy.Column("SHORTNAME").AsString() + "=" + qryFirmy.Column("NUMBER").AsString(),
                                  kBothDatabasesFlags});
            qryFirmy.Close();
        } catch (const FbError&) {
            ok = false;
        }
    }
    if (!ok) {
        info.Available = false;
        info.Selected = false;
        return false;
    }
    info.Companies->insert(info.Companies->end(), listed.begin(), listed.end());
    return true;
}

TConfigurationInfo& TdmMain::Configuration(int Index) {
    // Also checks the lower bound, because Index is an int and a negative value must not become a
    // huge size_t.
    if (Index < 0 || Index >= ConfigurationCount())
        throw std::out_of_range("configuration index " + std::to_string(Index) + " out of range");
    return fConfigurations[static_cast<size_t>(Index)];
}

const TConfigurationInfo& TdmMain::Configuration(int Index) const {
    // Delegates so the range check lives in one place; the non-const overload only reads and
    // returns the element.
    return const_cast<TdmMain*>(this)->Configuration(Index);
}

TConfigurationInfo TdmMain::GetConfiguration(int Index) const { return Configuration(Index); }

// Replaces every field, including the Companies pointer. A null list is replaced by an empty one
// because LoadCompanies dereferences it to append.
void TdmMain::PutConfiguration(int Index, const TConfigurationInfo& Info) {
    TConfigurationInfo& target = Configuration(Index);
    target = Info;
    if (!target.Companies) target.Companies = std::make_shared<TCompanyList>();
    target.CutTexts();
}

// Copies only the state and target fields; the source fields, the credentials, the protocol and
// the company list stay as they were.
void TdmMain::CopyConfigurationState(int Index, const TConfigurationInfo& Info) {
    TConfigurationInfo& target = Configuration(Index);
    target.Available = Info.Available;
    target.Selected = Info.Selected;
    target.TargetServer = CutConfigurationText(Info.TargetServer);
    target.TargetPort = CutConfigurationText(Info.TargetPort);
    target.TargetPath = CutConfigurationText(Info.TargetPath);
}

// Leaves Available untouched, unlike CopyConfigurationState.
void TdmMain::SetConfigurationTarget(int Index, bool Selected, const std::string& Server, const std::string& Port,
                                     const std::string& Path) {
    TConfigurationInfo& target = Configuration(Index);
    target.Selected = Selected;
    target.TargetServer = CutConfigurationText(Server);
    target.TargetPort = CutConfigurationText(Port);
    target.TargetPath = CutConfigurationText(Path);
}

std::string TdmMain::SourceServerPrefix(const TConfigurationInfo& Info, bool WithoutDirectory) {
    // Protocol and UseTunnel are shared by both sides; only the server, port and path differ.
    return Prefix(Info, Info.Server, Info.Port, Info.Path, WithoutDirectory);
}

std::string TdmMain::TargetServerPrefix(const TConfigurationInfo& Info, bool WithoutDirectory) {
    return Prefix(Info, Info.TargetServer, Info.TargetPort, Info.TargetPath, WithoutDirectory);
}

std::string TdmMain::SourceDatabaseName(const TConfigurationInfo& Info, int Kind, int CompanyNumber) {
    // For a global database this gives the prefix followed by "Marlo3000.fdb", or "Marlo3000.gdb"
    // once a global attach has set UseGdbExtension; company names switch with it.
    return SourceServerPrefix(Info) +
           DatabaseFileName(Kind, Info.UseGdbExtension ? kGdbExtension : kFdbExtension, CompanyNumber);
}

std::string TdmMain::TargetDatabaseName(const TConfigurationInfo& Info, int Kind, int CompanyNumber) {
    // The target side ignores UseGdbExtension.
    return TargetServerPrefix(Info) + DatabaseFileName(Kind, kFdbExtension, CompanyNumber);
}

void TdmMain::DisconnectDatabase() noexcept {
    // The statement is closed before the rollback so the transaction holds no open cursor.
    // Rollback errors are dropped so the method can keep its noexcept.
    qryFirmy.Close();
    // The server refuses to detach while a transaction is open; roll it back first.
    if (trnMarlo.Active()) {
        try {
            trnMarlo.Rollback();
        } catch (...) {
        }
    }
    dbMarlo.Detach();
}

// The attach parameters are built once and reused for the "gdb" retry. The fallback is taken only
// on the source side, only while UseGdbExtension is still false and only for a missing file; every
// other failure gives false without raising.
bool TdmMain::ConnectGlobalDatabase(int Index, bool Target) {
    TConfigurationInfo& info = Configuration(Index);
    DisconnectDatabase();
    const std::vector<std::string> params = AttachParams(info.User, info.Password);
    try {
        dbMarlo.Attach(Target ? TargetDatabaseName(info, kGlobalDatabase, 0)
                              : SourceDatabaseName(info, kGlobalDatabase, 0),
                       params);
    } catch (const FbError& error) {
        // Only an old source installation can still carry "gdb", and only a missing "fdb" means it does.
        if (Target || info.UseGdbExtension || !FileDoesNotExist(error)) return false;
        try {
            // The name is built with kGdbExtension directly because UseGdbExtension is still false
            // here.
            dbMarlo.Attach(SourceServerPrefix(info) + DatabaseFileName(kGlobalDatabase, kGdbExtension, 0), params);
            // Set only after the attach succeeded, so a failed retry leaves the configuration on
            // "fdb".
            info.UseGdbExtension = true;
        } catch (const std::exception&) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Returns the connection's own state rather than a bare true.
    return dbMarlo.Connected();
}

// Unlike the global attach there is no "gdb" retry; the extension comes from UseGdbExtension as
// set by an earlier global attach. Every std::exception is dropped, and the result is whether
// dbMarlo ended up attached.
bool TdmMain::ConnectDatabase(int Index, bool Target, int Kind, int CompanyNumber) {
    const TConfigurationInfo& info = Configuration(Index);
    DisconnectDatabase();
    try {
        dbMarlo.Attach(Target ? TargetDatabaseName(info, Kind, CompanyNumber)
                              : SourceDatabaseName(info, Kind, CompanyNumber),
                       AttachParams(info.User, info.Password));
    } catch (const std::exception&) {
    }
    return dbMarlo.Connected();
}

bool TdmMain::ConnectCompanyDatabase(int Index, bool Target, int CompanyNumber) {
    return ConnectDatabase(Index, Target, kCompanyDatabase, CompanyNumber);
}

bool TdmMain::ConnectAttachmentsDatabase(int Index, bool Target, int CompanyNumber) {
    return ConnectDatabase(Index, Target, kAttachmentsDatabase, CompanyNumber);
}

void TdmMain::SaveTargetsToConfigFile(const std::string& FileName) {
    // The adapter returned by the open keeps the document that is saved at the end. All edits are
    // made in memory on that document, and the file is written only by SaveXmlDocument, after
    // every check has passed.
    ConfigXmlScope scope(vdstConfig, vdstServers);
    auto adapter = OpenConfigXml(FileName, vdstConfig, vdstServers);
    // Without a server list the document would be saved empty over the application's file.
    if (vdstServers.RecordCount() < 0) NoServerList(FileName);

    // The names of all records are gathered first, so a missing configuration is reported before
    // any record is edited.
    std::vector<std::string> names;
    for (vdstServers.First(); !vdstServers.Eof(); vdstServers.Next())
        names.push_back(Trim(vdstServers.FieldByName(NAME).AsString()));
    // A selected configuration that the file no longer holds would be reported migrated while the
    // application still points at its old server.
    for (const TConfigurationInfo& info : fConfigurations)
        if (info.Selected && std::find(names.begin(), names.end(), info.Name) == names.end())
            throw std::runtime_error("Plik " + FileName + " nie zawiera konfiguracji \"" + info.Name + "\".");

    // A record is matched by its trimmed NAME to the first selected configuration of that name;
    // when several records share a name, each of them gets that configuration's targets.
    for (vdstServers.First(); !vdstServers.Eof(); vdstServers.Next()) {
        const std::string name = Trim(vdstServers.FieldByName(NAME).AsString());
        const auto found = std::find_if(fConfigurations.begin(), fConfigurations.end(),
                                        [&](const TConfigurationInfo& info) { return info.Selected && info.Name == name; });
        if (found == fConfigurations.end()) continue;
        // Edit and Post are paired for each record; Next would post pending changes anyway through
        // CheckBrowseMode.
        vdstServers.Edit();
        if (IsIPv4Address(found->TargetServer)) {
            vdstServers.FieldByName(SERVER_IP).SetAsString(found->TargetServer);
            vdstServers.FieldByName(SERVER_NAME).SetAsString(std::string());
        } else {
            vdstServers.FieldByName(SERVER_IP).SetAsString(std::string());
            vdstServers.FieldByName(SERVER_NAME).SetAsString(found->TargetServer);
        }
        vdstServers.FieldByName(CONNECTION_PORT).SetAsString(found->TargetPort);
        std::string path = found->TargetPath;
        // Drops the separator that DefaultTargetDirectory adds, so "D:\Bazy4\" is stored as
        // "D:\Bazy4". The check uses TargetSeparator, so a path that ends in "\" but contains "/"
        // keeps its last character.
        if (!path.empty() && path.back() == TargetSeparator(path)) path.pop_back();
        vdstServers.FieldByName(DATABASE_PATH).SetAsString(path);
        vdstServers.Post();
    }
    SaveXmlDocument(adapter->DataDocument(), FileName);
}

// On Windows "C:\kopie" becomes "C:\kopie\" and "C:\kopie/" is left alone; on POSIX the preferred
// separator is "/". An empty folder stays empty.
void TdmMain::SetBackupFolder(const std::string& Folder) {
    fBackupFolder = Folder;
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (!fBackupFolder.empty() && fBackupFolder.back() != separator && fBackupFolder.back() != '/')
        fBackupFolder += separator;
}

// Assigning releases the previous manager, if there is one.
void TdmMain::SetUserManager(std::unique_ptr<TDataModuleObject> Manager) { fUserManager = std::move(Manager); }

}  // namespace marlo
