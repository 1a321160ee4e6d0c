/*
 * Declares a fixed-size painted badge whose variant picks its colours, with setters to override
 * text colour and corner radius.
 */
#pragma once

#include <QColor>
#include <QWidget>

namespace kivo {

// A square badge showing a short text such as initials.
class Monogram : public QWidget
{
public:
    enum Variant { Danger = 0, Info = 1, Neutral = 2, Outline = 3 };

    Monogram(const QString &text, Variant variant, int size, QWidget *parent = nullptr);

    void setColor(const QColor &colour);
    void setRadius(int radius);

    QString text() const { return m_text; }
    int radius() const { return m_radius; }
    QColor color() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Variant m_variant;
    int m_size;
    int m_radius;
    // Invalid until setColor is given a valid colour, and the variant's text colour applies
    // meanwhile.
    QColor m_colour;
};

} // namespace kivo
