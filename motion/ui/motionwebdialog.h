#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace velarc {

// "Motion System Web Panel": how to open the phone panel, its URL as a QR
// code and as text, and a button that copies the URL. Shows the URL it was
// built with; it does not watch the panel and edits no record.
class MotionWebDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int QrSizePx = 180;

    explicit MotionWebDialog(const QString &url, QWidget *parent = nullptr);

    QString url() const { return m_url; }

private slots:
    void copyUrl();

private:
    const QString m_url;
    QLabel *m_qrLabel = nullptr;
};

} // namespace velarc
