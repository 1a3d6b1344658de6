#pragma once

#include <string>

class QWidget;

namespace marlo {

class IUiServices;
class TdmMain;
class TPanelKatalogTymczasowy;
class TPanelKonfiguracja;
struct TConfigurationInfo;

// Operations on the main window's panel list: the widget that holds, in order, the backup-folder
// panel and one configuration panel per configuration.

// The first backup-folder panel of the list, or nullptr.
TPanelKatalogTymczasowy* FindBackupPanel(const QWidget& panelList);

// The first configuration panel of the list whose tag equals `index`, or nullptr.
TPanelKonfiguracja* FindConfigurationPanel(const QWidget& panelList, int index);

// Copies a configuration record into a panel: the tag first (the panel's check-box reaction reads
// the configuration it names), then the name, the source and target servers, and last Selected,
// which runs the panel's CheckClick exactly once.
void FillConfigurationPanel(TPanelKonfiguracja& panel, const TConfigurationInfo& record, int index);

// Writes the settings file from the list: the backup-folder panel's text and every configuration
// panel's choices, in list order. Throws std::runtime_error "Unable to write to " + file name when
// the file cannot be written; the previous file is then left as it was.
void WriteSettings(const QWidget& panelList, const TdmMain& dataModule, const std::string& settingsFile);

// Reads the settings file at the start of stage 2 into the data module and the list's panels. When
// the file does not exist it shows the error box "Plik z ustawieniami odtwarzania baz danych nie
// istnieje." and returns false; the caller then ends the program with exit code 1. Errors reading
// the file propagate.
bool ReadSettings(QWidget& panelList, TdmMain& dataModule, const std::string& settingsFile, IUiServices& ui);

}  // namespace marlo
