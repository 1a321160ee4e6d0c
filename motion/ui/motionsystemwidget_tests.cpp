// The "Motion test" and "Actuators" cards of the Motion System page.

#include "motion/ui/motionsystemwidget.h"

#include "kivoui/components.h"
#include "motion/ui/motionrunbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// Values for the amplitude and frequency sliders, in the sliders' own units, so they must stay
// within 1 to 50 and 5 to 80.
struct HapticPreset
{
    const char *name;
    int amplitude; // tenths of a millimetre
    int frequency; // Hz
};
// QT_TRANSLATE_NOOP only marks the names for translation; buildTestCard translates them with tr(),
// which looks them up in the context named here. Kerb, for example, is 20 tenths, so 2.0 mm at 12
// Hz.
constexpr HapticPreset kPresets[] = {
    {QT_TRANSLATE_NOOP("velarc::MotionSystemWidget", "Road texture"), 4, 30},
    {QT_TRANSLATE_NOOP("velarc::MotionSystemWidget", "Kerb"), 20, 12},
    {QT_TRANSLATE_NOOP("velarc::MotionSystemWidget", "Engine"), 3, 45},
    {QT_TRANSLATE_NOOP("velarc::MotionSystemWidget", "Impact"), 40, 8},
};

// Makes a panel without margins and returns its layout through layoutOut, so a whole panel can be
// shown or hidden as one widget.
QWidget *column(QWidget *parent, int spacing, QVBoxLayout **layoutOut)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    *layoutOut = v;
    return w;
}

QLabel *mutedText(const QString &text, QWidget *parent)
{
    QLabel *l = kivo::makeWrapLabel(text, "muted", parent);
    return l;
}

} // namespace

// Makes a button with a status dot painted over its left edge. The dot is a child placed by hand,
// not by a layout, so the leading spaces in the label are what keep the text clear of it.
QPushButton *MotionSystemWidget::makeDotButton(const QString &label, kivo::Dot **dot)
{
    auto *button = new QPushButton(QStringLiteral("    ") + label, this);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    *dot = new kivo::Dot(button, 7);
    (*dot)->move(16, 16);
    (*dot)->setColor(Qt::transparent);
    return button;
}

