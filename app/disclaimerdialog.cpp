/*
 * Asks for consent to the terms of use and remembers a yes in the application's settings.
 * ensureAccepted first consults isAccepted, and only if that says no does it build the dialog and
 * block in exec until a button or a close ends it. Agreeing goes through onAgree, which stores the
 * flag under SettingsKey before it accepts; declining stores nothing, so the next call asks again.
 * That stored flag is the only state carried from one call to the next.
 */
#include "app/disclaimerdialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

namespace velarc {

namespace {

QLabel *addLabel(QVBoxLayout *layout, const QString &text, const char *name, QWidget *parent)
{
    auto *label = new kivo::WrapLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Keeps a character such as < in a translated text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    return label;
}

} // namespace

DisclaimerDialog::DisclaimerDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("ORN Velarc — Terms of Use"));
    setMinimumSize(520, 520);
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(12);
    outer->setContentsMargins(20, 20, 20, 20);

    auto *title = new QLabel(tr("ORN Velarc"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    addLabel(outer,
             tr("ORN Velarc is designed to bridge sim racing hardware to RC vehicles via wireless communication. "
                "By using this application, you acknowledge and agree to the following:"),
             "bodyLabel", this);

    auto *scroll = new QScrollArea(this);
    // The content follows the width of the viewport. With the horizontal bar off nothing can be
    // reached by scrolling sideways, so the texts have to fit that width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("scrollContent"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(6);
    // Room on the right for the vertical scroll bar.
    column->setContentsMargins(0, 0, 8, 0);

    addLabel(column, tr("Hardware Interaction"), "sectionLabel", content);
    addLabel(column,
             tr("This app uses Bluetooth for initial device setup and Wi-Fi to manage your ORN Transmitter. "
                "The transmitter and the receiver communicate over the ELRS protocol, which has its own security "
                "measures, and every device carries its own protections. The manufacturer is not responsible for "
                "damage to hardware, RC vehicles or other property resulting from the use of this application. "
                "Make sure your devices are configured properly before operating them."),
             "bodyLabel", content);
    addLabel(column, tr("Safety"), "sectionLabel", content);
    addLabel(column,
             tr("RC vehicles can be dangerous if not operated responsibly. Always operate in a safe environment, "
                "keep a safe distance from people and obstacles, and never drive without line of sight. You alone "
                "are responsible for operating your vehicle safely."),
             "bodyLabel", content);
    addLabel(column,
             tr("IMPORTANT: Before every drive, always verify that your throttle and brake inputs are working "
                "correctly in the application or mobile app. Sim racing peripherals can send unexpected input "
                "values because of software faults or calibration issues, which could make the vehicle accelerate "
                "unexpectedly. Never drive without confirming that the controls respond as expected."),
             "warningLabel", content);
    addLabel(column, tr("Permissions"), "sectionLabel", content);
    addLabel(column,
             tr("This app requires Bluetooth permissions for initial device setup and Wi-Fi permissions to manage "
                "your ORN Transmitter. These permissions are used for device connectivity only; no personal data is "
                "collected or sent to outside servers."),
             "bodyLabel", content);
    addLabel(column, tr("Limitation of Liability"), "sectionLabel", content);
    addLabel(column,
             tr("This software is provided \"as is\", without warranty of any kind. The manufacturer is not liable "
                "for any claims, damages or losses arising from the use of this application or of connected "
                "hardware."),
             "bodyLabel", content);
    // Takes up spare height, so that in a tall dialog the sections stay together at the top
    // instead of spreading apart.
    column->addStretch();
    scroll->setWidget(content);
    // Stretch factor 1 sends extra height to the scrolling text rather than to the title or the
    // buttons.
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *decline = new QPushButton(tr("Decline"), this);
    decline->setObjectName(QStringLiteral("declineBtn"));
    auto *agree = new QPushButton(tr("I Agree"), this);
    agree->setObjectName(QStringLiteral("acceptBtn"));
    agree->setProperty("primary", true);
    agree->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(decline);
    buttons->addWidget(agree);
    outer->addLayout(buttons);

    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    connect(agree, &QPushButton::clicked, this, &DisclaimerDialog::onAgree);

    kivo::applyDialogChrome(this, QString());
}

// Stores the flag before accept() ends the modal loop, so a caller that gets true from
// ensureAccepted finds the value already set. sync() writes it out now rather than at some later
// moment, which matters if the program ends abruptly soon afterwards.
void DisclaimerDialog::onAgree()
{
    // A default QSettings finds its place by the organization and application names, so main sets
    // both first; changing either name would bring the question up again.
    QSettings settings;
    settings.setValue(SettingsKey, true);
    settings.sync();
    accept();
}

bool DisclaimerDialog::isAccepted()
{
    // A missing key gives an invalid QVariant, which matches neither branch below and so counts as
    // not accepted.
    const QVariant v = QSettings().value(SettingsKey);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Settings kept as text, such as an INI file, give a saved bool back as a string. The
    // comparison is exact: "true" and "1" pass, "TRUE" and "yes" do not.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        return s == QLatin1String("true") || s == QLatin1String("1");
    }
    return false;
}

bool DisclaimerDialog::ensureAccepted(QWidget *parent)
{
    if (isAccepted())
        return true;
    // Closing the dialog or pressing Escape ends exec() with Rejected, the same result as
    // declining.
    DisclaimerDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace velarc
