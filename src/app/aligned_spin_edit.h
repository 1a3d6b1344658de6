#pragma once

#include <QSpinBox>

namespace marlo {

// A whole-number box with its text aligned to the right. Its value is its text read as an integer:
// text that is not an integer reads as the minimum, and a number outside the range reads as the
// nearest bound. A value set from code is brought into the range at once; a typed value when the box
// loses the focus, so the box then shows the number it stands for.
class TAlignedSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit TAlignedSpinEdit(QWidget* parent = nullptr);

    int Value() const;
    void SetValue(int value);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace marlo
