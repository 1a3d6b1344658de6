#pragma once

#include <QFrame>

#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

namespace marlo {

class IUiServices;

// The first panel of the list: the folder that receives the backups.
class TPanelKatalogTymczasowy : public QFrame {
    Q_OBJECT

public:
    explicit TPanelKatalogTymczasowy(IUiServices& ui, QWidget* parent = nullptr);

    std::string Folder() const;
    void SetFolder(const std::string& folder);

    // Edit and browse button are enabled exactly when not locked.
    void SetReadOnly(bool locked);
    bool ReadOnly() const { return readOnly_; }

    // A new folder for this run's backups: "marlo-migrator-", NewFolderId and a separator inside the
    // temporary folder that outlives a reboot (/var/tmp; the usual /tmp is often emptied at boot,
    // while the backups must survive the server upgrade between the stages). Empty when there is no
    // such folder.
    static std::string DefaultFolder();
    // A new GUID as 36 characters: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12
    // joined by "-".
    static std::string NewFolderId();

    QLineEdit* FolderEdit() const { return edit_; }
    QToolButton* BrowseButton() const { return browse_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Browse();

    IUiServices& ui_;
    QLabel* label_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QToolButton* browse_ = nullptr;
    bool readOnly_ = false;
};

}  // namespace marlo
