// The "Platform settings" card of the Motion System page.

#include "motion/ui/motionsystemwidget.h"

#include "kivoui/components.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

namespace {

// The row starts at its minimum, so the values shown before loadForm runs are not real settings.
// The unit is captured by value because the formatter outlives this call.
kivo::SliderRow *settingRow(const QString &label, int minimum, int maximum, const QString &unit, QWidget *parent)
{
    auto *row = new kivo::SliderRow(label, minimum, maximum, minimum, parent);
    row->setFormatter([unit](int v) { return QStringLiteral("%1 %2").arg(v).arg(unit); });
    return row;
}

} // namespace

// Builds the widgets and wires them, but puts no settings into them: loadForm fills the sliders
// and rebuildSlotMapRows fills m_slotRowsColumn. The six sliders are wired only after all of them
// exist, because refreshDirtyState reads the whole form through formSettings.
QWidget *MotionSystemWidget::buildSettingsCard()
{
    auto *card = new kivo::Card(this, 1);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->bodyLayout()->setSpacing(18);

    auto *trailing = new QWidget(card);
    auto *actions = new QHBoxLayout(trailing);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_dirtyLabel = kivo::makeLabel(QString(), "muted", trailing);
    m_dirtyLabel->setObjectName(QStringLiteral("dirtyLabel"));
    actions->addWidget(m_dirtyLabel);
    m_revertButton = new QPushButton(tr("Revert"), trailing);
    m_revertButton->setObjectName(QStringLiteral("revertButton"));
    m_revertButton->setCursor(Qt::PointingHandCursor);
    actions->addWidget(m_revertButton);
    m_saveButton = new QPushButton(tr("Save"), trailing);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setProperty("primary", true);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    actions->addWidget(m_saveButton);
    card->bodyLayout()->addLayout(
        kivo::sectionHeader(tr("Platform settings"), tr("Stored by the app and applied to the controller on connect"),
                            trailing));
    connect(m_saveButton, &QPushButton::clicked, this, &MotionSystemWidget::onSaveSettings);
    connect(m_revertButton, &QPushButton::clicked, this, &MotionSystemWidget::onRevert);

    auto *gridHost = new QWidget(card);
    auto *grid = new kivo::ResponsiveGrid(380, 16, gridHost);
    m_stroke = settingRow(tr("Actuator stroke"), 50, 300, QStringLiteral("mm"), gridHost);
    m_stroke->setObjectName(QStringLiteral("strokeRow"));
    m_stroke->setToolTip(tr("Full stroke of the fitted actuators (e.g. 150 or 200 mm). Sent to the controller on "
                            "connect; travel and park are limited to it."));
    m_stroke->slider()->setSingleStep(10);
    m_stroke->slider()->setPageStep(50);
    m_intensity = settingRow(tr("Intensity"), 10, 100, QStringLiteral("%"), gridHost);
    m_intensity->setObjectName(QStringLiteral("intensityRow"));
    m_travel = settingRow(tr("Max travel"), 20, 140, QStringLiteral("mm"), gridHost);
    m_travel->setObjectName(QStringLiteral("travelRow"));
    m_speed = settingRow(tr("Max speed"), 10, 100, QStringLiteral("%"), gridHost);
    m_speed->setObjectName(QStringLiteral("speedRow"));
    m_accel = settingRow(tr("Smoothness"), 10, 100, QStringLiteral("%"), gridHost);
    m_accel->setObjectName(QStringLiteral("accelRow"));
    m_park = settingRow(tr("Park position"), 5, 145, QStringLiteral("mm"), gridHost);
    m_park->setObjectName(QStringLiteral("parkRow"));
    for (kivo::SliderRow *row : {m_stroke, m_intensity, m_travel, m_speed, m_accel, m_park}) {
        grid->addWidget(row);
        connect(row, &kivo::SliderRow::valueChanged, this, &MotionSystemWidget::refreshDirtyState);
    }
    // Runs after refreshDirtyState for the same stroke change, since Qt calls slots in connection
    // order. If the new limits move travel or park, their own valueChanged signals bring the dirty
    // state up to date again.
    connect(m_stroke, &kivo::SliderRow::valueChanged, this, &MotionSystemWidget::onStrokeChanged);
    // The park marker on the actuator bars is drawn from this slider, so it moves while the user
    // drags, before anything is saved.
    connect(m_park, &kivo::SliderRow::valueChanged, this, &MotionSystemWidget::refreshActuatorBars);
    card->bodyLayout()->addWidget(gridHost);

    auto *sleep = new QVBoxLayout;
    sleep->setContentsMargins(0, 0, 0, 0);
    sleep->setSpacing(8);
    auto *sleepHead = new QHBoxLayout;
    sleepHead->setSpacing(12);
    auto *sleepTexts = new QVBoxLayout;
    sleepTexts->setSpacing(2);
    sleepTexts->addWidget(kivo::makeLabel(tr("Sleep when idle"), "h2", card));
    auto *sleepHint = kivo::makeWrapLabel(
        tr("After the time below with no motion, the rig lands on its bottom stop and the servos switch off, so the "
           "motors go quiet. Any motion from the game or a test wakes it right away. Needs the drives' enable (SON) "
           "wired to the controller."),
        "muted", card);
    sleepTexts->addWidget(sleepHint);
    sleepHead->addLayout(sleepTexts, 1);
    m_sleepSwitch = new kivo::Toggle(card);
    m_sleepSwitch->setObjectName(QStringLiteral("sleepSwitch"));
    m_sleepSwitch->setCursor(Qt::PointingHandCursor);
    sleepHead->addWidget(m_sleepSwitch, 0, Qt::AlignTop);
    sleep->addLayout(sleepHead);
    m_sleepAfter = new kivo::SliderRow(tr("Sleep after"), 1, SleepSliderMax, 10, card);
    m_sleepAfter->setObjectName(QStringLiteral("sleepAfterRow"));
    m_sleepAfter->setFormatter([](int v) { return QStringLiteral("%1 s").arg(v); });
    // Matches the switch, which has not been turned on yet. From here on the toggle handler and
    // loadForm keep the two in step.
    m_sleepAfter->setEnabled(false);
    sleep->addWidget(m_sleepAfter);
    m_sleepStatus = kivo::makeWrapLabel(QString(), "muted", card);
    m_sleepStatus->setObjectName(QStringLiteral("sleepStatus"));
    m_sleepStatus->hide();
    sleep->addWidget(m_sleepStatus);
    card->bodyLayout()->addLayout(sleep);
    connect(m_sleepSwitch, &kivo::Toggle::toggled, this, [this](bool on) {
        m_sleepAfter->setEnabled(on);
        refreshDirtyState();
        refreshSleepStatus();
    });
    connect(m_sleepAfter, &kivo::SliderRow::valueChanged, this, [this] {
        refreshDirtyState();
        refreshSleepStatus();
    });

    auto *positions = new QVBoxLayout;
    positions->setContentsMargins(0, 0, 0, 0);
    positions->setSpacing(8);
    positions->addWidget(kivo::makeLabel(tr("Actuator positions"), "h2", card));
    auto *positionsHint = kivo::makeWrapLabel(
        tr("Where each actuator sits on the rig. Buzz shakes one actuator briefly so "
           "you can see which is which. Choosing a position another actuator has "
           "swaps the two."),
        "muted", card);
    positions->addWidget(positionsHint);
    m_slotRowsColumn = new QVBoxLayout;
    m_slotRowsColumn->setSpacing(8);
    positions->addLayout(m_slotRowsColumn);
    m_slotStatus = kivo::makeWrapLabel(QString(), "muted", card);
    m_slotStatus->setObjectName(QStringLiteral("slotStatus"));
    positions->addWidget(m_slotStatus);
    card->bodyLayout()->addLayout(positions);
    // The slider grid reserves its one-column height as its minimum; what it
    // does not use at two columns goes below the content, not between the
    // header's lines.
    card->bodyLayout()->addStretch(1);
    return card;
}

