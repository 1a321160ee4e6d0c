/*
 * Offers an integer slider with a value text whose wording the caller can replace.
 */
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace kivo {

// A label, a horizontal slider and its value as text.
class SliderRow : public QWidget
{
    Q_OBJECT
public:
    SliderRow(const QString &label, int minimum, int maximum, int value, QWidget *parent = nullptr);
    ~SliderRow() override;

    int value() const;
    void setValue(int v);
    // Takes effect at once on the text shown; an empty function brings back the plain number.
    void setFormatter(std::function<QString(int)> formatter);
    void setLabelWidth(int px);

    QLabel *label() const { return m_label; }
    QSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_valueLabel; }

signals:
    // Emitted after the value text has been updated.
    void valueChanged(int v);

private:
    void refreshValueLabel();

    QLabel *m_label;
    QSlider *m_slider;
    QLabel *m_valueLabel;
    std::function<QString(int)> m_formatter;
};

} // namespace kivo
