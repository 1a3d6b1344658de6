#pragma once

#include <string>

namespace marlo {

enum class TMessageKind { Information, Error, Confirmation };
enum class TMessageButtons { Ok, YesNo };
enum class TMessageAnswer { Ok, Yes, No, Closed };

// What the file-open dialog offers: one filter with its description and pattern, the default
// extension, the file name and the folder it starts in. Only existing files are returned.
struct TOpenFileRequest {
    std::string Title;
    std::string FilterDescription;
    std::string FilterPattern;
    std::string DefaultExtension;
    std::string FileName;
    std::string InitialFolder;
};

// Every message box and dialog the program shows to the user goes through this interface, so that a
// test can answer each one and read what it said. Texts are UTF-8 and keep their CR LF line breaks.
// Plain C++: code outside the window layer receives it (or a callback built on it) without seeing a
// widget.
class IUiServices {
public:
    virtual ~IUiServices() = default;

    // A message box with its title, text, icon (by kind) and buttons ("OK", or "Tak" and "Nie").
    virtual TMessageAnswer ShowMessage(TMessageKind kind, const std::string& title, const std::string& text,
                                       TMessageButtons buttons) = 0;
    // A folder chooser with the title as its instruction, starting at `folder` when that folder
    // exists. True when the user chose a folder, which is then put into `folder`; on cancel `folder`
    // is left as it was.
    virtual bool BrowseForFolder(const std::string& title, std::string& folder) = 0;
    // A file-open dialog; true when the user chose an existing file, which is put into `fileName`.
    virtual bool OpenFile(const TOpenFileRequest& request, std::string& fileName) = 0;
    // The login dialog for a configuration's database server: the user name and password are shown
    // and, only when the user confirms, replaced by what was entered. True when confirmed.
    virtual bool Login(const std::string& configurationName, std::string& user, std::string& password) = 0;
};

inline constexpr char kErrorTitle[] = "Błąd";
inline constexpr char kInformationTitle[] = "Informacja";
inline constexpr char kConfirmationTitle[] = "Potwierdzenie";

inline void ShowError(IUiServices& ui, const std::string& text) {
    ui.ShowMessage(TMessageKind::Error, kErrorTitle, text, TMessageButtons::Ok);
}

inline void ShowInformation(IUiServices& ui, const std::string& text) {
    ui.ShowMessage(TMessageKind::Information, kInformationTitle, text, TMessageButtons::Ok);
}

// True only when the user answered "Tak".
inline bool Confirm(IUiServices& ui, const std::string& text) {
    return ui.ShowMessage(TMessageKind::Confirmation, kConfirmationTitle, text, TMessageButtons::YesNo) ==
           TMessageAnswer::Yes;
}

}  // namespace marlo
