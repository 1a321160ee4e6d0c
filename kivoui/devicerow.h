#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace kivo {

class Monogram;
class Pill;

// The row through which the user picks and connects a device. The owner fills
// the combo box and drives the state; the row only emits requests.
class DeviceRow : public QFrame
{
    Q_OBJECT
public:
    enum State { NotConnected = 0, Connecting = 1, Connected = 2 };

    static constexpr int kWideWidth = 640;
    static constexpr int kMinComboWidth = 180;

    DeviceRow(const QString &monogramText, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QComboBox *comboBox() const { return m_combo; }
    void setState(State state, const QString &text = QString());
    void setSelectionLocked(bool locked);
    void setReadyCheck(std::function<bool()> check);
    // The owner answers a click on Connect without a choice itself: the row
    // then emits connectRequested() instead of showing its toast.
    void setOwnerAnswersNoChoice(bool answers) { m_ownerAnswersNoChoice = answers; }
    void refreshButton();
    // Rows listed together keep one combo width, the widest placeholder's,
    // so their columns line up.
    static void shareComboWidth(const QList<DeviceRow *> &rows);

    State state() const { return m_state; }
    bool isWide() const { return m_wide; }
    bool isReady() const;
    QSize minimumSizeHint() const override;
    Monogram *monogram() const { return m_monogram; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    Pill *statusPill() const { return m_pill; }
    QPushButton *connectButton() const { return m_button; }

signals:
    void connectRequested();
    void disconnectRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildLayout();
    void onButtonClicked();
    // Gives the combo box the width its placeholder (entry 0) needs.
    void fitPlaceholder();
    int comboWidthNeeded() const;
    // The asked width, or what the row's width leaves the combo.
    void applyComboMinimum();

    Monogram *m_monogram = nullptr;
    QLabel *m_title;
    QLabel *m_subtitle;
    QComboBox *m_combo;
    Pill *m_pill;
    QPushButton *m_button;
    QGridLayout *m_grid;
    State m_state = NotConnected;
    bool m_wide = true;
    bool m_locked = false;
    bool m_ownerAnswersNoChoice = false;
    int m_placeholderWidth = 0;
    int m_askedComboWidth = kMinComboWidth;
    QList<QPointer<DeviceRow>> m_comboGroup;
    std::function<bool()> m_readyCheck;
};

} // namespace kivo
