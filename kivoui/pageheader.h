#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kivo {

// The header above the content: an optional back button over the large
// page title, and a row on the right for status pills.
class PageHeader : public QWidget
{
    Q_OBJECT
public:
    explicit PageHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // Empty hides the back button.
    void setBackText(const QString &text);
    QHBoxLayout *trailingLayout() const { return m_trailing; }

    QPushButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }

signals:
    void backClicked();

private:
    QPushButton *m_back;
    QLabel *m_title;
    QHBoxLayout *m_trailing;
};

} // namespace kivo
