// The RC-car page's right column: link to the car, Location card and the
// pinned telemetry tiles.

#include "app/mainwindow.h"

#include "kivoui/listrow.h"

#include "core/velarccontroller.h"
#include "kivoui/card.h"
#include "kivoui/kithelpers.h"
#include "kivoui/mapview.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/theme.h"
#include "link/receiverconfigmanager.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using kivo::setTextIfChanged;
using velarc::VelarcController;

namespace {

// A heading is drawn only from this speed on: below it GPS headings wander.
constexpr float HeadingMinSpeedKmh = 2.0f;

} // namespace

// Both limits are in milliseconds. They are only stored here: labels already on screen keep their
// look until the next updateGpsCard() or updateTelemetryDashboard().
void MainWindow::setStaleLimits(int telemetryMs, int gpsMs)
{
    m_telemetryStaleMs = telemetryMs;
    m_gpsStaleMs = gpsMs;
}

// Picks the unit from whole seconds, then divides the milliseconds anew, always rounding down.
// 59999 ms gives s = 59 and "59 s ago"; 125000 ms gives s = 125 and 125000 / 60000 = "2 min ago";
// 7200000 ms gives "2 h ago".
QString MainWindow::gpsAgeText(qint64 ageMs)
{
    const qint64 s = ageMs / 1000;
    if (s < 60)
        return tr("%1 s ago").arg(s);
    if (s < 3600)
        return tr("%1 min ago").arg(ageMs / 60000);
    return tr("%1 h ago").arg(ageMs / 3600000);
}

// While linked, only the status line changes here, because signal and quality arrive through
// onLinkStatisticsUpdated(). Without a link those two values are reset too, so that the last good
// reading does not stay on screen.
void MainWindow::updateLinkStatus()
{
    if (!m_controller || !m_linkStatus)
        return;
    if (m_controller->isCarLinked()) {
        // The string mixes our own markup with translated words, so the words are escaped; a "<"
        // or "&" in a translation would otherwise be read as HTML.
        m_linkStatus->setText(QStringLiteral("<span style='color:#16A34A'>&#9679;</span> ")
                              + tr("Connected to the car").toHtmlEscaped());
        return;
    }
    const QString why = m_controller->isRunning()
                            ? tr("Not connected · the car is not answering (off or out of range)")
                            : tr("Not connected · start transmission");
    m_linkStatus->setText(QStringLiteral("<span style='color:#DC2626'>&#9679;</span> ") + why.toHtmlEscaped());
    setTextIfChanged(m_signalValue, QStringLiteral("—"));
    setTextIfChanged(m_linkQualityValue, QStringLiteral("0%"));
    // Staleness is worked out from the clock only when the tiles are refreshed, so a lost link
    // triggers a refresh to let old values turn grey.
    updateTelemetryDashboard();
}

void MainWindow::onLinkStatisticsUpdated(const velarc::LinkStatistics &stats)
{
    if (!m_controller)
        return;
    // The four monospace labels stand above the debug console, in its card.
    const auto dbm = [](int v) { return v == 0 ? QStringLiteral("--") : QString::number(v); };
    // An RSSI of 0 stands for no reading and is printed as "--": antennas at -71 and 0 give "RSSI:
    // -71/-- dBm".
    setTextIfChanged(m_linkLabels[0], tr("RSSI: %1/%2 dBm").arg(dbm(stats.uplinkRssiAnt1), dbm(stats.uplinkRssiAnt2)));
    setTextIfChanged(m_linkLabels[1], tr("LQ: %1%").arg(stats.uplinkLinkQuality));

    QString signal = stats.uplinkRssiAnt1 != 0 ? tr("%1 dBm").arg(stats.uplinkRssiAnt1) : QStringLiteral("—");
    // A quality of 0 counts as a real reading only if the first antenna has an RSSI. RSSI -98 with
    // quality 0 shows "0%", while 0 and 0 show a dash.
    QString quality = stats.uplinkLinkQuality != 0 || stats.uplinkRssiAnt1 != 0
                          ? QStringLiteral("%1%").arg(stats.uplinkLinkQuality)
                          : QStringLiteral("—");
    // Without a car link the statistics are overruled with the same texts that updateLinkStatus()
    // sets, so the page looks the same whichever of the two runs last.
    if (!m_controller->isCarLinked()) {
        signal = QStringLiteral("—");
        quality = QStringLiteral("0%");
    }
    setTextIfChanged(m_signalValue, signal);
    setTextIfChanged(m_linkQualityValue, quality);

    setTextIfChanged(m_linkLabels[2], tr("SNR: %1 dB").arg(int(stats.uplinkSnr)));
    setTextIfChanged(m_linkLabels[3], tr("RF Mode: %1").arg(int(stats.rfMode)));
}

