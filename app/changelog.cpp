/*
 * Builds the release history as a list of entries and renders that list as one HTML string. The
 * rendering fetches the entries afresh on each call and walks them without sorting, so their order
 * in the table is the order shown. Texts are translated while the list is built and escaped only
 * on entering the markup, so the entries themselves hold plain text.
 */
#include "app/changelog.h"

#include <QCoreApplication>

namespace velarc {

namespace {

// Looks the text up under a fixed context at the moment of the call, so a translator installed
// later affects only lists built after it. Translations must be filed under this same context
// string, or the source text comes back unchanged.
QString t(const char *text)
{
    return QCoreApplication::translate("velarc::Changelog", text);
}

} // namespace

QList<ReleaseNote> releaseNotes()
{
    // A new release goes at the top, since nothing sorts the list later.
    QList<ReleaseNote> notes = {
        {"1.3.6", t("Force feedback"),
         {t("Force feedback and motion rig switches now sit right under Start transmission."),
          t("The wheel falls back to its own centering when the car stops sending motion.")}},
        {"1.3.5", t("Telemetry"), {t("Pinned telemetry tiles keep their order between starts."), t("Stale sensor values are greyed out.")}},
        {"1.3.4", t("Motion platform"), {t("Park position can be set from the platform page."), t("Smoother start of the full system test.")}},
        {"1.3.3", t("Race control"), {t("Stations can be renamed in the station list."), t("The lounge watchdog time-out is stored per PC.")}},
        {"1.3.2", t("Receiver"), {t("Receiver settings are read back after every write."), t("Clearer messages when the receiver is busy.")}},
        {"1.3.1", t("Fixes"), {t("The device list no longer loses the selected pedals after a refresh.")}},
        {"1.3.0", t("Dark mode"), {t("A dark theme, switched from the sidebar."), t("Reduce motion turns off every looping animation.")}},
        {"1.2.7", t("Fixes"), {t("Steering endpoints are restored when the drive settings dialog is cancelled.")}},
        {"1.2.6", t("Drive settings"), {t("ESC presets can be renamed."), t("Range previews show the values in µs.")}},
        {"1.2.5", t("LED strip"), {t("Zones of up to eight ranges."), t("A colour wheel with the receiver's 256 colours.")}},
        {"1.2.4", t("Mobile app"), {t("The web pill shows how many phones are connected.")}},
        {"1.2.3", t("Fixes"), {t("Auto-connect no longer picks a second wheel of the same model.")}},
        {"1.2.2", t("Helicopter"), {t("Dual rates and throttle curves per flight mode.")}},
        {"1.2.1", t("Helicopter"), {t("Arm switch with idle check before arming.")}},
        {"1.2.0", t("Helicopter mode"), {t("Fly an RC helicopter with a joystick, throttle and pedals.")}},
        {"1.1.2", t("Fixes"), {t("Calibration values survive a profile rename.")}},
        {"1.1.1", t("Profiles"), {t("Profiles can be exported and imported as files.")}},
        {"1.1", t("Motion platforms"), {t("Support for 2-, 3- and 5-DOF motion platforms.")}},
    };
    // Counts down to stay newest first after 1.1: patch 21 gives "1.0.21" with the general texts,
    // and patch 0 gives "1.0.0", the only one with the first-release texts.
    for (int patch = 21; patch >= 0; --patch) {
        notes.append({QStringLiteral("1.0.%1").arg(patch), patch == 0 ? t("First release") : t("Improvements"),
                      {patch == 0 ? t("Drive a real RC car with your sim racing wheel, pedals and shifter.")
                                  : t("Stability and usability improvements.")}});
    }
    return notes;
}

QString changelogHtml()
{
    QString html = QStringLiteral(
        "<style>"
        "h3 { color: #0F1720; font-size: 15px; font-weight: 600; margin-top: 14px; margin-bottom: 4px; }"
        "b { color: #0F1720; font-weight: 600; }"
        "body { color: #5B6675; font-size: 13.5px; }"
        "ul { margin-top: 2px; margin-bottom: 8px; }"
        "li { margin-bottom: 2px; }"
        "</style>");
    for (const ReleaseNote &note : releaseNotes()) {
        // Both values are filled in by one call, so a "%2" inside the version would stay literal.
        // Escaping follows translation, so a "<" or "&" in a translated text shows as a character.
        html += QStringLiteral("<h3>v%1</h3><b>%2</b><ul>").arg(note.version.toHtmlEscaped(), note.topic.toHtmlEscaped());
        for (const QString &item : note.items)
            html += QStringLiteral("<li>%1</li>").arg(item.toHtmlEscaped());
        html += QStringLiteral("</ul>");
    }
    return html;
}

} // namespace velarc
