#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui_services.h"
#include "config/data_module.h"
#include "server/fb_client.h"

namespace marlo::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder with a trailing "/".
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + name; }
    // Names of the entries of the folder, sorted.
    std::vector<std::string> List() const;

private:
    std::string path_;
};

std::string ReadBytes(const std::string& fileName);
void WriteBytes(const std::string& fileName, const std::string& bytes);
// Creates the file and every missing folder above it.
void Touch(const std::string& fileName);

// One server record of a test's config.xml.
struct ServerRecord {
    std::string Name;
    std::string Server;
    std::string Port = "3050";
    std::string Path;
};

// A data module loaded from a config.xml written for the test (companies are not listed).
class TestDataModule {
public:
    explicit TestDataModule(const std::vector<ServerRecord>& servers);

    TdmMain& Module() { return *module_; }
    // Sets the companies ("short name=number" with flags) and the availability of configuration i.
    void SetCompanies(int index, const std::vector<TCompanyLine>& companies);
    void SetAvailable(int index, bool available);

private:
    TempDir folder_;
    FbClient client_;
    std::unique_ptr<TdmMain> module_;
};

// Answers every dialog of the program the way a test says, and records what each one showed.
class RecordingUiServices : public IUiServices {
public:
    struct Message {
        TMessageKind Kind;
        std::string Title;
        std::string Text;
        TMessageButtons Buttons;
    };
    struct FolderRequest {
        std::string Title;
        std::string Folder;
    };

    std::vector<Message> Messages;
    std::vector<FolderRequest> FolderRequests;
    // The folder the user picks; none means the dialog is cancelled.
    std::optional<std::string> FolderAnswer;
    TMessageAnswer ConfirmationAnswer = TMessageAnswer::Yes;

    TMessageAnswer ShowMessage(TMessageKind kind, const std::string& title, const std::string& text,
                               TMessageButtons buttons) override {
        Messages.push_back({kind, title, text, buttons});
        return buttons == TMessageButtons::Ok ? TMessageAnswer::Ok : ConfirmationAnswer;
    }
    bool BrowseForFolder(const std::string& title, std::string& folder) override {
        FolderRequests.push_back({title, folder});
        if (!FolderAnswer) return false;
        folder = *FolderAnswer;
        return true;
    }
    bool OpenFile(const TOpenFileRequest&, std::string&) override { return false; }
    bool Login(const std::string&, std::string&, std::string&) override { return false; }
};

}  // namespace marlo::test
