#pragma once

#include <QString>

class QPainter;
class QWidget;

// Painting shared by the motion preview's widgets: the rounded surface and
// the caption with a title on the left and a value on the right.
namespace velarc::previewpaint {

// "+" only above 0 and at least 0.05 in size, so a tiny positive value
// never reads "+0.0".
QString signedValue(double value, int decimals, const QString &unit);

void background(QPainter &p, const QWidget *w);
void caption(QPainter &p, const QWidget *w, const QString &title, const QString &value);

} // namespace velarc::previewpaint
