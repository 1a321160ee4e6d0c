/*
 * Builds the whole dialog in its constructor from one address and one port, both read once at that
 * point. The address feeds the visible label and the copy button, while the QR code carries the
 * full WebSocket URL made from the same address. After the widgets are laid out, the chrome is
 * applied, then the size constraint is set and the dialog is fitted to its content.
 */
#include "server/ui/webstatusdialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"
#include "motion/ui/clipboard.h"
#include "motion/ui/qrpixmap.h"
#include "server/preferredlanaddress.h"
#include "server/websocketserver.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

namespace {

// Light-theme colours; the kit remaps them in the dark theme.
const char *const kText = "#0F1720";
const char *const kSecondary = "#5B6675";

} // namespace

QString WebStatusDialog::urlFor(const QString &address, quint16 port)
{
    return QStringLiteral("ws://%1:%2").arg(address).arg(port);
}

// The URL is built from m_address, which works because m_address is declared before m_url and so
// is initialised first. A null server gives port 0 in the URL instead of a crash.
WebStatusDialog::WebStatusDialog(WebSocketServer *server, QWidget *parent)
    : QDialog(parent)
    , m_server(server)
    , m_address(preferredLanAddress())
    , m_url(urlFor(m_address, server ? server->serverPort() : 0))
{
    setWindowTitle(tr("Connect from Mobile Device"));
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    // The dialog chrome shows the title.
    auto *title = new QLabel(tr("Connect from Mobile Device"), this);
    title->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: %1;").arg(kText));
    title->setAlignment(Qt::AlignCenter);
    // A hidden widget takes no room in the layout, so the QR code moves to the top.
    title->hide();
    layout->addWidget(title);

    m_qrLabel = makeQrLabel(m_url, QrSizePx, this);
    layout->addWidget(m_qrLabel, 0, Qt::AlignCenter);

    m_addressLabel = new QLabel(m_address, this);
    m_addressLabel->setObjectName(QStringLiteral("address"));
    m_addressLabel->setTextFormat(Qt::PlainText);
    m_addressLabel->setStyleSheet(
        QStringLiteral("font-size: 16pt; font-family: 'Geist Mono'; color: %1; padding: 8px;").arg(kText));
    m_addressLabel->setAlignment(Qt::AlignCenter);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_addressLabel, 0, Qt::AlignHCenter);

    auto *copy = new QPushButton(tr("Copy IP"), this);
    copy->setCursor(Qt::PointingHandCursor);
    // Copies the bare address without scheme or port, the same text as the label above.
    connect(copy, &QPushButton::clicked, this, [this] { copyTextToClipboard(m_address); });
    layout->addWidget(copy, 0, Qt::AlignHCenter);

    auto *hairline = new QFrame(this);
    hairline->setFrameShape(QFrame::NoFrame);
    hairline->setProperty("hairline", true);
    hairline->setFixedHeight(1);
    layout->addWidget(hairline);

    auto *help = new kivo::WrapLabel(tr("To connect from your mobile device:\n\n"
                                        "1. Download \"Tessaro Velarc\" from the\n"
                                        "   App Store or Google Play\n\n"
                                        "2. Open the app and tap \"Connect with Custom IP\"\n\n"
                                        "3. Enter the IP address shown above,\n"
                                        "   or scan the QR code"),
                                     this);
    help->setObjectName(QStringLiteral("instructions"));
    help->setStyleSheet(QStringLiteral("font-size: 10pt; color: %1; line-height: 1.5;").arg(kSecondary));
    // Wide enough for the longest line, so only the text's own breaks show.
    help->ensurePolished();
    // Measured on the translated text, so each language gets its own width. The metrics are right
    // only after the style sheet's 10pt font has been applied, hence the polish before this loop.
    int longest = 0;
    for (const QString &line : help->text().split(QLatin1Char('\n')))
        longest = std::max(longest, help->fontMetrics().horizontalAdvance(line));
    // The 4 extra pixels are slack, so a line that fits exactly is not wrapped.
    help->setMinimumWidth(longest + 4);
    layout->addWidget(help);

    layout->addStretch();

    auto *close = new QPushButton(tr("Close"), this);
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumWidth(120);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);

    kivo::applyDialogChrome(this, QString());
    // A set minimum width stops the layout from guarding the height; the
    // code and the instructions must never be cut.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);
    // Comes last, so that the size accounts for the chrome, the instruction width and the
    // constraint.
    adjustSize();
}

} // namespace velarc