void MainWindow::onGpsUpdated(const velarc::GpsFix &fix)
{
    // The controller repeats its held fix for every GPS frame, and that fix
    // is all zero until the first valid one: only a valid fix moves the map.
    if (m_mapView && fix.valid)
        m_mapView->setPosition(fix.latitude, fix.longitude, fix.headingDeg, fix.groundSpeedKmh >= HeadingMinSpeedKmh);
    // Runs for invalid fixes too: the satellite count and the waiting or searching text must move
    // on before there is a position.
    updateGpsCard();
}

void MainWindow::onOpenInMaps()
{
    if (!m_controller)
        return;
    const velarc::GpsFix fix = m_controller->lastGpsFix();
    // The fix is read afresh at the click, so it is tested again although updateGpsCard() disables
    // the button without a valid one.
    if (!fix.valid)
        return;
    // QString::number() writes a decimal point in every locale, which the URL needs. Seven
    // decimals of a degree of latitude are about one centimetre.
    const QString url = QString::fromLatin1(MapSearchUrl)
                            .arg(QString::number(fix.latitude, 'f', 7), QString::number(fix.longitude, 'f', 7));
    QDesktopServices::openUrl(QUrl(url));
}

// Works from its arguments alone, and the order of the tests matters: GPS turned off wins over any
// held fix, then a fresh fix, then an old one, then none. A negative satellite count means that no
// count is known and shows as a dash.
MainWindow::GpsCardTexts MainWindow::gpsCardTexts(const velarc::GpsFix &fix, qint64 ageMs, int satellites,
                                                  bool gpsEnabled, int staleMs)
{
    const QString none = QStringLiteral("—");
    if (!gpsEnabled)
        return {tr("GPS is turned off on the receiver (Telemetry card)"), none, none};
    const QString sats = satellites < 0 ? none : QString::number(satellites);
    if (fix.valid && ageMs >= 0) {
        // Speed is shown only for a fresh fix. With a limit of 5000 ms, an age of 4999 is live,
        // while 5000 already reads "Last known position · 5 s ago" with a dash for the speed.
        if (ageMs < staleMs) {
            return {tr("Live · %1, %2").arg(QString::number(fix.latitude, 'f', 5),
                                            QString::number(fix.longitude, 'f', 5)),
                    tr("%1 km/h").arg(QString::number(fix.groundSpeedKmh, 'f', 1)), QString::number(fix.satellites)};
        }
        return {tr("Last known position · %1").arg(gpsAgeText(ageMs)), none, sats};
    }
    // Also reached by a valid fix whose age is negative, as its position cannot be dated. A known
    // count, even 0, gives the searching text.
    return {satellites < 0 ? tr("Waiting for a GPS fix") : tr("Searching for satellites (needs open sky)"), none,
            sats};
}

// A time stamp of 0 or less means no update yet. An age equal to the limit still counts as fresh:
// with 3000 ms, an update at 10000 is fresh at 13000 and stale at 13001.
bool MainWindow::telemetryStale(qint64 lastUpdateMs, qint64 nowMs, int staleMs)
{
    return lastUpdateMs <= 0 || nowMs - lastUpdateMs > staleMs;
}

void MainWindow::updateGpsCard()
{
    VelarcController *c = m_controller;
    if (!c || !m_locationStatus || !m_gpsSpeedValue || !m_satellitesValue)
        return;
    const velarc::GpsFix fix = c->lastGpsFix();
    if (m_openInMaps)
        m_openInMaps->setEnabled(fix.valid);
    const velarc::ReceiverConfigManager *rx = c->receiverConfigManager();
    // Without a config manager GPS counts as enabled, so the card reports on the fix instead of
    // claiming that GPS was turned off.
    const bool gpsEnabled = !rx || rx->receiverSettings().gpsEnabled;
    const GpsCardTexts t = gpsCardTexts(fix, c->gpsFixAgeMs(), c->gpsSatellites(), gpsEnabled, m_gpsStaleMs);
    setTextIfChanged(m_locationStatus, t.status);
    setTextIfChanged(m_gpsSpeedValue, t.speed);
    setTextIfChanged(m_satellitesValue, t.satellites);
}

