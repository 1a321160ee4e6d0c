#pragma once

#include "kivoui/dimoverlay.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QLabel;
class QPainter;
class QRegion;
class QSize;
class QRectF;
class QVariantAnimation;
class QWidget;

namespace kivo {



// Turns a laid-out, titled QDialog into the kit's frameless card dialog.
// A second call on the same dialog does nothing.
void applyDialogChrome(QWidget *dialog, const QString &subtitle = QString());

// The shared close-X icon.
QIcon dialogCloseIcon();

// Paints the card, drags the window by its header, dims the window behind
// and fades the dialog in. One per chromed dialog, its child.
class DialogChrome : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 180;
    static constexpr int kSlidePx = 12;
    // Room around the card for its shadow; the dialog's layout margins.
    static constexpr int kMarginLeft = 28;
    static constexpr int kMarginTop = 18;
    static constexpr int kMarginRight = 28;
    static constexpr int kMarginBottom = 44;
    // What the chrome adds to the dialog's size: margins plus the header.
    static constexpr int kExtraWidth = 56;
    static constexpr int kExtraHeight = 124;

    DialogChrome(QWidget *dialog, QWidget *header, QLabel *title, QLabel *subtitle);

    DimOverlay *overlay() const { return m_overlay.data(); }

    // Blurs the card's shadow tiles ahead, once the theme is applied: the
    // first dialog's first paint would otherwise take some 10 ms for it.
    static void prepareShadows();

    // Paints the card's picture for the dialog's size now, ahead of its
    // first paint: the shadows of a new size take milliseconds.
    void prepareCard();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintCard(const QRegion &region);
    static void drawCard(QPainter &p, const QRectF &card);
    static QImage cardPicture(const QSize &size, qreal ratio);
    void onShow();
    void onFadeStep(double v);

    QWidget *m_dialog;
    QWidget *m_header;
    QLabel *m_title;
    QLabel *m_subtitle;
    QPointer<DimOverlay> m_overlay;
    QVariantAnimation *m_fade;
    QPoint m_shownPos;
    QImage m_card;
};

} // namespace kivo
