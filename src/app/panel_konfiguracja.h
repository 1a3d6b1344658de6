#pragma once

#include <QFrame>

#include <string>

class QVBoxLayout;

namespace marlo {

class IPanelSerwer;
class IUiServices;
class TdmMain;
class TPanelNazwaKonfiguracji;
class TPanelSerwer;

// One configuration: a header with its check box, the source server (never editable) and the target
// server. Collapsed to the header while the box is clear.
class TPanelKonfiguracja : public QFrame {
    Q_OBJECT

public:
    // `dataModule` gives the configuration record of the panel's tag when the box is ticked.
    TPanelKonfiguracja(const TdmMain& dataModule, IUiServices& ui, QWidget* parent = nullptr);

    // The configuration's index in the data module.
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    std::string ConfigurationName() const;
    void SetConfigurationName(const std::string& name);

    bool Selected() const;
    // Always runs CheckClick exactly once, also when the state does not change.
    void SetSelected(bool selected);

    IPanelSerwer& SourcePanel();
    IPanelSerwer& TargetPanel();

    // Header and target locked as given; the source panel always locked.
    void SetReadOnly(bool locked);
    bool ReadOnly() const { return readOnly_; }

    // Reaction to the check box. Ticking a configuration that is not available shows the error box
    // and clears the box again; a ticked box shows both server panels, a clear one hides them.
    void CheckClick();

    TPanelNazwaKonfiguracji* Header() const { return header_; }
    TPanelSerwer* Source() const { return source_; }
    TPanelSerwer* Target() const { return target_; }

private:
    void FitHeight();

    const TdmMain& dataModule_;
    IUiServices& ui_;
    QVBoxLayout* layout_ = nullptr;
    TPanelNazwaKonfiguracji* header_ = nullptr;
    TPanelSerwer* source_ = nullptr;
    TPanelSerwer* target_ = nullptr;
    int tag_ = 0;
    bool readOnly_ = false;
};

}  // namespace marlo
