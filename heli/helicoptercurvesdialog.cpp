/*
 * Builds two curve editors and a motor channel list, and keeps them in step with a private record.
 * Edits flow from the widgets through lambdas straight into m_config, while setHelicopterConfig
 * carries a record the other way with signals blocked, so loading never writes back. Cancel does
 * not undo the edits in m_config, so a caller should take the record only after the dialog was
 * accepted.
 */
#include "heli/helicoptercurvesdialog.h"

#include "heli/armchannelcheck.h"
#include "heli/curvepreviewwidget.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"
#include "setup/dialogfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

const QString MutedStyle = QStringLiteral("color:%1;font-size:9pt;").arg(QStringLiteral("#5B6675"));

} // namespace

HelicopterCurvesDialog::HelicopterCurvesDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Curves"));
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    layout->addWidget(buildCurveGroup(
        tr("Pitch Curve (Collective)"),
        tr("Shapes how the collective stick maps to CH3. Stick low → high gives the blade-pitch profile. When enabled "
           "it replaces the Collective Range."),
        m_pitch));
    QGroupBox *throttle = buildCurveGroup(
        tr("Throttle Curve (Motor)"),
        tr("Drives the motor channel from the same collective stick (non-governed style). When enabled it overrides "
           "any button mapping on that channel."),
        m_throttle);
    auto *motorRow = new QHBoxLayout;
    motorRow->addWidget(new QLabel(tr("Motor channel"), throttle));
    m_motor = new QComboBox(throttle);
    // The item data holds the zero-based channel, one less than the label: CH6 stores 5 and CH16
    // stores 15. The record takes this data, not the row number.
    for (int n = 6; n <= 16; ++n)
        m_motor->addItem(tr("CH%1").arg(n), n - 1);
    motorRow->addWidget(m_motor, 1);
    // The cast relies on buildCurveGroup giving its group a QVBoxLayout as the outer layout;
    // changing that layout type there breaks this line.
    static_cast<QVBoxLayout *>(throttle->layout())->addLayout(motorRow);
    layout->addWidget(throttle);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection still reaches the override below and its channel
    // check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connectCurve(m_pitch, &HelicopterConfig::Fly::pitchCurve, false);
    connectCurve(m_throttle, &HelicopterConfig::Fly::throttleCurve, true);
    // Connected only after the list is filled. The first addItem moves the current index from -1
    // to 0, and an earlier connection would have overwritten the record's motor channel with 5.
    connect(m_motor, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_config.fly.motorChannel = m_motor->itemData(index).toInt(); });

    // Brings the widgets in line with the default record, including which of them are enabled, in
    // case the dialog is shown before a caller supplies one.
    setHelicopterConfig(m_config);
    kivo::applyDialogChrome(this, QString());
    // The chrome fixes the minimum size; keep the groups from being squeezed
    // into each other when the window opens lower than they need.
    fitMinimumHeightToContent(this, minimumHeight());
}

// Fills out with pointers to widgets that the group owns through Qt parenting, so out must not
// delete them. The caller still has to place the returned group in a layout.
QGroupBox *HelicopterCurvesDialog::buildCurveGroup(const QString &title, const QString &hint, CurveGroup &out)
{
    auto *group = new QGroupBox(title, this);
    auto *v = new QVBoxLayout(group);
    v->setSpacing(8);
    out.enable = new QCheckBox(tr("Enable"), group);
    v->addWidget(out.enable);
    auto *row = new QHBoxLayout;
    out.preview = new CurvePreviewWidget(group);
    row->addWidget(out.preview, 1);
    auto *grid = new QGridLayout;
    grid->setSpacing(4);
    // One caption per curve point; the loop indexes this array up to PointCount, so both must stay
    // at five, as must the argument list in showPoints.
    const char *captions[] = {"0%", "25%", "50%", "75%", "100%"};
    for (int i = 0; i < HeliCurve::PointCount; ++i) {
        auto *caption = new QLabel(QString::fromLatin1(captions[i]), group);
        caption->setStyleSheet(MutedStyle);
        grid->addWidget(caption, i, 0);
        auto *spin = new QSpinBox(group);
        spin->setRange(0, 100);
        spin->setSuffix(QStringLiteral("%"));
        grid->addWidget(spin, i, 1);
        out.spins[size_t(i)] = spin;
    }
    row->addLayout(grid);
    v->addLayout(row);
    auto *hintLabel = new kivo::WrapLabel(hint, group);
    hintLabel->setStyleSheet(MutedStyle);
    v->addWidget(hintLabel);
    return group;
}

