/*
 * Declares the fields of the two record sets that mirror config.xml and opens or closes them over
 * one shared XML adapter. The declaring functions run on closed record sets before OpenConfigXml;
 * the server set is the detail of the configuration set, so it is always closed before its master
 * and opened after it.
 */
#include "config/config_xml.h"

namespace marlo {

using namespace config_xml;

void DeclareConfigurationDataset(TQ7VirtualDataset& vdstConfig) {
    vdstConfig.SetRootElementName(kRootElement);
    vdstConfig.SetElementName(kConfigurationElement);
    vdstConfig.AddField(REPORTS_PATH, TFieldType::ftString, 512);
    vdstConfig.AddField(MULTI_INSTANCE, TFieldType::ftInteger);
}

void DeclareServersDataset(TQ7VirtualDataset& vdstServers, TQ7VirtualDataset& vdstConfig) {
    vdstServers.SetRootElementName(kServersElement);
    vdstServers.SetElementName(kServerElement);
    // Makes each server record belong to the current configuration record.
    vdstServers.SetMasterSource(&vdstConfig);
    vdstServers.AddField(NAME, TFieldType::ftString, 50);
    vdstServers.AddField(SERVER_NAME, TFieldType::ftString, 50);
    vdstServers.AddField(SERVER_IP, TFieldType::ftString, 15);
    vdstServers.AddField(CONNECTION_PORT, TFieldType::ftString, 20);
    vdstServers.AddField(PROTOCOL, TFieldType::ftInteger);
    vdstServers.AddField(DATABASE_PATH, TFieldType::ftString, 512);
    vdstServers.AddField(DATABASE_USER, TFieldType::ftString, 50);
    vdstServers.AddField(DATABASE_PASSWORD, TFieldType::ftString, 50);
    vdstServers.AddField(DEFAULT, TFieldType::ftInteger);
    vdstServers.AddField(LOG_LEVEL, TFieldType::ftInteger);
    vdstServers.AddField(ZEBEDEE_USE, TFieldType::ftBoolean);
    vdstServers.AddField(ZEBEDEE_AUTORUN, TFieldType::ftBoolean);
    vdstServers.AddField(ZEBEDEE_EXE_PATH, TFieldType::ftString, 300);
    vdstServers.AddField(ZEBEDEE_CONF_PATH, TFieldType::ftString, 50);
    vdstServers.AddField(VPN, TFieldType::ftBoolean);
}

std::shared_ptr<TQxXMLVirtualDataSetAdapter> OpenConfigXml(const std::string& FileName,
                                                           TQ7VirtualDataset& vdstConfig,
                                                           TQ7VirtualDataset& vdstServers) {
    // A fresh adapter is used for every open and is handed back to the caller.
    auto adapter = std::make_shared<TQxXMLVirtualDataSetAdapter>();
    vdstServers.Close();
    vdstConfig.Close();
    vdstConfig.SetAdapter(adapter);
    vdstServers.SetAdapter(adapter);
    // The record sets are opened before the file is loaded; the moves below make them see the
    // loaded data.
    vdstConfig.Open();
    vdstServers.Open();
    adapter->LoadFromFile(FileName);
    // Both record sets were opened on the empty document; moving makes them read the loaded one.
    vdstConfig.Last();
    vdstConfig.First();
    vdstServers.Last();
    vdstServers.First();
    return adapter;
}

void CloseConfigXml(TQ7VirtualDataset& vdstConfig, TQ7VirtualDataset& vdstServers) {
    vdstServers.Close();
    vdstConfig.Close();
    // The adapters are detached only after both sets are closed.
    vdstServers.SetAdapter(nullptr);
    vdstConfig.SetAdapter(nullptr);
}

}  // namespace marlo
