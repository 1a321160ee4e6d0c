#pragma once

#include <QLabel>

namespace velarc {

// A one-line label that ends in "…" when its text is wider than the room it
// gets, with the whole text as its tooltip; a narrow card keeps its shape
// whatever a station or driver is called.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShown();

    QString m_full;
};

} // namespace velarc