// The lambdas keep a reference to group, so it must live as long as the dialog, as m_pitch and
// m_throttle do. The curve is passed as a pointer to member and looked up in m_config on each
// signal, so the connections stay valid when a new record is loaded.
void HelicopterCurvesDialog::connectCurve(CurveGroup &group, HeliCurve HelicopterConfig::Fly::*curve, bool withMotor)
{
    connect(group.enable, &QCheckBox::toggled, this, [this, &group, curve, withMotor](bool on) {
        (m_config.fly.*curve).enabled = on;
        for (QSpinBox *s : group.spins)
            s->setEnabled(on);
        if (withMotor)
            m_motor->setEnabled(on);
    });
    for (int i = 0; i < HeliCurve::PointCount; ++i) {
        // Writes just the point whose box changed, as a fraction: 75 in the box becomes 0.75. The
        // other points keep their stored values, even ones their boxes cannot show.
        connect(group.spins[size_t(i)], &QSpinBox::valueChanged, this, [this, &group, curve, i](int v) {
            (m_config.fly.*curve).points[size_t(i)] = float(v) / 100.0f;
            showPoints(group.preview, m_config.fly.*curve);
        });
    }
}

void HelicopterCurvesDialog::showPoints(CurvePreviewWidget *preview, const HeliCurve &c)
{
    preview->setPoints(c.points[0], c.points[1], c.points[2], c.points[3], c.points[4]);
}

void HelicopterCurvesDialog::loadCurve(CurveGroup &group, const HeliCurve &curve)
{
    {
        // With the signal blocked the toggled handler does not run, which is why the boxes are
        // enabled by hand further down.
        const QSignalBlocker b(group.enable);
        group.enable->setChecked(curve.enabled);
    }
    for (int i = 0; i < HeliCurve::PointCount; ++i) {
        QSpinBox *s = group.spins[size_t(i)];
        // Without the block, a value clamped by the box would be written back over the stored one.
        // A stored 1.2 gives 120, the box shows 100, and the record still holds 1.2.
        const QSignalBlocker b(s);
        // NaN and infinity show as 0. Limiting the rest to -1..2 before scaling keeps the rounded
        // number within -100..200, so a huge stored value cannot overflow the int.
        const float p = curve.points[size_t(i)];
        // The box clamps to 0..100; the record keeps what it holds.
        s->setValue(std::isfinite(p) ? int(std::lround(std::clamp(double(p), -1.0, 2.0) * 100.0)) : 0);
        s->setEnabled(curve.enabled);
    }
    showPoints(group.preview, curve);
}

void HelicopterCurvesDialog::setHelicopterConfig(const HelicopterConfig &config)
{
    m_config = config;
    loadCurve(m_pitch, m_config.fly.pitchCurve);
    loadCurve(m_throttle, m_config.fly.throttleCurve);
    const QSignalBlocker b(m_motor);
    // A channel outside the list gives -1 and the first row is shown; the signal is blocked, so
    // the record keeps its own number.
    const int i = m_motor->findData(m_config.fly.motorChannel);
    m_motor->setCurrentIndex(i >= 0 ? i : 0);
    m_motor->setEnabled(m_config.fly.throttleCurve.enabled);
}

void HelicopterCurvesDialog::accept()
{
    // A negative result means no clash. Declining the question returns before QDialog::accept, so
    // the dialog stays open with its edits intact.
    const int clash = armChannelClash(m_config, true);
    if (clash >= 0 && !confirmArmChannelClash(this, windowTitle(), clash))
        return;
    QDialog::accept();
}

} // namespace velarc
