/*
 * Declares a level bar that keeps the requested level apart from the drawn one, so that an
 * animation can run between the two while value() already gives the target.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kivo {

// A vertical bar for 0..1 with a track, an optional marker line and an
// optional animated fill.
class VMeter : public QWidget
{
public:
    static constexpr int kAnimationMs = 300;

    VMeter(QWidget *parent, int width);

    void setValue(double v);
    void setColor(const QColor &colour);
    void setTrackColor(const QColor &colour);
    void setRadius(int radius);
    void setInset(int inset);
    void setMarker(double level, const QColor &colour);
    void setAnimated(bool animated);

    double value() const { return m_value; }
    double shownValue() const { return m_shown; }
    int radius() const { return m_radius; }
    QColor color() const { return m_colour; }
    QColor trackColor() const { return m_track; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    QColor m_track;
    QColor m_markerColour;
    double m_value = 0.0;
    // The level being painted; it trails m_value during an animation.
    double m_shown = 0.0;
    // Below 0 no marker is drawn.
    double m_marker = -1.0;
    int m_radius;
    int m_inset = 0;
    bool m_animated = false;
    // Created by the first animated change and owned by this widget as its child.
    QVariantAnimation *m_animation = nullptr;
};

} // namespace kivo