// Keeps travel and park inside the new stroke: travel ends 10 mm below it and park 5 mm below it.
// A park value at the middle of the old stroke moves to the middle of the new one, while any other
// value is only limited. Going from 150 to 200 mm turns a park of 75 into 100, but leaves a park
// of 60 alone.
void MotionSystemWidget::onStrokeChanged(int b)
{
    // Read before the ranges change, because a shorter stroke can clamp the slider. From 200 to
    // 100 mm a park of 100 would be cut to 95 and no longer be recognised as the middle.
    const int p = m_park->value();
    m_travel->slider()->setRange(20, b - 10);
    m_park->slider()->setRange(5, b - 5);
    if (p == m_lastStrokeMm / 2)
        m_park->setValue(b / 2);
    // Must come last, as the comparison above needs the previous stroke.
    m_lastStrokeMm = b;
}

// Gathers the form as it stands, saved or not. It reads the sliders and both sleep controls
// without null checks, so the settings card must be built first. The sleep delay is taken even
// when sleep is off, so switching it off does not lose the number.
MotionSystemSettings MotionSystemWidget::formSettings() const
{
    MotionSystemSettings s;
    s.strokeMm = m_stroke->value();
    s.intensity = m_intensity->value();
    s.travelMm = m_travel->value();
    s.speedPct = m_speed->value();
    s.accelPct = m_accel->value();
    s.parkMm = m_park->value();
    s.actuatorSlots = m_formSlots;
    s.sleepEnabled = m_sleepSwitch->isChecked();
    s.sleepSeconds = m_sleepAfter->value();
    return s;
}