// Builds one panel for each group of test controls, all in the same card; onTestModeChanged
// decides which of them show. The variable v is reused and always points to the layout of the
// panel made last, so a panel's widgets have to be added before the next column() call.
QWidget *MotionSystemWidget::buildTestCard()
{
    auto *card = new kivo::Card(this, 1);
    card->setObjectName(QStringLiteral("testCard"));
    card->bodyLayout()->setSpacing(16);
    card->bodyLayout()->addLayout(
        kivo::sectionHeader(tr("Motion test"), tr("Run one motion pattern to check the platform")));

    // Starts without chips, because they depend on the number of degrees of freedom;
    // rebuildTestModes fills them in.
    m_modeChips = new kivo::Segmented({}, card);
    m_modeChips->setObjectName(QStringLiteral("modeChips"));
    connect(m_modeChips, &kivo::Segmented::currentIndexChanged, this, &MotionSystemWidget::onTestModeChanged);
    card->bodyLayout()->addWidget(m_modeChips);

    QVBoxLayout *v = nullptr;
    m_patternPanel = column(card, 12, &v);
    m_travelPct = new kivo::SliderRow(tr("Travel"), 5, 100, 30, m_patternPanel);
    m_travelPct->setObjectName(QStringLiteral("travelPct"));
    m_travelPct->setFormatter([](int x) { return QStringLiteral("%1 %").arg(x); });
    // Works in hundredths of a hertz, since the slider holds whole numbers: 10 to 300 means 0.10
    // to 3.00 Hz, and the default 50 shows as 0.50 Hz. The raw number goes to the controller.
    m_frequency = new kivo::SliderRow(tr("Speed"), 10, 300, 50, m_patternPanel);
    m_frequency->setObjectName(QStringLiteral("patternSpeed"));
    m_frequency->setToolTip(tr("Oscillation frequency of the test pattern"));
    m_frequency->setFormatter([](int x) { return QStringLiteral("%1 Hz").arg(QString::number(x / 100.0, 'f', 2)); });
    m_duration = new kivo::SliderRow(tr("Duration"), 1, 30, 5, m_patternPanel);
    m_duration->setObjectName(QStringLiteral("patternDuration"));
    m_duration->setFormatter([](int x) { return QStringLiteral("%1 s").arg(x); });
    v->addWidget(m_travelPct);
    v->addWidget(m_frequency);
    v->addWidget(m_duration);
    card->bodyLayout()->addWidget(m_patternPanel);

    m_fullPanel = column(card, 10, &v);
    v->addWidget(mutedText(tr("Overall mechanical test: cycles every actuator through gentle full sweeps, punchy "
                              "short-throws, all-together passes and the platform's mixed motions (traction loss on "
                              "2DOF, pitch/roll on 3/5DOF) for the selected time. Release aborts."),
                           m_fullPanel));
    // In minutes, unlike the other duration sliders, which are in seconds.
    m_totalTime = new kivo::SliderRow(tr("Total time"), 1, 30, 5, m_fullPanel);
    m_totalTime->setObjectName(QStringLiteral("totalTime"));
    m_totalTime->setFormatter([](int x) { return QStringLiteral("%1 min").arg(x); });
    v->addWidget(m_totalTime);
    card->bodyLayout()->addWidget(m_fullPanel);

    m_hapticsPanel = column(card, 12, &v);
    v->addWidget(mutedText(tr("How in-game haptics will feel: a small, fast vibration of all actuators around park. "
                              "Pick a preset or set your own."),
                           m_hapticsPanel));
    auto *presets = new QHBoxLayout;
    presets->setSpacing(8);
    for (const HapticPreset &preset : kPresets) {
        auto *b = new QPushButton(tr(preset.name), m_hapticsPanel);
        // Uses the untranslated name, so the object name is the same in every language.
        b->setObjectName(QStringLiteral("preset_") + QString::fromLatin1(preset.name));
        b->setCursor(Qt::PointingHandCursor);
        // The sliders used here are created further down. That works because the lambda reads the
        // members at click time. preset is copied, and its name points to a string literal, so
        // nothing dangles. The duration is left as the user set it.
        connect(b, &QPushButton::clicked, this, [this, preset] {
            m_amplitude->setValue(preset.amplitude);
            m_hapticFrequency->setValue(preset.frequency);
        });
        presets->addWidget(b, 1);
    }
    v->addLayout(presets);
    // In tenths of a millimetre: 1 to 50 means 0.1 to 5.0 mm, and the default 5 shows as 0.5 mm.
    m_amplitude = new kivo::SliderRow(tr("Amplitude"), 1, 50, 5, m_hapticsPanel);
    m_amplitude->setObjectName(QStringLiteral("hapticAmplitude"));
    m_amplitude->setFormatter([](int x) { return QStringLiteral("%1 mm").arg(QString::number(x / 10.0, 'f', 1)); });
    m_hapticFrequency = new kivo::SliderRow(tr("Frequency"), 5, 80, 30, m_hapticsPanel);
    m_hapticFrequency->setObjectName(QStringLiteral("hapticFrequency"));
    m_hapticFrequency->setFormatter([](int x) { return QStringLiteral("%1 Hz").arg(x); });
    m_hapticDuration = new kivo::SliderRow(tr("Duration"), 1, 30, 3, m_hapticsPanel);
    m_hapticDuration->setObjectName(QStringLiteral("hapticDuration"));
    m_hapticDuration->setFormatter([](int x) { return QStringLiteral("%1 s").arg(x); });
    v->addWidget(m_amplitude);
    v->addWidget(m_hapticFrequency);
    v->addWidget(m_hapticDuration);
    card->bodyLayout()->addWidget(m_hapticsPanel);

    m_manualPanel = column(card, 10, &v);
    v->addWidget(mutedText(tr("Direct actuator control — position in mm. Speed and smoothness follow the platform "
                              "settings."),
                           m_manualPanel));
    auto *targetRow = new QHBoxLayout;
    targetRow->setSpacing(12);
    auto *targetLabel = new QLabel(tr("Test target"), m_manualPanel);
    targetLabel->setFont(kivo::uiFont(14, 500));
    targetLabel->setMinimumWidth(110);
    targetRow->addWidget(targetLabel);
    m_targetChips = new kivo::Segmented({tr("All")}, m_manualPanel);
    m_targetChips->setObjectName(QStringLiteral("targetChips"));
    m_targetChips->setMaximumHeight(44);
    // Chip 0 is All, so the chip index is shifted by one: chip 0 gives -1 for all actuators, chip
    // 3 gives actuator index 2.
    connect(m_targetChips, &kivo::Segmented::currentIndexChanged, this, [this](int k) { m_testTarget = k - 1; });
    targetRow->addWidget(m_targetChips, 1);
    v->addLayout(targetRow);
    m_axisRowsColumn = new QVBoxLayout;
    m_axisRowsColumn->setSpacing(10);
    v->addLayout(m_axisRowsColumn);
    card->bodyLayout()->addWidget(m_manualPanel);

    m_runButton = new MotionRunButton(tr("Run test"), card);
    m_runButton->setObjectName(QStringLiteral("runButton"));
    m_runButton->setProperty("primary", true);
    m_runButton->setCursor(Qt::PointingHandCursor);
    m_runButton->setMinimumHeight(48);
    m_runButton->setStyleSheet(QStringLiteral(
        "QPushButton { min-height: 46px; border-radius: 12px; font-size: 11pt; font-weight: 600; }"));
    connect(m_runButton, &QPushButton::clicked, this, &MotionSystemWidget::onTestClicked);
    card->bodyLayout()->addWidget(m_runButton);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_homeButton = makeDotButton(tr("Auto home"), &m_homeDot);
    m_homeButton->setObjectName(QStringLiteral("homeButton"));
    m_homeButton->setToolTip(tr("Re-run the homing sequence (PH). The way out of FAIL after fixing the cause; safe any "
                                "time the rig is idle."));
    // Goes straight to the controller without a run clock, so homing shows no countdown on the run
    // button.
    connect(m_homeButton, &QPushButton::clicked, m_controller, &MotionSystemController::home);
    m_calibrationButton = makeDotButton(tr("Calibration"), &m_calibrationDot);
    m_calibrationButton->setObjectName(QStringLiteral("calibrationButton"));
    m_calibrationButton->setToolTip(tr("Toggle the controller's calibration mode"));
    connect(m_calibrationButton, &QPushButton::clicked, m_controller, &MotionSystemController::toggleCalibration);
    m_releaseButton = new QPushButton(tr("Release"), card);
    m_releaseButton->setObjectName(QStringLiteral("releaseButton"));
    m_releaseButton->setProperty("danger", true);
    m_releaseButton->setCursor(Qt::PointingHandCursor);
    m_releaseButton->setMinimumHeight(40);
    m_releaseButton->setToolTip(tr("Soft E-stop (PR): servos go slack instantly, from any state. Motion stays "
                                   "disabled until Auto home."));
    connect(m_releaseButton, &QPushButton::clicked, this, [this] {
        m_controller->release();
        kivo::showToast(this, tr("Motors released"));
    });
    // The two dot buttons were created as children of the page. Adding this layout to the card's
    // layout moves them into the card.
    actions->addWidget(m_homeButton, 1);
    actions->addWidget(m_calibrationButton, 1);
    actions->addWidget(m_releaseButton, 1);
    card->bodyLayout()->addLayout(actions);

    // Created last in this card. refreshRunState checks this pointer before it uses the card's
    // other buttons, so keep it after them.
    m_testStatus = kivo::makeWrapLabel(QString(), "muted", card);
    m_testStatus->setObjectName(QStringLiteral("testStatus"));
    m_testStatus->setAlignment(Qt::AlignCenter);
    card->bodyLayout()->addWidget(m_testStatus);
    return card;
}

