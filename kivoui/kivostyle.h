#pragma once

#include <QProxyStyle>

namespace kivo {

// The program's widget style: Fusion, less the desktop's stock icons on
// dialog buttons (OK, Cancel, message boxes), which no other button of the
// kit carries.
class KivoStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Takes ownership of base; Fusion when null.
    explicit KivoStyle(QStyle *base = nullptr);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace kivo