// Replaces the whole form with s. The order matters: the stroke and the ranges that depend on it
// come first, then the values, because a slider cuts a value to its current range. With the range
// left from a 150 mm stroke, a travel of 180 mm would end at 140; at 200 mm the limit is 190 and
// it fits.
void MotionSystemWidget::loadForm(const MotionSystemSettings &s)
{
    // An echo with a stroke the sliders cannot show (0 from a bad board)
    // still leaves every range non-empty.
    const int stroke = std::clamp(s.strokeMm, 50, 300);
    m_stroke->setValue(stroke);
    // Set here as well as in onStrokeChanged, because setting the stroke to the value it already
    // has sends no valueChanged and the slot would not run.
    m_travel->slider()->setRange(20, stroke - 10);
    m_park->slider()->setRange(5, stroke - 5);
    m_lastStrokeMm = stroke;
    for (AxisRow &row : m_axisRows) {
        // Narrowing the range can change the slider's value, and the handler on valueChanged sends
        // that to moveActuator. Without the block, loading settings could move the rig.
        const QSignalBlocker block(row.slider);
        row.slider->slider()->setRange(5, stroke - 5);
    }
    m_intensity->setValue(s.intensity);
    m_travel->setValue(s.travelMm);
    m_speed->setValue(s.speedPct);
    m_accel->setValue(s.accelPct);
    // Comes after the stroke, so it replaces whatever onStrokeChanged did to park while the stroke
    // was being loaded.
    m_park->setValue(s.parkMm);
    m_formSlots = s.actuatorSlots;
    refreshSlotMap();
    {
        // Both handlers refresh the dirty state and the sleep text. Blocking them avoids running
        // these on a half-loaded pair; the two calls after this block do it once. The toggle
        // handler is silenced too, so the delay row has to be enabled by hand here.
        const QSignalBlocker blockSwitch(m_sleepSwitch);
        const QSignalBlocker blockSlider(m_sleepAfter);
        m_sleepSwitch->setChecked(s.sleepEnabled);
        // A stored delay beyond the slider's usual range widens it, so the
        // form shows it and a Save keeps it.
        m_sleepAfter->slider()->setMaximum(std::max(SleepSliderMax, s.sleepSeconds));
        m_sleepAfter->setValue(s.sleepSeconds);
        m_sleepAfter->setEnabled(s.sleepEnabled);
    }
    refreshSleepStatus();
    refreshDirtyState();
}

// Compares the form with the controller's settings field by field and enables Save and Revert
// together. A new setting has to be added to this comparison as well as to formSettings and
// loadForm, or editing it alone will not enable Save.
void MotionSystemWidget::refreshDirtyState()
{
    // Guards against calls made before the settings card has its buttons and sleep switch, which
    // the code below uses.
    if (!m_saveButton || !m_sleepSwitch)
        return;
    const MotionSystemSettings f = formSettings();
    const MotionSystemSettings s = m_controller->settings();
    const bool dirty = f.intensity != s.intensity || f.travelMm != s.travelMm || f.speedPct != s.speedPct ||
                       f.accelPct != s.accelPct || f.parkMm != s.parkMm || f.strokeMm != s.strokeMm ||
                       f.actuatorSlots != s.actuatorSlots || f.sleepEnabled != s.sleepEnabled ||
                       (f.sleepEnabled && f.sleepSeconds != s.sleepSeconds);
    m_saveButton->setEnabled(dirty);
    m_revertButton->setEnabled(dirty);
    if (dirty) {
        m_dirtyLabel->setText(m_controller->isConnected() ? tr("Unsaved changes") : tr("Unsaved — applies on connect"));
        m_dirtyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::warningText)));
    } else {
        m_dirtyLabel->setText(tr("All changes saved"));
        m_dirtyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::inkMuted)));
    }
}

