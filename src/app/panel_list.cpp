/*
 * Finds panels in the main window's panel list and moves data between them and the settings file.
 * The lookups search only the list widget's direct children, so deeper panels are not found.
 * Configuration panels are matched by tag, not by position. WriteSettings gathers each panel's
 * tag, tick and target into TPanelChoice records. ReadSettings hands the settings reader two
 * callbacks that fill the panels back.
 */
#include "app/panel_list.h"

#include <QWidget>

#include <vector>

#include "app/panel_katalog_tymczasowy.h"
#include "app/panel_konfiguracja.h"
#include "app/panel_serwer.h"
#include "app/settings_file.h"
#include "app/ui_services.h"
#include "config/configuration_info.h"

namespace marlo {

TPanelKatalogTymczasowy* FindBackupPanel(const QWidget& panelList) {
    return panelList.findChild<TPanelKatalogTymczasowy*>(QString(), Qt::FindDirectChildrenOnly);
}

TPanelKonfiguracja* FindConfigurationPanel(const QWidget& panelList, int index) {
    // This is a linear search over all panels. With duplicate tags the first one found wins, and
    // an index with no panel gives nullptr.
    for (TPanelKonfiguracja* panel : panelList.findChildren<TPanelKonfiguracja*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (panel->Tag() == index) return panel;
    }
    return nullptr;
}

void FillConfigurationPanel(TPanelKonfiguracja& panel, const TConfigurationInfo& record, int index) {
    panel.SetTag(index);
    panel.SetConfigurationName(record.Name);
    IPanelSerwer& source = panel.SourcePanel();
    source.SetServer(record.Server);
    source.SetPort(record.Port);
    source.SetPath(record.Path);
    IPanelSerwer& target = panel.TargetPanel();
    target.SetServer(record.TargetServer);
    target.SetPort(record.TargetPort);
    target.SetPath(record.TargetPath);
    panel.SetSelected(record.Selected);
}

void WriteSettings(const QWidget& panelList, const TdmMain& dataModule, const std::string& settingsFile) {
    const TPanelKatalogTymczasowy* backupPanel = FindBackupPanel(panelList);
    std::vector<TPanelChoice> choices;
    for (TPanelKonfiguracja* panel : panelList.findChildren<TPanelKonfiguracja*>(QString(), Qt::FindDirectChildrenOnly)) {
        IPanelSerwer& target = panel->TargetPanel();
        choices.push_back(TPanelChoice{panel->Tag(), panel->Selected(), target.GetServer(), target.GetPort(), target.GetPath()});
    }
    // Without a backup panel, the folder is passed as an empty string.
    WriteSettingsFile(settingsFile, backupPanel ? backupPanel->Folder() : std::string(), choices, dataModule);
}

bool ReadSettings(QWidget& panelList, TdmMain& dataModule, const std::string& settingsFile, IUiServices& ui) {
    TPanelKatalogTymczasowy* backupPanel = FindBackupPanel(panelList);
    TSettingsView view;
    view.ShowBackupFolder = [backupPanel](const std::string& folder) {
        if (backupPanel) backupPanel->SetFolder(folder);
    };
    // Indices that have no matching panel are skipped without any message.
    view.FillPanel = [&panelList](int index, const TConfigurationInfo& record) {
        if (TPanelKonfiguracja* panel = FindConfigurationPanel(panelList, index)) FillConfigurationPanel(*panel, record, index);
    };
    // ReadSettingsFile also gets the panel's current folder text, or an empty string without a
    // panel. Its false result leads to the error box below.
    if (ReadSettingsFile(settingsFile, dataModule, backupPanel ? backupPanel->Folder() : std::string(), view)) return true;
    ShowError(ui, "Plik z ustawieniami odtwarzania baz danych nie istnieje.");
    return false;
}

}  // namespace marlo
