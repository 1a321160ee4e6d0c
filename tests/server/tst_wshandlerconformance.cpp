// Every registered API handler: its exact event list, no name listed twice
// across handlers, every name answered with its own name or a refusal, and
// the fallback error for a name it does not handle.

#include "core/velarccontroller.h"
#include "server/websocketserver.h"
#include "server/wsaxishandler.h"
#include "server/wsdevicehandler.h"
#include "server/wsinputhandler.h"
#include "server/wsloungehandler.h"
#include "server/wstransmissionhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using kivotest::ApiRig;

// The tests lean on one another: the positions in eventLists_data hold only while the order pinned
// by handlersRegisterInTheirOrder holds, and the total at the end of
// noNameTwiceAndEveryNameAnswered is the sum of those event lists. Adding a handler or an event
// therefore means changing several places together. Every test, and every data row, builds its own
// ApiRig, so no controller state passes from one to the next.
class TestWsHandlerConformance : public QObject
{
    Q_OBJECT

private slots:
    void handlersRegisterInTheirOrder()
    {
        ApiRig api;
        QStringList classes;
        // metaObject() is virtual, so a base pointer still yields the concrete class, with its
        // namespace. A handler declared without Q_OBJECT would report the name of its base here
        // and fail the comparison.
        for (velarc::WsHandler *h : api.handlers())
            classes << QString::fromLatin1(h->metaObject()->className());
        // List equality is sensitive to order as well as content. The extra parentheses around the
        // list keep the preprocessor from splitting the braces at their commas into separate macro
        // arguments.
        QCOMPARE(classes, (QStringList{"velarc::WsDeviceHandler", "velarc::WsTransmissionHandler", "velarc::WsInputHandler",
                                       "velarc::WsAxisHandler", "velarc::WsButtonHandler",
                                       "velarc::WsProfileHandler",
                                       "velarc::WsEscPresetHandler",
                                       "velarc::WsPresetHandler",
                                       "velarc::WsFirmwareHandler",
                                       "velarc::WsSocUpdateHandler",
                                       "velarc::WsCalibrationHandler",
                                       "velarc::WsLedHandler",
                                       "velarc::WsSecurityHandler",
                                       "velarc::WsHelicopterHandler",
                                       "velarc::WsTelemetryHandler",
                                       "velarc::WsReceiverHandler",
                                       "velarc::WsLoungeHandler"}));
        // Being a child of the server ties each handler's lifetime to it, since a QObject deletes
        // its children. The cast gives both sides of QCOMPARE the same pointer type, which its
        // template needs.
        for (velarc::WsHandler *h : api.handlers())
            QCOMPARE(h->parent(), static_cast<QObject *>(&api.server()));
    }

