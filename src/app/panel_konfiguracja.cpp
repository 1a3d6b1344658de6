#include "app/panel_konfiguracja.h"

#include <QVBoxLayout>

#include "app/panel_nazwa_konfiguracji.h"
#include "app/panel_serwer.h"
#include "app/panel_style.h"
#include "app/ui_services.h"
#include "config/data_module.h"

namespace marlo {

namespace {

constexpr char kNotAvailable[] =
    "Nie udało się połączyć z bazą globalną Marlo SQL w konfiguracji, nie można odczytać listy firm.\r\n"
    "Migracja tej konfiguracji nie jest możliwa.";
constexpr int kBottomSpace = 8;

}  // namespace

TPanelKonfiguracja::TPanelKonfiguracja(const TdmMain& dataModule, IUiServices& ui, QWidget* parent)
    : QFrame(parent), dataModule_(dataModule), ui_(ui) {
    setObjectName(QStringLiteral("pnlKonfiguracja"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A light card: one pixel of line and one of padding make the border width of 2.
    setStyleSheet(QStringLiteral("QFrame#pnlKonfiguracja { border: 1px solid #c8ced6; border-radius: 6px; padding: 1px; }"));

    layout_ = new QVBoxLayout(this);
    // The border itself insets the contents by kCardBorder on every side.
    layout_->setContentsMargins(0, 0, 0, kBottomSpace - kCardBorder);
    layout_->setSpacing(0);

    header_ = new TPanelNazwaKonfiguracji(this);
    header_->SetOnClick([this] { CheckClick(); });
    layout_->addWidget(header_);
    source_ = new TPanelSerwer(ui_, this);
    source_->SetKind(0);
    layout_->addWidget(source_);
    target_ = new TPanelSerwer(ui_, this);
    target_->SetKind(1);
    layout_->addWidget(target_);
    FitHeight();
    SetReadOnly(false);
}

std::string TPanelKonfiguracja::ConfigurationName() const { return header_->Caption(); }

void TPanelKonfiguracja::SetConfigurationName(const std::string& name) { header_->SetCaption(name); }

bool TPanelKonfiguracja::Selected() const { return header_->Ticked(); }

void TPanelKonfiguracja::SetSelected(bool selected) { header_->SetTicked(selected); }

IPanelSerwer& TPanelKonfiguracja::SourcePanel() { return *source_; }

IPanelSerwer& TPanelKonfiguracja::TargetPanel() { return *target_; }

void TPanelKonfiguracja::SetReadOnly(bool locked) {
    header_->SetReadOnly(locked);
    source_->SetReadOnly(true);
    target_->SetReadOnly(locked);
    readOnly_ = locked;
}

void TPanelKonfiguracja::CheckClick() {
    if (header_->Ticked()) {
        // A tag that names no configuration (never the case for a filled panel) counts as unavailable
        // rather than letting an exception escape the check box's signal.
        const bool known = tag_ >= 0 && tag_ < dataModule_.ConfigurationCount();
        if (!known || !dataModule_.GetConfiguration(tag_).Available) {
            ShowError(ui_, kNotAvailable);
            // Clearing the box runs this reaction again, which collapses the panel.
            header_->SetTicked(false);
            return;
        }
        source_->show();
        target_->show();
    } else {
        source_->hide();
        target_->hide();
    }
    FitHeight();
}

void TPanelKonfiguracja::FitHeight() {
    // The visible parts one under another, then 8 pixels: the header alone while collapsed.
    layout_->invalidate();
    setFixedHeight(layout_->sizeHint().height());
}

}  // namespace marlo
