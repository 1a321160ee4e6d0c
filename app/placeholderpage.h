#pragma once

#include <QWidget>

namespace velarc {

class MotionSystemController;

// A page of the stack whose real content is not in this version yet: one
// line of text under the page header.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    static inline const char *const Text = QT_TRANSLATE_NOOP("velarc::PlaceholderPage", "Not available in this version yet.");

    explicit PlaceholderPage(QWidget *parent = nullptr);

    QString text() const;
};

// Stands in for the motion platform page: keeps the chosen degrees of
// freedom (5 until set) and hands them on to the motion controller.
class MotionPlaceholderPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit MotionPlaceholderPage(MotionSystemController *controller, QWidget *parent = nullptr);

    int platformDof() const { return m_dof; }
    void setPlatformDof(int dof);

private:
    MotionSystemController *m_controller;
    int m_dof = 5;
};

} // namespace velarc
