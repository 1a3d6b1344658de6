#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "app/run_parameters.h"

class QCloseEvent;
class QShowEvent;

namespace marlo {

// The main window: the user's view of a migration run. It reads the run parameters when it is first
// shown and keeps them for the whole run; closing it ends the program with exit code 1.
class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // `arguments`: the command-line arguments after the program name; `programFile`: the program's
    // file, which places the default settings file.
    TfrmMain(std::vector<std::string> arguments, std::string programFile, QWidget* parent = nullptr);

    const TRunParameters& RunParameters() const { return run_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();

    std::vector<std::string> arguments_;
    std::string programFile_;
    TRunParameters run_;
    bool shown_ = false;
};

}  // namespace marlo
