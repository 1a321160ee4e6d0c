#pragma once

#include <QWidget>

namespace kivo {

// The plate behind the sidebar's active item; 14 px of room on every side
// for its shadow.
class Highlight : public QWidget
{
public:
    static constexpr int kMargin = 14;

    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kivo
