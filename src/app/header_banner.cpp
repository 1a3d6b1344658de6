/*
 * Draws a banner of fixed height: a left-to-right gradient between two blues, with the title in
 * white, bold text 1.35 times the widget's font size.
 */
#include "app/header_banner.h"

#include <QLinearGradient>
#include <QPainter>

namespace marlo {

THeaderBanner::THeaderBanner(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Three lines of the widget's font plus 8 pixels high. The 320 width is only a hint, since the
// horizontal policy is Expanding.
QSize THeaderBanner::sizeHint() const { return {320, fontMetrics().height() * 3 + 8}; }

void THeaderBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0.0, QColor(0x1f, 0x4e, 0x8c));
    gradient.setColorAt(1.0, QColor(0x3a, 0x7b, 0xc8));
    painter.fillRect(rect(), gradient);

    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.35);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The title is inset 20 pixels from each side and centred vertically.
    painter.drawText(rect().adjusted(20, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

}  // namespace marlo
