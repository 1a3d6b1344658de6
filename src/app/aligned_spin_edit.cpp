#include "app/aligned_spin_edit.h"

#include <QLineEdit>

#include <algorithm>

#include "app/ini_file.h"

namespace marlo {

TAlignedSpinEdit::TAlignedSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Typing goes through validate(), which lets a number outside the range stand until the focus
    // leaves; no thousands separators, so the text is always a plain integer.
    setGroupSeparatorShown(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int TAlignedSpinEdit::Value() const {
    int number = 0;
    if (!ParseProfileInteger(lineEdit()->text().trimmed().toStdString(), number)) return minimum();
    return std::clamp(number, minimum(), maximum());
}

void TAlignedSpinEdit::SetValue(int value) {
    value = std::clamp(value, minimum(), maximum());
    setValue(value);
    // setValue leaves the text alone when the value did not change but the text did.
    lineEdit()->setText(QString::number(value));
}

QValidator::State TAlignedSpinEdit::validate(QString& input, int& /*pos*/) const {
    const QString text = input.trimmed();
    if (text.isEmpty()) return QValidator::Intermediate;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > '9') return QValidator::Invalid;
    }
    if (text.size() > 9) return QValidator::Invalid;
    const int number = text.toInt();
    return number >= minimum() && number <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TAlignedSpinEdit::fixup(QString& input) const { input = QString::number(Value()); }

void TAlignedSpinEdit::focusOutEvent(QFocusEvent* event) {
    const int value = Value();
    QSpinBox::focusOutEvent(event);
    SetValue(value);
}

}  // namespace marlo
