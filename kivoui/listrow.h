#pragma once

#include <QAbstractButton>

namespace kivo {

// A clickable list row: title (the button text), optional subtitle, optional
// trailing text and a chevron.
class ListRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ListRow(const QString &title, QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    void setTrailingText(const QString &text);

    QString subtitle() const { return m_subtitle; }
    QString trailingText() const { return m_trailing; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_subtitle;
    QString m_trailing;
    bool m_hovered = false;
};

} // namespace kivo