// Hands the form to the controller first, so that the refreshes below compare against what it now
// holds. Saving works without a connection too; only the messages differ.
void MotionSystemWidget::onSaveSettings()
{
    m_controller->applySettings(formSettings());
    refreshSlotMap();
    refreshSleepStatus();
    const bool connected = m_controller->isConnected();
    logMessage(connected ? tr("Settings saved & applied") : tr("Settings saved — will apply on connect"));
    kivo::showToast(this, connected ? tr("Saved to controller") : tr("Saved — applies on connect"));
    refreshDirtyState();
}

// Goes back to the controller's current settings, not to the values from when the page was opened.
void MotionSystemWidget::onRevert()
{
    loadForm(m_controller->settings());
    kivo::showToast(this, tr("Changes reverted"));
}

// Gives actuator c the position b and hands c's old position to whichever actuator had b. No
// position is lost or doubled as long as the map started without duplicates. From {0,1,2,3,4,5}, c
// = 0 and b = 2 give {2,1,0,3,4,5}. The change stays in the form until Save.
void MotionSystemWidget::onSlotActivated(int c, int b)
{
    const int old = m_formSlots[size_t(c)];
    // Goes through all six entries, not only the rows on screen, so an entry without a row takes
    // part in the swap too.
    for (int j = 0; j < int(m_formSlots.size()); ++j) {
        if (j != c && m_formSlots[size_t(j)] == b)
            m_formSlots[size_t(j)] = old;
    }
    m_formSlots[size_t(c)] = b;
    refreshSlotMap();
    refreshDirtyState();
}

// Shakes a single actuator through the haptic test and shares the run clock with the tests, so the
// run button counts these two seconds down as well.
void MotionSystemWidget::onBuzz(int i)
{
    // The amplitude is in tenths of a millimetre: 20 is 2.0 mm, at 8 Hz for 2 s. The Buzz tooltip
    // repeats these numbers, so change both together. The clock starts only if the controller
    // accepted the request.
    if (m_controller->startHapticTest(i, 20, 8, 2)) {
        startRunClock(2);
        logMessage(tr("Buzzing actuator %1").arg(i + 1));
    }
    refreshRunState();
}

