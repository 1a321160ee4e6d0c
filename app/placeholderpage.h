#pragma once

#include <QWidget>

namespace velarc {

// A page of the stack whose real content is not in this version yet: one
// line of text under the page header.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    static inline const char *const Text = QT_TRANSLATE_NOOP("velarc::PlaceholderPage", "Not available in this version yet.");

    explicit PlaceholderPage(QWidget *parent = nullptr);

    QString text() const;
};

} // namespace velarc
