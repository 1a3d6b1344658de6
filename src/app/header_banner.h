#pragma once

#include <QWidget>

namespace marlo {

// The header picture across the top of the program's windows: a band in the program's colours with
// its title, drawn at any size and scaling.
class THeaderBanner : public QWidget {
    Q_OBJECT

public:
    explicit THeaderBanner(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

}  // namespace marlo
