#pragma once

#include <QObject>

namespace kivo {

// Dark theme only: re-colours the light hex colours of widgets' own
// stylesheets whenever one is set, and when a widget is first polished.
class StyleRemapper : public QObject
{
    Q_OBJECT
public:
    explicit StyleRemapper(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_busy = false;
};

} // namespace kivo