// Makes one row for each of the m actuators, with the same m positions to choose from in every
// combo. m must not exceed 6, since refreshSlotMap uses the row index to read m_formSlots.
void MotionSystemWidget::rebuildSlotMapRows(int m)
{
    // deleteLater lets a signal handler of an old row finish before the row goes. The list is
    // cleared at once, so no refresh touches the rows waiting to be deleted.
    for (const SlotMapRow &row : m_slotMapRows)
        row.row->deleteLater();
    m_slotMapRows.clear();
    for (int i = 0; i < m; ++i) {
        SlotMapRow r;
        r.row = new QWidget(this);
        r.row->setObjectName(QStringLiteral("slotRow%1").arg(i));
        auto *h = new QHBoxLayout(r.row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto *name = new QLabel(tr("Actuator %1").arg(i + 1), r.row);
        name->setFont(kivo::uiFont(14, 500));
        name->setMinimumWidth(110);
        h->addWidget(name);
        r.combo = new QComboBox(r.row);
        r.combo->setCursor(Qt::PointingHandCursor);
        r.combo->setFixedHeight(36);
        r.combo->setMinimumWidth(240);
        for (int j = 0; j < m; ++j)
            r.combo->addItem(QStringLiteral("%1  ·  sim ch %2")
                                 .arg(MotionSystemController::actuatorName(j, m_platformDof))
                                 .arg(j + 1),
                             j);
        // activated fires only when the user picks an item, so setting the index from code never
        // causes a swap. The position is read from the item data rather than from the index.
        connect(r.combo, &QComboBox::activated, this,
                [this, i, combo = r.combo](int index) { onSlotActivated(i, combo->itemData(index).toInt()); });
        h->addWidget(r.combo);
        r.buzz = new QPushButton(tr("Buzz"), r.row);
        r.buzz->setFixedHeight(36);
        r.buzz->setToolTip(tr("Shake actuator %1 for 2 s (2 mm at 8 Hz) to find it on the rig").arg(i + 1));
        connect(r.buzz, &QPushButton::clicked, this, [this, i] { onBuzz(i); });
        h->addWidget(r.buzz);
        h->addStretch();
        m_slotRowsColumn->addWidget(r.row);
        m_slotMapRows.append(r);
    }
    // New combos start at their first entry, so this call is what makes them show the form's map.
    refreshSlotMap();
}

// Short label for the bars: position 0 is "CH1" on a two-actuator platform and "FL" on the others.
// A position outside 0 to 5 gives an empty string there instead of reading past the table.
QString MotionSystemWidget::shortName(int position) const
{
    if (m_platformDof == 2)
        return QStringLiteral("CH%1").arg(position + 1);
    static const char *const names[6] = {"FL", "FR", "RL", "RR", "YAW", "SRG"};
    return position >= 0 && position < 6 ? QString::fromLatin1(names[position]) : QString();
}

// Draws two different maps. The combos follow the form, with unsaved choices included, while the
// bar names follow the controller's settings, because the live positions belong to the map in use.
void MotionSystemWidget::refreshSlotMap()
{
    for (int i = 0; i < m_slotMapRows.size(); ++i) {
        QComboBox *combo = m_slotMapRows[i].combo;
        const QSignalBlocker block(combo);
        // findData returns -1 for a position that is not among the items, such as position 4 when
        // only two are listed. The combo then shows no selection and the stored entry stays as it
        // is.
        combo->setCurrentIndex(combo->findData(m_formSlots[size_t(i)]));
    }
    // A buzz is a test of its own, so it needs a connected controller in the "ready" state with
    // nothing running.
    const bool canBuzz = m_controller->isConnected() && !m_controller->isTestRunning() &&
                         m_controller->controllerState() == QLatin1String("ready");
    for (const SlotMapRow &row : m_slotMapRows) {
        row.buzz->setEnabled(canBuzz);
        row.buzz->setCursor(canBuzz ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    }
    const MotionSystemSettings applied = m_controller->settings();
    // Bounded by 6 as well as by the number of bars, since actuatorSlots is read with this index.
    for (int i = 0; i < m_actuatorBars.size() && i < 6; ++i) {
        const int q = applied.actuatorSlots[size_t(i)];
        const QString name = MotionSystemController::actuatorName(q, m_platformDof);
        m_actuatorBars[i].meter->setToolTip(name);
        m_actuatorBars[i].name->setToolTip(name);
        m_actuatorBars[i].name->setText(QStringLiteral("A%1 <span style='color:%2; font-weight:500;'>%3</span>")
                                            .arg(i + 1)
                                            .arg(kivo::colorName(kivo::theme::inkMuted), shortName(q)));
    }
    // The first matching case wins: an unsaved map matters more than the connection, and the
    // confirmation means something only while connected.
    QString status;
    if (m_formSlots != applied.actuatorSlots)
        status = tr("Save to apply the new positions");
    else if (!m_controller->isConnected())
        status = tr("Sent to the controller on connect");
    else if (m_controller->mapConfirmed())
        status = tr("Controller is using these positions — sim and tests follow them");
    else
        status = tr("Controller has not confirmed the positions — it may need the firmware update");
    if (m_slotStatus)
        m_slotStatus->setText(status);
}

// Turns the controller's one-character sleep flag into a sentence. An empty text hides the label,
// so it leaves no gap in the card.
void MotionSystemWidget::refreshSleepStatus()
{
    if (!m_sleepStatus)
        return;
    const MotionSystemSettings s = m_controller->settings();
    const bool on = m_sleepSwitch->isChecked();
    QString text;
    if (on != s.sleepEnabled || m_sleepAfter->value() != s.sleepSeconds) {
        text = tr("Save to apply");
    } else if (m_controller->isConnected()) {
        switch (m_controller->sleepFlag().unicode()) {
        // The same flag reads differently depending on the switch: with sleep on, the controller
        // has yet to take it up; with sleep off, this is the normal state.
        case '-':
            text = on ? tr("Waiting for the controller…") : tr("Off — servos stay on");
            break;
        case 'a':
            text = tr("Awake — sleeps after %1 s without motion").arg(s.sleepSeconds);
            break;
        case 'd':
            text = tr("Landing on the bottom stop…");
            break;
        case 'z':
            text = tr("Asleep — servos off. Motion wakes it.");
            break;
        // Any other flag counts as no sleep report. It is worth telling the user only when sleep
        // is switched on; otherwise the text stays empty and the label is hidden.
        default:
            if (on)
                text = tr("Controller does not report sleep — it may need the firmware update");
        }
    } else if (on) {
        text = tr("Sent to the controller on connect");
    }
    m_sleepStatus->setText(text);
    m_sleepStatus->setVisible(!text.isEmpty());
}

} // namespace velarc
