#pragma once

#include <QAbstractButton>

namespace kivo {

// The sidebar's collapse button: three bars on a small raised square.
class Hamburger : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hovered = false;
};

} // namespace kivo