// Builds only the frame and the empty row for the bars. rebuildActuatorBars fills m_barsRow and
// finds the parent for its columns through that layout.
QWidget *MotionSystemWidget::buildActuatorsCard()
{
    auto *card = new kivo::Card(this, 1);
    card->setObjectName(QStringLiteral("actuatorsCard"));
    m_dofPill = new kivo::Pill(card, kivo::Pill::Tag);
    m_dofPill->setObjectName(QStringLiteral("dofPill"));
    m_dofPill->setDotVisible(false);
    m_dofPill->setHeight(26);
    m_dofPill->setTone(kivo::Tone::Info);
    card->bodyLayout()->addLayout(kivo::sectionHeader(tr("Actuators"), tr("Live position from the controller"), m_dofPill));
    auto *bars = new QWidget(card);
    bars->setObjectName(QStringLiteral("barsContainer"));
    bars->setMinimumHeight(240);
    m_barsRow = new QHBoxLayout(bars);
    m_barsRow->setContentsMargins(0, 0, 0, 0);
    card->bodyLayout()->addWidget(bars, 1);
    return card;
}

// Rebuilds the list of tests for the current m_platformDof, then selects a chip that fits what the
// user had open. With 5 degrees of freedom the order is Surge, Yaw, Pitch, Roll, Heave, Free, Full
// system, Haptics; with 3 the first two drop out, and with 2 only Surge and Yaw come before the
// general tests. The chip index is also the index into m_testModes, so both must keep the same
// order.
void MotionSystemWidget::rebuildTestModes()
{
    using C = MotionSystemController;
    const int n = m_platformDof;
    m_testModes.clear();
    auto pattern = [this, n](C::Dof dof) {
        // On a two-actuator platform the yaw pattern goes by another name; the controller still
        // gets the same Dof value.
        const QString label = (dof == C::Yaw && n == 2) ? tr("Traction loss") : C::dofName(dof);
        m_testModes.append({DofPattern, dof, label});
    };
    if (n == 2 || n > 4) {
        pattern(C::Surge);
        pattern(C::Yaw);
    }
    if (n > 2) {
        pattern(C::Pitch);
        pattern(C::Roll);
        pattern(C::Heave);
    }
    m_testModes.append({Free, C::Pitch, tr("Free")});
    m_testModes.append({FullSystem, C::Pitch, tr("Full system")});
    m_testModes.append({Haptics, C::Pitch, tr("Haptics")});

    // A non-pattern panel on screen keeps its chip; otherwise the chip of
    // the selected degree of freedom.
    int kind = -1;
    if (m_manualPanel->isVisible())
        kind = Free;
    else if (m_fullPanel->isVisible())
        kind = FullSystem;
    else if (m_hapticsPanel->isVisible())
        kind = Haptics;
    // Fallback when the wanted mode is not in the new list. With Pitch selected and a change to 2
    // degrees of freedom nothing matches, so Surge at index 0 is chosen, and onTestModeChanged
    // makes it the selected pattern.
    int select = 0;
    for (int i = 0; i < m_testModes.size(); ++i) {
        const TestMode &mode = m_testModes[i];
        if (kind >= 0 ? mode.kind == kind : (mode.kind == DofPattern && mode.dof == m_selectedDof)) {
            select = i;
            break;
        }
    }
    QStringList labels;
    for (const TestMode &mode : m_testModes)
        labels << mode.label;
    {
        // Replacing the chips must not call onTestModeChanged with an index from a half-finished
        // change. The call after this block applies the final choice once, even if the index is
        // the same as before.
        const QSignalBlocker block(m_modeChips);
        m_modeChips->setItems(labels);
        m_modeChips->setCurrentIndex(select, false);
    }
    onTestModeChanged(select);
}

