#pragma once

#include <QFrame>

#include <memory>
#include <string>
#include <vector>

#include "app/local_server.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace marlo {

class IUiServices;
class TAlignedSpinEdit;

// How the main window and the settings file read and write one server panel (source or target).
class IPanelSerwer {
public:
    virtual ~IPanelSerwer() = default;

    // The server text names this machine. May block while the name is resolved.
    virtual bool IsLocal() = 0;
    // The panel shows the target side ("Bazy docelowe").
    virtual bool IsTarget() const = 0;
    // 0 source ("Bazy źródłowe"), 1 target ("Bazy docelowe"); only the target side is editable.
    virtual void SetKind(int kind) = 0;
    // At most 255 characters.
    virtual std::string GetServer() const = 0;
    virtual void SetServer(const std::string& server) = 0;
    // The port box's value as decimal text.
    virtual std::string GetPort() const = 0;
    // The text's integer value; 3050 when the text is not an integer.
    virtual void SetPort(const std::string& port) = 0;
    // At most 255 characters.
    virtual std::string GetPath() const = 0;
    virtual void SetPath(const std::string& path) = 0;
};

// One server of a configuration: server name, port and database directory.
class TPanelSerwer : public QFrame, public IPanelSerwer {
    Q_OBJECT

public:
    static constexpr int kDefaultPort = 3050;

    explicit TPanelSerwer(IUiServices& ui, QWidget* parent = nullptr);
    // With a given rule for local names (its list and name service).
    TPanelSerwer(IUiServices& ui, TLocalNames localNames, QWidget* parent = nullptr);
    ~TPanelSerwer() override;

    bool IsLocal() override;
    bool IsTarget() const override;
    void SetKind(int kind) override;
    std::string GetServer() const override;
    void SetServer(const std::string& server) override;
    std::string GetPort() const override;
    void SetPort(const std::string& port) override;
    std::string GetPath() const override;
    void SetPath(const std::string& path) override;

    // Server edit, path edit and port box enabled exactly when not locked; the browse button as
    // UpdateBrowseButton says.
    void SetReadOnly(bool locked);
    bool ReadOnly() const { return readOnly_; }
    // The browse button is enabled when not locked and the server is this machine. Never waits for
    // the name service: a name that needs resolving is looked up in the background, the button stays
    // disabled meanwhile, and only the answer for the text still in the edit is applied.
    void UpdateBrowseButton();
    // A lookup started by UpdateBrowseButton has not answered yet.
    bool LookupPending() const { return lookupRunning_; }

    QLabel* KindLabel() const { return kindLabel_; }
    QLineEdit* ServerEdit() const { return serverEdit_; }
    TAlignedSpinEdit* PortBox() const { return portBox_; }
    QLineEdit* PathEdit() const { return pathEdit_; }
    QToolButton* BrowseButton() const { return browse_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LookupChannel;

    void Build();
    void Browse();
    void StartLookup(const std::string& key);
    void LookupFinished(const std::string& key, const std::vector<std::string>& addresses);

    IUiServices& ui_;
    TLocalNames localNames_;
    std::shared_ptr<LookupChannel> channel_;
    bool lookupRunning_ = false;
    bool readOnly_ = false;

    QLabel* kindLabel_ = nullptr;
    QLineEdit* serverEdit_ = nullptr;
    TAlignedSpinEdit* portBox_ = nullptr;
    QLineEdit* pathEdit_ = nullptr;
    QToolButton* browse_ = nullptr;
};

}  // namespace marlo
