#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace marlo {

// Asks for the database administrator's name and password of a configuration's new server.
class TfrmLogin : public QDialog {
    Q_OBJECT

public:
    explicit TfrmLogin(QWidget* parent = nullptr);

    QLabel* lblKonfiguracja = nullptr;
    QLineEdit* edtUzytkownik = nullptr;
    QLineEdit* edtHaslo = nullptr;
    QPushButton* btnAnuluj = nullptr;
    QPushButton* btnOk = nullptr;
};

// Shows a new login dialog for the configuration, centred on `owner`, with the user name and
// password filled in. Confirmed with "&Ok": both are replaced by what was entered and the result is
// true. "Anuluj", Escape or the close button: false, both left as they were.
bool ShowLoginDialog(const std::string& configurationName, std::string& user, std::string& password,
                     QWidget* owner = nullptr);

}  // namespace marlo