// Switches the panels to the chosen test; it does not start or stop anything. An index outside the
// list is ignored and leaves the current mode in place.
void MotionSystemWidget::onTestModeChanged(int index)
{
    if (index < 0 || index >= m_testModes.size())
        return;
    m_currentModeIndex = index;
    const TestMode &mode = m_testModes[index];
    // Kept when a general test is chosen, so rebuildTestModes still knows which pattern was used
    // last.
    if (mode.kind == DofPattern)
        m_selectedDof = mode.dof;
    m_manualPanel->setVisible(mode.kind == Free);
    m_fullPanel->setVisible(mode.kind == FullSystem);
    m_hapticsPanel->setVisible(mode.kind == Haptics);
    // Free needs this panel as well, since its test takes travel, speed and duration from the same
    // sliders.
    m_patternPanel->setVisible(mode.kind == DofPattern || mode.kind == Free);
    refreshRunState();
}

// Call this only after the controller has accepted a run, and before refreshRunState, which shows
// the countdown from these values. A second call replaces the first run's start and length.
void MotionSystemWidget::startRunClock(int seconds)
{
    m_runSeconds = seconds;
    m_runStartMs = m_nowMs();
    m_runRefreshTimer->start();
}

// Gives 0 while no clock is running, so callers never subtract from the -1 marker.
qint64 MotionSystemWidget::runElapsedMs() const
{
    return m_runStartMs < 0 ? 0 : m_nowMs() - m_runStartMs;
}

