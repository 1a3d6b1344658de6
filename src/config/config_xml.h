#pragma once

#include <memory>
#include <string>

#include "config/virtual_dataset.h"
#include "config/xml_dataset_adapter.h"

namespace marlo {

// The layout of the application's config.xml: <vuvari7> holds configuration records, the first of
// which holds <servers> with one server record per database server configuration. Fields are
// attributes; the order of the server fields is the order in which a posted record is written.
namespace config_xml {

inline constexpr const char* kRootElement = "vuvari7";
inline constexpr const char* kConfigurationElement = "configuration";
inline constexpr const char* kServersElement = "servers";
inline constexpr const char* kServerElement = "server";

inline constexpr const char* REPORTS_PATH = "REPORTS_PATH";
inline constexpr const char* MULTI_INSTANCE = "MULTI_INSTANCE";

inline constexpr const char* NAME = "NAME";
inline constexpr const char* SERVER_NAME = "SERVER_NAME";
inline constexpr const char* SERVER_IP = "SERVER_IP";
inline constexpr const char* CONNECTION_PORT = "CONNECTION_PORT";
inline constexpr const char* PROTOCOL = "PROTOCOL";
inline constexpr const char* DATABASE_PATH = "DATABASE_PATH";
inline constexpr const char* DATABASE_USER = "DATABASE_USER";
inline constexpr const char* DATABASE_PASSWORD = "DATABASE_PASSWORD";
inline constexpr const char* DEFAULT = "DEFAULT";
inline constexpr const char* LOG_LEVEL = "LOG_LEVEL";
inline constexpr const char* ZEBEDEE_USE = "ZEBEDEE_USE";
inline constexpr const char* ZEBEDEE_AUTORUN = "ZEBEDEE_AUTORUN";
inline constexpr const char* ZEBEDEE_EXE_PATH = "ZEBEDEE_EXE_PATH";
inline constexpr const char* ZEBEDEE_CONF_PATH = "ZEBEDEE_CONF_PATH";
inline constexpr const char* VPN = "VPN";

}  // namespace config_xml

// Declares the configuration record set (vdstConfig) on a closed, field-less record set.
void DeclareConfigurationDataset(TQ7VirtualDataset& vdstConfig);
// Declares the server record set (vdstServers) as the detail of vdstConfig.
void DeclareServersDataset(TQ7VirtualDataset& vdstServers, TQ7VirtualDataset& vdstConfig);

// Loads a config.xml into a fresh adapter shared by both record sets and positions them for
// reading: vdstConfig on its first record (the only one this program uses), vdstServers on its
// first server. A missing or malformed file is no error: vdstServers then reports -1 records.
std::shared_ptr<TQxXMLVirtualDataSetAdapter> OpenConfigXml(const std::string& FileName,
                                                           TQ7VirtualDataset& vdstConfig,
                                                           TQ7VirtualDataset& vdstServers);
// Closes both record sets and detaches the adapter from them.
void CloseConfigXml(TQ7VirtualDataset& vdstConfig, TQ7VirtualDataset& vdstServers);

}  // namespace marlo
