#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

namespace velarc {

// Controls whose dialog is not in this version yet, by object name. Each is
// disabled with the placeholder text as its tooltip, and kept so when a
// later refresh enables it or changes its tooltip. When a dialog arrives,
// its entry leaves the table.
class UnbuiltControls : public QObject
{
    Q_OBJECT
public:
    static constexpr double DimmedOpacity = 0.5;

    static QStringList objectNames();
    static QString tooltip();

    // Applies the table to root's descendants; the guard is root's child.
    static UnbuiltControls *apply(QWidget *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit UnbuiltControls(QWidget *root);
    static void hold(QWidget *widget);
};

} // namespace velarc
