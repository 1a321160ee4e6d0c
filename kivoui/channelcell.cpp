/*
 * Shows one channel's value as a number and as a bar spanning 1000 to 2000, and mutes the text
 * while there is no value. setValue() drives both labels and the meter, and the constructor calls
 * it with -1 so that a new cell starts without a value.
 */
#include "kivoui/channelcell.h"

#include "kivoui/theme.h"
#include "kivoui/vmeter.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace kivo {

namespace {

void setTextColour(QLabel *label, const QColor &colour)
{
    // QLabel draws plain text in the WindowText role; the rest of the palette is kept.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

} // namespace

ChannelCell::ChannelCell(int channel, QWidget *parent)
    : QFrame(parent)
    , m_channel(new QLabel(QStringLiteral("CH%1").arg(channel), this))
    , m_meter(new VMeter(this, 10))
    , m_value(new QLabel(QStringLiteral("\u2014"), this))
{
    setProperty("tile", true);
    setFixedHeight(132);
    setMinimumWidth(60);

    m_meter->setTrackColor(theme::border);
    m_meter->setColor(theme::accent);
    m_channel->setFont(uiFont(11.5, 600));
    m_channel->setAlignment(Qt::AlignCenter);
    m_value->setFont(monoFont(11, 400));
    m_value->setAlignment(Qt::AlignCenter);
    // Fixed, so a value that changes at the stream's rate repaints the label
    // without laying out the page around the cell.
    const QFontMetrics fm(m_value->font());
    // Measured after setFont(), as the metrics come from the label's own font: four digits and 4
    // to spare.
    m_value->setFixedSize(fm.horizontalAdvance(QStringLiteral("0000")) + 4, fm.height());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 12, 6, 10);
    layout->setSpacing(8);
    layout->addWidget(m_channel, 0, Qt::AlignHCenter);
    layout->addWidget(m_meter, 1, Qt::AlignHCenter);
    layout->addWidget(m_value, 0, Qt::AlignHCenter);

    setValue(-1);
}

ChannelCell::~ChannelCell() = default;

void ChannelCell::setValue(int us)
{
    // Zero counts as a value and is shown as 0.
    const bool valid = us >= 0;
    setTextColour(m_channel, valid ? theme::ink : theme::inkMuted);
    setTextColour(m_value, valid ? theme::inkSecondary : theme::inkMuted);
    m_value->setText(valid ? QString::number(us) : QStringLiteral("\u2014"));
    // 1500 gives 0.5 and 2000 gives 1.0. Nothing is clamped here: 900 passes -0.1 on to the meter
    // and 2100 passes 1.1.
    m_meter->setValue(valid ? (us - 1000) / 1000.0 : 0.0);
}

} // namespace kivo
