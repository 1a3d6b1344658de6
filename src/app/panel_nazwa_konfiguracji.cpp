/*
 * Shows a configuration's name as a bold check box and reports every change of the box to the
 * owner through one callback. The stored caption is the raw name, while the box shows it with
 * ampersands doubled.
 */
#include "app/panel_nazwa_konfiguracji.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "app/panel_style.h"

namespace marlo {

TPanelNazwaKonfiguracji::TPanelNazwaKonfiguracji(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pnlNazwaKonfiguracji"));
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    checkBox_ = new QCheckBox(this);
    checkBox_->setObjectName(QStringLiteral("chkKonfiguracja"));
    QFont font = checkBox_->font();
    font.setBold(true);
    checkBox_->setFont(font);
    SetCaption("(nazwa konfiguracji)");
    // toggled fires for user clicks and for setChecked alike, so this one connection covers both.
    connect(checkBox_, &QCheckBox::toggled, this, [this] {
        if (onClick_) onClick_();
    });

    // 8 pixels above and below the box: the panel is 16 pixels taller than the check box.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPanelMargin, kPanelTop, kPanelMargin, kPanelTop);
    layout->addWidget(checkBox_, 1);
}

void TPanelNazwaKonfiguracji::SetCaption(const std::string& caption) {
    caption_ = caption;
    // "&" in a name is text, not a keyboard accelerator.
    checkBox_->setText(QString::fromStdString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

bool TPanelNazwaKonfiguracji::Ticked() const { return checkBox_->isChecked(); }

void TPanelNazwaKonfiguracji::SetTicked(bool ticked) {
    // setChecked emits nothing when the state is unchanged, so the reaction is called directly
    // here to keep the once-per-call rule.
    if (checkBox_->isChecked() == ticked) {
        if (onClick_) onClick_();
        return;
    }
    checkBox_->setChecked(ticked);
}

void TPanelNazwaKonfiguracji::SetReadOnly(bool locked) {
    checkBox_->setEnabled(!locked);
    readOnly_ = locked;
}

}  // namespace marlo
