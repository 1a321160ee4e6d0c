#pragma once

#include <QFrame>

class QLabel;

namespace kivo {

class VMeter;

// The tile of one RC channel: "CH<n>", a vertical meter and the value in microseconds.
class ChannelCell : public QFrame
{
public:
    explicit ChannelCell(int channel, QWidget *parent = nullptr);
    ~ChannelCell() override;

    // A negative value means no value.
    void setValue(int microseconds);

    QLabel *channelLabel() const { return m_channel; }
    QLabel *valueLabel() const { return m_value; }
    VMeter *meter() const { return m_meter; }

private:
    QLabel *m_channel;
    VMeter *m_meter;
    QLabel *m_value;
};

} // namespace kivo