// Starts the selected test with the values on screen. Each case also works out how long the run
// should take, in seconds, for the countdown. The controller may refuse; then no clock starts, and
// the refresh at the end still brings the buttons in line with its state.
void MotionSystemWidget::onTestClicked()
{
    if (m_currentModeIndex < 0 || m_currentModeIndex >= m_testModes.size())
        return;
    const TestMode &mode = m_testModes[m_currentModeIndex];
    bool started = false;
    int seconds = 0;
    switch (mode.kind) {
    case FullSystem:
        started = m_controller->startFullTest(m_totalTime->value());
        // The controller takes minutes, the run clock seconds: 5 minutes become 300.
        seconds = m_totalTime->value() * 60;
        break;
    case Haptics:
        // -1 addresses all actuators; onBuzz makes the same call with a single index.
        started = m_controller->startHapticTest(-1, m_amplitude->value(), m_hapticFrequency->value(),
                                                m_hapticDuration->value());
        seconds = m_hapticDuration->value();
        break;
    case Free:
        started = m_controller->startTest(m_testTarget, m_travelPct->value(), m_frequency->value(), m_duration->value());
        seconds = m_duration->value();
        break;
    case DofPattern:
        started = m_controller->startDofTest(m_selectedDof, m_travelPct->value(), m_frequency->value(),
                                             m_duration->value());
        seconds = m_duration->value();
        break;
    }
    if (started)
        startRunClock(seconds);
    refreshRunState();
}

