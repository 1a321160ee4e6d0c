#pragma once

// Three labelled bars for the ESC's full reverse, neutral and full forward on
// the 0..2047 CRSF scale. Shows values only; takes no input.

#include "core/rcchannels.h"

#include <QWidget>

namespace velarc {

class CrsfRangePreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int CrsfMax = RcChannels::MaxValue;
    static constexpr int RowHeight = 22;
    static constexpr int LabelWidth = 60;
    static constexpr int TrackLeft = 62;
    // Room left of the track (label) and right of it (number).
    static constexpr int TrackInset = 114;

    explicit CrsfRangePreview(QWidget *parent = nullptr);

    void setValues(int reverse, int neutral, int forward);
    int reverse() const { return m_reverse; }
    int neutral() const { return m_neutral; }
    int forward() const { return m_forward; }

    // The bar length at a width, and the pixels a value fills of it.
    static int barLength(int width) { return width - TrackInset; }
    static int fillLength(int value, int length);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_reverse = RcChannels::EscFullReverse;
    int m_neutral = RcChannels::EscNeutral;
    int m_forward = RcChannels::EscFullForward;
};

} // namespace velarc
