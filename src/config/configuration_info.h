#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlo {

// Flags of a company line: which of the company's databases take part in the migration.
inline constexpr int kCompanyDatabaseFlag = 1;
inline constexpr int kAttachmentsDatabaseFlag = 2;
inline constexpr int kBothDatabasesFlags = kCompanyDatabaseFlag | kAttachmentsDatabaseFlag;

// One company of a configuration: the line "short name=number" with its flags.
struct TCompanyLine {
    std::string Line;
    int Flags = 0;

    // The text before the first "=" (the whole line when there is none).
    std::string ShortName() const;
    // The text after the first "=" (empty when there is none).
    std::string NumberText() const;
    // The company number; nothing when the number text is not a decimal integer.
    std::optional<int> Number() const;
};

// The companies of a configuration, in the order of their numbers. The list is shared: every copy of
// a configuration record refers to the data module's own list, so flag changes made through a copy
// reach the module.
using TCompanyList = std::vector<TCompanyLine>;
using TCompanyListPtr = std::shared_ptr<TCompanyList>;

// Configuration texts hold at most this many characters; longer values are cut.
inline constexpr size_t kConfigurationTextWidth = 255;

// One configuration (one server record of config.xml) as the data module keeps it.
struct TConfigurationInfo {
    std::string Name;          // trimmed NAME, the configuration's identity
    std::string User;          // decoded DATABASE_USER
    std::string Password;      // decoded DATABASE_PASSWORD
    std::string Server;        // SERVER_IP when not empty, else SERVER_NAME
    std::string Port;          // CONNECTION_PORT
    std::string Path;          // DATABASE_PATH
    std::string TargetServer;  // the server that receives the restored databases
    std::string TargetPort;
    std::string TargetPath;    // directory of the restored databases
    bool UseGdbExtension = false;  // the source databases carry "gdb"
    bool UseTunnel = false;        // ZEBEDEE_USE
    std::uint8_t Protocol = 0;     // PROTOCOL: the form of database names
    TCompanyListPtr Companies = std::make_shared<TCompanyList>();
    bool Available = true;  // the global database could be attached when companies were listed
    bool Selected = true;   // the configuration takes part in the migration

    // Cuts every text field to kConfigurationTextWidth characters (never inside a character).
    void CutTexts();
};

// The first kConfigurationTextWidth characters of a UTF-8 text.
std::string CutConfigurationText(const std::string& Text);

}  // namespace marlo
