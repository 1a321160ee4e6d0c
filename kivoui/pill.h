/*
 * Declares a pill sized to its content, whose variant is fixed at construction and decides which
 * strings are shown: m_text for a Tag, m_label and m_value for Status. The pulse needs both the
 * flag and a visible widget, which is why the show and hide events are overridden.
 */
#pragma once

#include "kivoui/theme.h"

#include <QWidget>

class QVariantAnimation;

namespace kivo {

// A rounded tag (one text in tone colours) or status pill (label and value).
class Pill : public QWidget
{
    Q_OBJECT
public:
    enum Variant { Tag = 0, Status = 1 };

    static constexpr int kDefaultPulsePeriodMs = 900;

    Pill(QWidget *parent, Variant variant);

    void setText(const QString &text);
    void setLabelValue(const QString &label, const QString &value);
    void setTone(Tone tone);
    void setDotVisible(bool visible);
    // For a Tag, 24 or less also selects tighter insets and a smaller font.
    void setHeight(int px);
    // While this is off, clicked() is not emitted and hovering does not alter the painted colours.
    void setClickable(bool clickable);
    void setPulsing(bool pulsing);
    void setPulsePeriod(int ms);

    Variant variant() const { return m_variant; }
    Tone tone() const { return m_tone; }
    QString text() const { return m_text; }
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    bool isPulsing() const { return m_pulsing; }
    int pulsePeriod() const { return m_pulsePeriod; }
    int pillHeight() const { return m_height; }
    double dotOpacity() const { return m_dotOpacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateAnimation();
    QFont tagFont() const;
    // The dot's centre and radius, and the pixels it paints.
    QPointF dotCentre() const;
    double dotRadius() const;
    QRect dotRect() const;

    Variant m_variant;
    Tone m_tone = Tone::Neutral;
    QString m_text;
    QString m_label;
    QString m_value;
    bool m_pulsing = false;
    bool m_dotVisible = true;
    bool m_clickable = false;
    bool m_hovered = false;
    int m_height;
    int m_pulsePeriod = kDefaultPulsePeriodMs;
    // Stays at 1.0 unless the pulse runs, and scales the dot's alpha alone.
    double m_dotOpacity = 1.0;
    // Null until the pill first pulses while visible, then kept for later pulses.
    QVariantAnimation *m_animation = nullptr;
};

} // namespace kivo
