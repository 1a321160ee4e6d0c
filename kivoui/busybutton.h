#pragma once

#include <QPushButton>

namespace kivo {

class Spinner;

// A push button that shows a spinner and a busy text for a while.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy, const QString &busyText = QString());
    void setBusyFor(const QString &busyText, int ms);
    bool isBusy() const { return m_busy; }
    Spinner *spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_savedText;
    bool m_busy = false;
    Spinner *m_spinner;
};

} // namespace kivo
