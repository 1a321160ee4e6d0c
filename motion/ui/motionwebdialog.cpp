#include "motion/ui/motionwebdialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"
#include "motion/ui/clipboard.h"
#include "motion/ui/qrpixmap.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

namespace {

// Fixed light-theme colours: the dialog looks the same in both themes.
const char *const kText = "#0F1720";
const char *const kSecondary = "#5B6675";

} // namespace

MotionWebDialog::MotionWebDialog(const QString &url, QWidget *parent)
    : QDialog(parent)
    , m_url(url)
{
    setWindowTitle(tr("Motion System Web Panel"));
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto *title = new QLabel(tr("Open the Web Panel on your phone"), this);
    title->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: %1;").arg(kText));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_qrLabel = makeQrLabel(m_url, QrSizePx, this);
    layout->addWidget(m_qrLabel, 0, Qt::AlignHCenter);

    auto *urlLabel = new QLabel(m_url, this);
    urlLabel->setObjectName(QStringLiteral("url"));
    urlLabel->setStyleSheet(
        QStringLiteral("font-size: 13pt; font-family: 'Geist Mono'; color: %1; padding: 8px;").arg(kText));
    urlLabel->setAlignment(Qt::AlignCenter);
    urlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(urlLabel, 0, Qt::AlignHCenter);

    auto *copy = new QPushButton(tr("Copy URL"), this);
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, &MotionWebDialog::copyUrl);
    layout->addWidget(copy, 0, Qt::AlignHCenter);

    auto *help = new kivo::WrapLabel(tr("1. Make sure the phone is on the same WiFi network as this PC\n\n"
                                        "2. Scan the QR code with the phone camera — the panel opens in the\n"
                                        "   browser (no app needed) — or type the URL by hand\n\n"
                                        "3. DOF tests, actuator bars and settings work live from the phone"),
                                     this);
    help->setStyleSheet(QStringLiteral("font-size: 10pt; color: %1;").arg(kSecondary));
    // Wide enough for the longest line, so only the text's own breaks show.
    help->ensurePolished();
    int longest = 0;
    for (const QString &line : help->text().split(QLatin1Char('\n')))
        longest = std::max(longest, help->fontMetrics().horizontalAdvance(line));
    help->setMinimumWidth(longest + 4);
    layout->addWidget(help);

    // Its label is near-white rather than "white": the kit recolours both in
    // the dark theme, so the light button keeps dark text there.
    auto *close = new QPushButton(tr("Close"), this);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #F7F9FB; border: none; "
                                        "border-radius: 6px; padding: 10px 24px; font-size: 10pt; "
                                        "font-weight: bold; }QPushButton:hover { background: #C81F24; }")
                             .arg(kText));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);

    kivo::applyDialogChrome(this, QString());
    // A set minimum width stops the layout from guarding the height; the
    // code and the instructions must never be cut.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);
    adjustSize();
}

void MotionWebDialog::copyUrl()
{
    copyTextToClipboard(m_url);
}

} // namespace velarc
