/*
 * Builds the shared parts of the configuration panels: a label-column width measured from fixed
 * label texts in the widget's font, field labels of that width, square browse buttons and grids
 * with the panel margins. Each label and button is created with the given widget as its parent.
 */
#include "app/panel_style.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace marlo {

int LabelColumnWidth(const QWidget& widget) {
    const QFontMetrics metrics(widget.font());
    int width = 0;
    for (const char* text : {"Folder kopii baz danych:", "Ścieżka baz danych:", "Serwer:"})
        width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(text)));
    // One average character width is added after the widest label as a gap.
    return width + metrics.averageCharWidth();
}

QToolButton* MakeBrowseButton(QWidget* parent, const QLineEdit& edit) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("..."));
    // The button is never smaller than 21 pixels, even when the edit's size hint is shorter.
    const int side = std::max(21, edit.sizeHint().height());
    button->setFixedSize(side, side);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel* MakeFieldLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setMinimumWidth(LabelColumnWidth(*parent));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QGridLayout* MakePanelGrid(QWidget* panel) {
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(kPanelMargin, kPanelTop, kPanelMargin, kPanelTop);
    grid->setHorizontalSpacing(kPanelGap);
    grid->setVerticalSpacing(6);
    return grid;
}

}  // namespace marlo
