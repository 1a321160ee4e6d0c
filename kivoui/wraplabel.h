#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

namespace kivo {

// A word-wrapped label that remembers its height for the widths it was last
// asked about. One layout pass asks a label the same widths many times
// (heightForWidth, the minimum for a width, a tab stack asking every page),
// and each answer lays the whole text out and shapes it again.
class WrapLabel : public QLabel
{
public:
    explicit WrapLabel(const QString &text = QString(), QWidget *parent = nullptr);
    explicit WrapLabel(QWidget *parent);

    int heightForWidth(int width) const override;

private:
    // Everything QLabel's answer depends on, besides the width.
    struct Inputs
    {
        QString text;
        QFont font;
        QMargins contents;
        QSize minimum;
        int maximumWidth = 0;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        int alignment = 0;
        int format = 0;
        bool wrap = false;
        bool rightToLeft = false;
        bool buddy = false; // a mnemonic's "&" then takes no room
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs() const;

    static constexpr int kRemembered = 4;
    mutable Inputs m_for;
    mutable int m_widths[kRemembered] = {-1, -1, -1, -1};
    mutable int m_heights[kRemembered] = {};
    mutable int m_next = 0;
};

} // namespace kivo
