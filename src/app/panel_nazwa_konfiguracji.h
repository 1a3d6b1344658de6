#pragma once

#include <QFrame>

#include <functional>
#include <string>

class QCheckBox;

namespace marlo {

// The header of a configuration panel: a check box with the configuration's name.
class TPanelNazwaKonfiguracji : public QFrame {
    Q_OBJECT

public:
    explicit TPanelNazwaKonfiguracji(QWidget* parent = nullptr);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    bool Ticked() const;
    // Runs the click reaction exactly once: by changing the state, or directly when the box already
    // has that state.
    void SetTicked(bool ticked);
    // The check box is enabled exactly when not locked.
    void SetReadOnly(bool locked);
    bool ReadOnly() const { return readOnly_; }
    // The owner's reaction to every change of the box, by the user or from code.
    void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

    QCheckBox* CheckBox() const { return checkBox_; }

private:
    QCheckBox* checkBox_ = nullptr;
    std::string caption_;
    std::function<void()> onClick_;
    bool readOnly_ = false;
};

}  // namespace marlo