void MainWindow::updateReceiverFeatures()
{
    if (!m_controller || !m_locationCard)
        return;
    const velarc::ReceiverConfigManager *rx = m_controller->receiverConfigManager();
    // Without a config manager, default-constructed caps and settings decide what is visible.
    const velarc::ReceiverCaps caps = rx ? rx->receiverCaps() : velarc::ReceiverCaps();
    const velarc::ReceiverSettings settings = rx ? rx->receiverSettings() : velarc::ReceiverSettings();
    // Capability and setting act separately: a receiver without GPS loses the whole card, while
    // one with GPS turned off keeps it, without the map, to show the reason.
    m_locationCard->setVisible(caps.gps);
    if (m_ffbConfigRow)
        m_ffbConfigRow->setSubtitle(caps.imu ? tr("Compatibility check, test and enable")
                                             : tr("Needs a ORN receiver V4 (not detected yet)"));
    if (m_mapView)
        m_mapView->setVisible(settings.gpsEnabled);
    updateGpsCard();
    // The Configure card's force-feedback row takes its subtitle here once
    // that card is part of the page.
}

void MainWindow::rebuildTelemetryDashboard()
{
    if (!m_pinnedTiles || !m_pinnedGrid || !m_controller)
        return;
    // The map holds bare pointers to labels inside the tiles, so it is emptied before those tiles
    // are scheduled for deletion.
    m_pinnedValues.clear();
    // takeAt() hands over the layout item but deleting the item does not delete its widget, so
    // both are released, until no item is left.
    while (QLayoutItem *item = m_pinnedGrid->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QStringList ids = m_controller->telemetryDashboard();
    for (const QString &id : ids) {
        // A pinned id may have no row at the moment. Its tile is built all the same, with the id
        // as title and a dash as value, and fills in on a later refresh.
        const std::optional<velarc::TelemetryRow> row = m_controller->telemetrySensor(id);
        auto *tile = new QFrame(m_pinnedTiles);
        tile->setObjectName(QStringLiteral("pinnedTile"));
        tile->setProperty("tile", true);
        auto *layout = new QVBoxLayout(tile);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(2);
        QString title = id;
        if (row && !row->customLabel.isEmpty())
            title = row->customLabel;
        else if (row && !row->label.isEmpty())
            title = row->label;
        QLabel *name = kivo::makeLabel(title, "muted", tile);
        name->setObjectName(QStringLiteral("pinnedTitle"));
        // Titles can be custom labels, so they are shown literally and not searched for markup.
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name);
        auto *value = new QLabel(row && !row->valueText.isEmpty() ? row->valueText : QStringLiteral("—"), tile);
        value->setObjectName(QStringLiteral("pinnedValue"));
        value->setTextFormat(Qt::PlainText);
        value->setFont(kivo::uiFont(17, 600));
        layout->addWidget(value);
        m_pinnedGrid->addWidget(tile);
        m_pinnedValues.insert(id, value);
    }
    m_pinnedTiles->setVisible(!ids.isEmpty());
    // Fresh labels carry no "stale" property yet, so this pass gives each its first colour.
    updateTelemetryDashboard();
}

void MainWindow::updateTelemetryDashboard()
{
    if (!m_controller || m_pinnedValues.isEmpty())
        return;
    // One clock reading serves the whole pass, so all tiles are judged against the same moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_pinnedValues.cbegin(); it != m_pinnedValues.cend(); ++it) {
        QLabel *label = it.value();
        const std::optional<velarc::TelemetryRow> row = m_controller->telemetrySensor(it.key());
        // A missing row or empty text leaves the last value standing; only its colour then tells
        // that it is old.
        if (row && !row->valueText.isEmpty())
            setTextIfChanged(label, row->valueText);
        const bool stale = !row || telemetryStale(row->lastUpdateMs, now, m_telemetryStaleMs);
        const QVariant shown = label->property("stale");
        // The property remembers which style was applied last, and an invalid one marks a new
        // label. The style sheet is thus set only on a change, not on every refresh, since setting
        // it makes Qt work out the label's style again.
        if (!shown.isValid() || shown.toBool() != stale) {
            label->setProperty("stale", stale);
            label->setStyleSheet(stale ? QStringLiteral("color: #9AA4B2;") : QString());
        }
    }
}