    // The position column is an index into handlers(), word is the text the handler puts into its
    // refusal, and events is the full list in the order the handler returns it.
    void eventLists_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("device") << 0 << "device" << QStringList{
            "get_serial_ports", "get_transmitter_status", "action_connect_transmitter", "action_disconnect_transmitter",
            "get_receiver_status", "action_connect_receiver", "action_disconnect_receiver", "get_input_devices",
            "get_wheelbase_status", "action_connect_wheelbase", "action_disconnect_wheelbase", "get_pedals_status",
            "action_connect_pedals", "action_disconnect_pedals", "get_shifter_status", "action_connect_shifter",
            "action_disconnect_shifter", "action_auto_connect", "get_app_mode"};
        QTest::newRow("transmission") << 1 << "transmission" << QStringList{
            "get_transmission_status", "action_start", "action_stop", "get_channels", "set_channel", "get_frame_count",
            "set_auto_start", "get_auto_start", "get_steering_health", "action_reconnect_wheelbase",
            "action_elrs_start_config", "action_elrs_stop_config", "get_elrs_state", "get_elrs_params", "set_elrs_param",
            "action_elrs_enter_wifi"};
        QTest::newRow("input") << 2 << "input" << QStringList{
            "get_input_state", "get_raw_input_state", "get_button_states", "get_pit_limiter"};
        QTest::newRow("axis") << 3 << "axis" << QStringList{
            "get_axis_settings", "set_axis_settings", "set_steering_trim_live", "apply_steering_trim",
            "revert_steering_trim", "get_wheel_ffb", "set_wheel_ffb", "check_wheel_ffb", "action_test_wheel_ffb",
            "get_motion_output", "set_motion_output", "get_esc_mode", "set_esc_mode", "get_esc_modes",
            "get_wheelbase_axis_mapping", "set_wheelbase_axis_mapping", "get_pedals_axis_mapping",
            "set_pedals_axis_mapping", "get_available_presets", "get_shifter_mapping", "set_shifter_mapping",
            "start_shifter_detection", "cancel_shifter_detection", "start_button_detection", "stop_button_detection"};
        QTest::newRow("button") << 4 << "button" << QStringList{
            "get_button_mappings", "set_button_mappings", "action_add_button_mapping", "action_remove_button_mapping",
            "action_clear_button_mappings"};
        QTest::newRow("profile") << 5 << "profile" << QStringList{
            "get_profiles", "get_active_profile", "set_active_profile", "action_create_profile", "action_rename_profile",
            "action_duplicate_profile", "action_delete_profile", "action_import_profile", "action_export_profile"};
        QTest::newRow("ESC preset") << 6 << "ESC preset" << QStringList{
            "get_esc_presets", "action_create_esc_preset", "action_update_esc_preset", "action_rename_esc_preset",
            "action_delete_esc_preset"};
        QTest::newRow("preset") << 7 << "preset" << QStringList{
            "get_presets", "action_save_preset", "action_load_preset", "action_rename_preset", "action_delete_preset"};
        QTest::newRow("firmware") << 8 << "firmware" << QStringList{
            "action_check_firmware", "action_update_firmware", "get_firmware_status", "get_app_version"};
        // The row name is only a label in the test output. The second column has to match the
        // refusal text letter for letter, hence the capitals here.
        QTest::newRow("soc update") << 9 << "SOC update" << QStringList{
            "soc_update_check", "soc_update_start", "soc_update_cancel", "soc_update_reboot"};
        QTest::newRow("calibration") << 10 << "calibration" << QStringList{
            "action_start_calibration", "action_calibration_step", "action_cancel_calibration",
            "get_calibration_status"};
        QTest::newRow("LED") << 11 << "LED" << QStringList{
            "get_led_settings", "set_led_settings", "set_led_power", "set_led_color", "set_led_brightness",
            "set_led_mode", "set_selected_led", "set_led_count", "set_active_percentage", "set_power_button",
            "trigger_led_config", "get_led_status", "add_zone", "remove_zone", "set_zone", "set_selected_zone"};
        QTest::newRow("security") << 12 << "security" << QStringList{
            "get_transmitter_security", "action_set_provisioning_mode", "action_remove_authorized_device"};
        QTest::newRow("helicopter") << 13 << "helicopter" << QStringList{
            "get_vehicle_type", "action_select_helicopter", "action_select_car", "get_helicopter_devices",
            "action_connect_helicopter_device", "action_disconnect_helicopter_device", "get_helicopter_config",
            "set_helicopter_config", "action_capture_helicopter_calibration", "get_helicopter_output",
            "action_set_rate_mode", "get_heli_armed", "action_set_heli_armed", "action_save_helicopter_profile"};
        QTest::newRow("telemetry") << 14 << "telemetry" << QStringList{
            "get_link_statistics", "get_gps", "get_telemetry_sensors", "get_telemetry_dashboard",
            "set_telemetry_dashboard", "set_telemetry_discovery", "action_telemetry_sensor_rename",
            "action_telemetry_sensor_delete", "action_telemetry_sensors_clear"};
        // With 17 handlers, -2 becomes index 15 and -1 in the next row becomes index 16. Handlers
        // inserted before these two leave both rows valid, while the positive positions after the
        // insertion point would shift.
        QTest::newRow("receiver") << -2 << "receiver" << QStringList{
            "get_receiver_config", "set_receiver_config", "action_receiver_sync", "action_receiver_command",
            "action_receiver_calibrate_gyro", "action_receiver_detect_mounting", "action_receiver_search_elrs",
            "action_receiver_set_mode"};
        QTest::newRow("lounge") << -1 << "lounge" << QStringList{
            "get_lounge_state", "action_lounge_stop", "action_lounge_release", "set_lounge_pit_limiter",
            "set_lounge_speed_cap", "set_lounge_reverse", "set_lounge_watchdog", "lounge_heartbeat"};
    }

    void eventLists()
    {
        QFETCH(int, position);
        QFETCH(QString, word);
        QFETCH(QStringList, events);
        ApiRig api;
        // The receiver and lounge handlers close the table: negative
        // positions count from its end.
        velarc::WsHandler *h = api.handlers().at(position < 0 ? api.handlers().size() + position : position);
        // The order inside the list counts too, so moving a name within a handler has to be
        // repeated in the table.
        QCOMPARE(h->supportedEvents(), events);
        // The first name is a real event of the device handler with one letter in the wrong case,
        // which shows that names are matched exactly. The other two are in no handler's list, so
        // the same three serve for each row.
        for (const QString &foreign : {QStringLiteral("Get_app_mode"), QStringLiteral("ping"), QStringLiteral("nothing")}) {
            // The handler is called directly, without the server in between, so this is its own
            // fallback. For the device row and "ping" the message reads "Unhandled event in device
            // handler". Comparing whole objects makes an additional key fail as well.
            QCOMPARE(h->handle(foreign, {}),
                     (QJsonObject{{"event", "error"}, {"source", foreign}, {"message", "Unhandled event in " + word + " handler"}}));
        }
    }

    // All requests go through one client to one controller, so whatever an earlier event changed
    // is still in force for the later ones. Registration order is thus also the order in which the
    // actions run.
    void noNameTwiceAndEveryNameAnswered()
    {
        ApiRig api;
        api.controller().setWifiStepTimes(5, 5, 5);
        QSet<QString> seen;
        auto client = api.client();
        for (velarc::WsHandler *h : api.handlers()) {
            for (const QString &e : h->supportedEvents()) {
                // The check has to come before the insert, otherwise each name would find itself.
                // The name is printed on failure because this loop has no data rows that would
                // tell which event it was.
                QVERIFY2(!seen.contains(e), qPrintable(e));
                seen.insert(e);
                // These three names must stay out of the handlers' lists. The exclusion is checked
                // per event, so the failure stops at the first handler that claims one of them.
                QVERIFY(e != QLatin1String("ping") && e != QLatin1String("action_subscribe")
                        && e != QLatin1String("action_unsubscribe"));
                // Over the wire with "data" that is no object: the reply is
                // the event's own or a refusal naming it.
                client->sendText(QStringLiteral("{\"event\":\"%1\",\"data\":\"x\"}").arg(e));
                // The one reply named apart from its request.
                const QString replyName = e == QLatin1String("get_transmitter_security")
                                              ? QStringLiteral("transmitter_security") : e;
                // The wait is for the reply name, but an error object is accepted too, as the
                // check on "source" below shows. An empty object counts as no answer.
                const QJsonObject r = client->takeReply(replyName);
                QVERIFY2(!r.isEmpty(), qPrintable(e));
                // A refusal has to name the request and not the reply, so the comparison uses e
                // even for get_transmitter_security.
                if (r.value("event").toString() == QLatin1String("error"))
                    QCOMPARE(r.value("source").toString(), e);
                // A bare object holding nothing but the event name is not enough: the client must
                // get data, an outcome or a reason.
                QVERIFY(r.contains("data") || r.contains("success") || r.contains("message"));
            }
        }
        // The sum of the table above, in row order: 19 + 16 + 4 + 25 + 5 + 9 + 5 + 5 + 4 + 4 + 4 +
        // 16 + 3 + 14 + 9 + 8 + 8 = 158. As duplicates have already failed by now, the set's size
        // equals the number of events.
        QCOMPARE(seen.size(), 158);
    }
};

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header; without it the meta-object code would be missing at link time.
QTEST_MAIN(TestWsHandlerConformance)
#include "tst_wshandlerconformance.moc"