// Central redraw of everything that depends on the connection, the controller state or a running
// test. It also ends the run clock once the controller no longer reports a test. A start must
// therefore already be visible in isTestRunning() when this is called, or the new clock is dropped
// at once.
void MotionSystemWidget::refreshRunState()
{
    // Can be called while the page is still being built. These three pointers cover the test card
    // and the sleep part of the settings card.
    if (!m_runButton || !m_testStatus || !m_sleepStatus)
        return;
    const bool connected = m_controller->isConnected();
    const bool running = m_controller->isTestRunning();
    // Pressing Run and moving single actuators both need this; Auto home does not, so it stays
    // available when a connected rig is not ready.
    const bool ready = connected && !running && m_controller->controllerState() == QLatin1String("ready");

    // A test can be running without a clock if it was not started from this page's buttons. The
    // run button then keeps its normal text and no progress, but is still disabled.
    if (running && m_runStartMs >= 0 && m_runSeconds > 0) {
        const double elapsed = runElapsedMs() / 1000.0;
        m_runButton->setProgress(std::min(1.0, elapsed / m_runSeconds));
        // Rounded up, so the last second reads 1 and not 0. With 5 s in total and 1.2 s gone, 3.8
        // s are left and 4 is shown, at a progress of 0.24. Once the time is over the text stays
        // at 0 until the controller reports the end.
        const int remaining = std::max(0, int(std::ceil(m_runSeconds - elapsed)));
        // From 120 s on the text changes to minutes, also rounded up: 290 s gives (290 + 59) / 60
        // = 5 min, 120 s gives 2 min and 119 s is shown as seconds.
        m_runButton->setText(remaining < 120 ? tr("Running · %1s").arg(remaining)
                                             : tr("Running · %1 min").arg((remaining + 59) / 60));
    } else {
        m_runButton->setProgress(0);
        m_runButton->setText(tr("Run test"));
        // The clock is cleared only when the test is really over; a running test without a clock
        // leaves the timer alone.
        if (!running) {
            m_runRefreshTimer->stop();
            m_runStartMs = -1;
        }
    }
    m_runButton->setEnabled(ready);
    m_runButton->setCursor(ready ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    m_homeButton->setEnabled(connected && !running);
    m_calibrationButton->setEnabled(connected && !running);
    // Needs nothing but a connection, so the motors can be released in the middle of a test or in
    // any controller state.
    m_releaseButton->setEnabled(connected);
    for (AxisRow &row : m_axisRows)
        row.slider->setEnabled(ready);

    // Both depend on the same state: a running test disables Buzz, and the connection decides the
    // slot and sleep texts.
    refreshSlotMap();
    refreshSleepStatus();

    QString status;
    if (!connected) {
        status = tr("Connect the controller to run tests");
    } else if (running) {
        const TestMode mode = m_currentModeIndex < m_testModes.size() ? m_testModes[m_currentModeIndex] : TestMode{};
        if (mode.kind == FullSystem)
            status = tr("Running the full system test — Release aborts");
        else if (mode.kind == Haptics)
            status = tr("Running haptics: %1 mm at %2 Hz — Release aborts")
                         .arg(QString::number(m_amplitude->value() / 10.0, 'f', 1))
                         .arg(m_hapticFrequency->value());
        else
            status = tr("Running %1 at %2% travel — Release aborts").arg(mode.label).arg(m_travelPct->value());
    } else {
        status = ready ? tr("Stand clear of the platform before running a test")
                       : tr("Waiting for the controller to be ready");
    }
    m_testStatus->setText(status);
    refreshActuatorBars();
}

// Adds the manual slider for actuator i if it does not exist yet, so it can be called again for
// the same actuator. The range runs from 5 mm to 5 mm below the stroke, the same as for park.
void MotionSystemWidget::ensureAxisRow(int i)
{
    if (m_axisRows.contains(i))
        return;
    // Limited like the stroke slider, so an odd stroke from the controller still gives a usable
    // range: 0 becomes 50, which gives 5 to 45 mm with the handle at 25.
    const int stroke = std::clamp(m_controller->settings().strokeMm, 50, 300);
    AxisRow row;
    row.slider = new kivo::SliderRow(tr("Actuator %1").arg(i + 1), 5, stroke - 5, stroke / 2, m_manualPanel);
    row.slider->setObjectName(QStringLiteral("axisRow%1").arg(i));
    row.slider->setFormatter([](int v) { return QStringLiteral("%1 mm").arg(v); });
    row.live = new QLabel(QStringLiteral("—"), row.slider);
    row.live->setObjectName(QStringLiteral("axisLive%1").arg(i));
    row.live->setFont(kivo::monoFont(12, 400));
    row.live->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::inkMuted)));
    row.live->setFixedWidth(64);
    row.live->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.live->setToolTip(tr("Live position reported by the controller"));
    if (QLayout *own = row.slider->layout())
        own->addWidget(row.live);
    // Each change that gets through here moves the real actuator. Code that sets this slider has
    // to block its signals first, as loadForm and onAxisPositions do. Starting the timer marks the
    // slider as held by the user.
    connect(row.slider, &kivo::SliderRow::valueChanged, this, [this, i](int value) {
        m_axisRows[i].lastUserMove.start();
        m_controller->moveActuator(i, value);
    });
    m_axisRowsColumn->addWidget(row.slider);
    const QMap<int, int> positions = m_controller->axisPositions();
    if (positions.contains(i)) {
        // Shows the known position without sending it back as a move. The row is not in m_axisRows
        // yet either, so the handler would find no entry and create an empty one.
        const QSignalBlocker block(row.slider);
        row.slider->setValue(positions.value(i));
    }
    m_axisRows.insert(i, row);
}

// Takes a position report, with the actuator index as key and millimetres as value, and updates
// the matching slider, live label and bar. Actuators not in the report keep their last position.
// An index without a slider or a bar is skipped for that part.
void MotionSystemWidget::onAxisPositions(const QMap<int, int> &positions)
{
    const bool allowed = m_controller->controllerState() == QLatin1String("ready") && !m_controller->isTestRunning();
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        const int i = it.key();
        const int mm = it.value();
        if (m_axisRows.contains(i)) {
            AxisRow &row = m_axisRows[i];
            row.live->setText(QStringLiteral("%1 mm").arg(mm));
            row.slider->setEnabled(allowed);
            // The live label always shows the report, but the handle waits while it is pressed and
            // for ManualHoldMs after the last change. 800 ms after a move it stays where the user
            // put it; after 1600 ms it follows the actuator again. The timer also covers changes
            // made without pressing the handle, such as with the keyboard.
            const bool held = row.slider->slider()->isSliderDown() ||
                              (row.lastUserMove.isValid() && row.lastUserMove.elapsed() < ManualHoldMs);
            if (!held && row.slider->value() != mm) {
                // Without the block, every report would go back to the controller as a move
                // command and restart the hold time.
                const QSignalBlocker block(row.slider);
                row.slider->setValue(mm);
            }
        }
        if (i >= 0 && i < m_actuatorBars.size())
            m_actuatorBars[i].positionMm = mm;
    }
    // One redraw after the loop covers all bars, however many positions came in.
    refreshActuatorBars();
}

