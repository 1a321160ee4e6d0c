/*
 * Keeps a value text in step with a slider. The slider is the one store of the value, and both
 * user moves and setValue reach the text through its valueChanged signal.
 */
#include "kivoui/sliderrow.h"

#include "kivoui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace kivo {

SliderRow::SliderRow(const QString &label, int minimum, int maximum, int value, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_valueLabel(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    m_label->setFont(uiFont(14, 500));
    m_label->setMinimumWidth(110);
    // The range comes first because a slider clamps its value: 150 set under the default maximum
    // of 99 would stay 99.
    m_slider->setRange(minimum, maximum);
    m_slider->setValue(value);
    m_slider->setCursor(Qt::PointingHandCursor);
    m_valueLabel->setFont(monoFont(13, 400));
    m_valueLabel->setFixedWidth(72);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    layout->addWidget(m_label);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_valueLabel);

    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        refreshValueLabel();
        emit valueChanged(v);
    });
    // The initial setValue ran before the connection, so the first text is written here.
    refreshValueLabel();
}

SliderRow::~SliderRow() = default;

int SliderRow::value() const
{
    return m_slider->value();
}

// Out-of-range values are clamped, and an unchanged value emits nothing.
void SliderRow::setValue(int v)
{
    m_slider->setValue(v);
}

void SliderRow::setFormatter(std::function<QString(int)> formatter)
{
    m_formatter = std::move(formatter);
    refreshValueLabel();
}

void SliderRow::setLabelWidth(int px)
{
    m_label->setFixedWidth(px);
}

void SliderRow::refreshValueLabel()
{
    const int v = m_slider->value();
    m_valueLabel->setText(m_formatter ? m_formatter(v) : QString::number(v));
}

} // namespace kivo
