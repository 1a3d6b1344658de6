#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

#include "app/ui_services.h"

namespace marlo {

// The program's dialogs over Qt Widgets, owned by (and centred on) the main window.
class TQtUiServices : public IUiServices {
public:
    explicit TQtUiServices(QWidget* owner = nullptr) : owner_(owner) {}

    void SetOwner(QWidget* owner) { owner_ = owner; }

    TMessageAnswer ShowMessage(TMessageKind kind, const std::string& title, const std::string& text,
                               TMessageButtons buttons) override;
    bool BrowseForFolder(const std::string& title, std::string& folder) override;
    bool OpenFile(const TOpenFileRequest& request, std::string& fileName) override;
    bool Login(const std::string& configurationName, std::string& user, std::string& password) override;

private:
    QPointer<QWidget> owner_;
};

// The folder chooser: the title as its instruction, folders only, no button for new folders,
// modal over `owner`. Starts in `folder` when it names an existing folder. True when the user chose
// a folder, which is then put into `folder`; a cancel leaves `folder` as it was.
bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& folder);

}  // namespace marlo