// Replaces all bars with m new ones. The known positions are read from the controller again, so
// the bars do not go blank until the next report.
void MotionSystemWidget::rebuildActuatorBars(int m)
{
    for (const ActuatorBar &bar : m_actuatorBars)
        bar.column->deleteLater();
    m_actuatorBars.clear();
    m_barsRow->setSpacing(12);
    const QMap<int, int> positions = m_controller->axisPositions();
    for (int i = 0; i < m; ++i) {
        ActuatorBar bar;
        bar.column = new QWidget(m_barsRow->parentWidget());
        bar.column->setObjectName(QStringLiteral("bar%1").arg(i));
        auto *v = new QVBoxLayout(bar.column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        bar.meter = new kivo::VMeter(bar.column, 0);
        bar.meter->setMinimumWidth(28);
        bar.meter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        bar.meter->setTrackColor(kivo::theme::background);
        bar.meter->setRadius(12);
        bar.meter->setInset(4);
        bar.meter->setAnimated(true);
        v->addWidget(bar.meter, 1);
        bar.name = new QLabel(QStringLiteral("A%1").arg(i + 1), bar.column);
        // refreshSlotMap writes a span with its own colour into this label, which would show as
        // plain markup otherwise.
        bar.name->setTextFormat(Qt::RichText);
        bar.name->setAlignment(Qt::AlignCenter);
        bar.name->setFont(kivo::uiFont(12.5, 600));
        v->addWidget(bar.name);
        bar.value = new QLabel(QStringLiteral("—"), bar.column);
        bar.value->setAlignment(Qt::AlignCenter);
        bar.value->setFont(kivo::monoFont(11.5, 400));
        bar.value->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::inkMuted)));
        v->addWidget(bar.value);
        m_barsRow->addWidget(bar.column, 1);
        bar.positionMm = positions.value(i, -1);
        m_actuatorBars.append(bar);
    }
    // The first call sets the heights, colours and values, the second adds the position names;
    // until then each bar only says A1, A2 and so on.
    refreshActuatorBars();
    refreshSlotMap();
}

// Draws each bar as a share of the stroke held by the controller, with the park marker taken from
// the slider. At a stroke of 150 mm a park of 75 puts the marker at 0.5, and a reported 160 mm is
// cut to a full bar. The label still shows the raw 160 mm.
void MotionSystemWidget::refreshActuatorBars()
{
    if (!m_park)
        return;
    // The board may echo any stroke, 0 included: never divide by it, and
    // keep every bar and marker inside the track.
    const int stroke = std::max(1, m_controller->settings().strokeMm);
    const double park = std::clamp(double(m_park->value()) / stroke, 0.0, 1.0);
    // Three states: grey without a connection, the accent colour during a test and the primary
    // colour when connected and idle.
    QColor colour = kivo::theme::inkDisabled;
    if (m_controller->isConnected())
        colour = m_controller->isTestRunning() ? kivo::theme::accent : kivo::theme::primary;
    for (ActuatorBar &bar : m_actuatorBars) {
        bar.meter->setColor(colour);
        bar.meter->setMarker(park, kivo::theme::danger);
        // A negative position means no report so far. The dash tells that empty bar apart from an
        // actuator that really stands at 0 mm.
        const bool known = bar.positionMm >= 0;
        bar.meter->setValue(known ? std::clamp(double(bar.positionMm) / stroke, 0.0, 1.0) : 0.0);
        bar.value->setText(known ? QStringLiteral("%1 mm").arg(bar.positionMm) : QStringLiteral("—"));
    }
}

} // namespace velarc
