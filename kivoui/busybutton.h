#pragma once

#include <QPushButton>

namespace kivo {

class Spinner;

// A push button that shows a spinner and a busy text for a while. While busy
// the label and the spinner are centred together, the spinner leading.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    // Between the spinner and the label.
    static constexpr int kSpinnerGap = 8;

    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy, const QString &busyText = QString());
    void setBusyFor(const QString &busyText, int ms);
    bool isBusy() const { return m_busy; }
    Spinner *spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int spinnerRoom() const;
    void endBusy();
    void placeSpinner();

    QString m_savedText;
    bool m_busy = false;
    Spinner *m_spinner;
};

} // namespace kivo
