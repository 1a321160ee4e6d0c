/*
 * Holds one flag that is loaded when instance() first runs, and saved and signalled only when
 * setReduced changes it.
 */
#pragma once

#include <QObject>

namespace kivo {

// The process-wide reduce-motion setting ("ui/reduceMotion").
class Motion : public QObject
{
    Q_OBJECT
public:
    static Motion *instance();

    bool isReduced() const { return m_reduced; }
    void setReduced(bool reduced);

signals:
    void reducedChanged(bool reduced);

private:
    Motion();

    bool m_reduced = false;
};

} // namespace kivo
