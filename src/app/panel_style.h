#pragma once

class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace marlo {

// Shared measures of the configuration panels, so that the backup-folder panel and the server panels
// line their labels and edits up in one column at any font size or scaling.
inline constexpr int kPanelMargin = 16;  // left and right edge of the controls
inline constexpr int kPanelTop = 8;      // above the first control and below the last
inline constexpr int kPanelGap = 8;      // between a label and its control
inline constexpr int kCardBorder = 2;    // inset of a configuration panel's border

// Width of the label column: the widest of the panels' field labels in the widget's font.
int LabelColumnWidth(const QWidget& widget);
// The "..." button beside a folder edit: square, as tall as the edit.
QToolButton* MakeBrowseButton(QWidget* parent, const QLineEdit& edit);
// A field label of the label column.
QLabel* MakeFieldLabel(const char* text, QWidget* parent);
// The grid of a panel: panel margins and gaps.
QGridLayout* MakePanelGrid(QWidget* panel);

}  // namespace marlo
