#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace kivo {

// Dims the window behind a chromed dialog; follows its size.
class DimOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit DimOverlay(QWidget *window);
    ~DimOverlay() override;

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

    // While the dim fades in, the window behind stays a still picture of
    // itself as it was last shown: under a translucent layer the whole
    // window would be repainted on every step of the fade. False when the
    // window's picture cannot be read; the dim is then painted over the live
    // window.
    bool freezeBehind();
    // The window comes back to life a band of rows at a time, from the
    // bottom (see bandrepaint.h); frozen until the last band is live.
    void thaw();
    bool isFrozen() const { return !m_still.isNull(); }

    // Takes the dim away a band at a time, then deletes itself: removed at
    // once, it would have the whole window repainted in one go.
    void dismiss();
    bool isDismissing() const { return m_dismissing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void nextBand();
    void dropStill();

    double m_opacity = 0.0;
    // The picture, a sibling just below this layer: opaque, so the window's
    // widgets under it are left unpainted; shrinks as the window thaws.
    QPointer<QWidget> m_still;
    bool m_thawing = false;
    bool m_dismissing = false;
    QTimer *m_bands;
};

} // namespace kivo
