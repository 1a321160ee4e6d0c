// The axis, force-feedback and motion-output events against the real
// controller over a real socket.

#include "core/velarccontroller.h"
#include "motion/motiontelemetrysender.h"
#include "platform/virtualgamecontrollers.h"
#include "server/wsaxishandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;

namespace {

// Keeps the order of arrival, so comparing the result with a list checks which events came, how
// many and in what order.
QStringList names(const QStringList &messages)
{
    QStringList out;
    for (const QString &m : messages)
        out << kivotest::parse(m).value("event").toString();
    return out;
}

// Reads the settings as a client sees them. A reply without data gives an empty object, on which
// the callers' comparisons fail.
QJsonObject settingsOf(kivotest::JsonClient &client)
{
    return client.ask(QStringLiteral("get_axis_settings")).value("data").toObject();
}

} // namespace

// The tests send requests through a JSON client and then look at the reply, at the matching get
// request, or straight at the controller. Pushes that arrive before the reply to the latest ask
// are found in the client's earlier list; later ones are waited for with takeEvent. A client has
// to subscribe before the request whose pushes it wants to see.
class TestWsAxisHandler : public QObject
{
    Q_OBJECT

private slots:
    void axisSettingsWireFormat()
    {
        ApiRig api;
        auto client = api.client();
        const QJsonObject d = settingsOf(*client);
        // The exact count makes a key added to or dropped from the wire format fail here, even if
        // no line below names it.
        QCOMPARE(d.size(), 21);
        QCOMPARE(d.value("escMode").toString(), QStringLiteral("standard"));
        // The default of true makes a missing or wrongly typed key fail instead of passing as
        // false.
        QCOMPARE(d.value("reverseModeActive").toBool(true), false);
        const QJsonArray axes = d.value("axes").toArray();
        QCOMPARE(axes.size(), 4);
        QCOMPARE(axes.at(0).toObject().value("curve").toString(), QStringLiteral("linear"));
        QCOMPARE(axes.at(3).toObject().value("name").toString(), QStringLiteral("Clutch"));
        // The controller's axes have an expo field, but clients are not shown it.
        QVERIFY(!axes.at(0).toObject().contains("expo"));
        QCOMPARE(d.value("gearThrottleLimitPercent").toArray().size(), 7);
    }

    // Each row: the request, and the keys of get_axis_settings that must
    // read as given afterwards; every other key must read as before.
    void setAxisSettingsChangesWhatItIsGiven_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonObject>("expected");
        // Finite numbers outside the range are pulled to its nearest end: 3600 becomes 2520 and 10
        // becomes 90, while a negative steering angle becomes 0.
        QTest::newRow("rotation clamped high") << QJsonObject{{"wheelRotationDeg", 3600}} << QJsonObject{{"wheelRotationDeg", 2520}};
        QTest::newRow("rotation clamped low") << QJsonObject{{"wheelRotationDeg", 10}} << QJsonObject{{"wheelRotationDeg", 90}};
        QTest::newRow("negative angle") << QJsonObject{{"steeringAngleDeg", -5}} << QJsonObject{{"steeringAngleDeg", 0}};
        QTest::newRow("one endpoint") << QJsonObject{{"steeringCenter", 1000}} << QJsonObject{{"steeringCenter", 1000}};
        QTest::newRow("custom ESC") << QJsonObject{{"escMode", "custom"}, {"escNeutral", 1000}}
                                    << QJsonObject{{"escMode", "custom"}, {"escNeutral", 1000}};
        // The mode word is case-sensitive, and a word that is not known selects standard.
        QTest::newRow("other ESC word") << QJsonObject{{"escMode", "Custom"}} << QJsonObject{{"escMode", "standard"}};
        // Booleans follow another rule than numbers: a present key of the wrong type turns the
        // setting off instead of keeping it. The number 1 does not count as true.
        QTest::newRow("wrong-type bool is false") << QJsonObject{{"reverseEnabled", "yes"}, {"pitLimiterEnabled", 1}}
                                                  << QJsonObject{{"reverseEnabled", false}, {"pitLimiterEnabled", false}};
        // The reply has seven entries whatever the request's length. Here 50 is taken, while the
        // text entry and the five absent ones read 100.
        QTest::newRow("gear limits, short array") << QJsonObject{{"gearThrottleLimitPercent", QJsonArray{50, "x"}}}
                                                  << QJsonObject{{"gearThrottleLimitPercent", QJsonArray{50, 100, 100, 100, 100, 100, 100}}};
        // The request succeeds, but this state cannot be set by a client. An empty expected object
        // means that every key must read as before.
        QTest::newRow("reverse mode ignored") << QJsonObject{{"reverseModeActive", true}} << QJsonObject{};
        QTest::newRow("preset id") << QJsonObject{{"escPresetId", "hobbywing"}} << QJsonObject{{"escPresetId", "hobbywing"}};
        // A present number key that is no number keeps the field, rather
        // than 0 (neutral 0 is full reverse in custom mode).
        QTest::newRow("neutral as text") << QJsonObject{{"escNeutral", "992"}} << QJsonObject{{"escNeutral", 992}};
        // The expected 1024, like 992, 1811 and 172 in the rows around it, is the value the field
        // had before the request.
        QTest::newRow("centre as bool") << QJsonObject{{"steeringCenter", true}} << QJsonObject{{"steeringCenter", 1024}};
        QTest::newRow("forward null") << QJsonObject{{"escFullForward", QJsonValue::Null}} << QJsonObject{{"escFullForward", 1811}};
        QTest::newRow("reverse as object") << QJsonObject{{"escFullReverse", QJsonObject{}}} << QJsonObject{{"escFullReverse", 172}};
        QTest::newRow("fractional neutral") << QJsonObject{{"escNeutral", 991.5}} << QJsonObject{{"escNeutral", 992}};
        // A number this large counts as no usable integer, so the field keeps 900; it is not
        // clamped to 2520 as 3600 is.
        QTest::newRow("huge rotation") << QJsonObject{{"wheelRotationDeg", 1e300}} << QJsonObject{{"wheelRotationDeg", 900}};
        // A malformed axes value changes nothing, yet the request as a whole still reports
        // success.
        QTest::newRow("axes not an array") << QJsonObject{{"axes", 3}} << QJsonObject{};
        QTest::newRow("axes entry not an object") << QJsonObject{{"axes", QJsonArray{1, "x"}}} << QJsonObject{};
    }

    void setAxisSettingsChangesWhatItIsGiven()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonObject, expected);
        ApiRig api;
        // Taken from the controller before the request, for the fields compared at the end.
        const velarc::AxisSettings original = api.controller().axisSettings();
        auto client = api.client();
        const QJsonObject before = settingsOf(*client);
        // Comparing the whole object proves that the reply has no further keys. The extra
        // parentheses are needed because the preprocessor would split the macro's arguments at the
        // commas inside the braces.
        QCOMPARE(client->ask(QStringLiteral("set_axis_settings"), request),
                 (QJsonObject{{"event", "set_axis_settings"}, {"success", true}}));
        const QJsonObject after = settingsOf(*client);
        for (auto it = before.begin(); it != before.end(); ++it) {
            // A key named in the row must have the row's value; any other must equal what was read
            // before the request. That catches a setter that resets fields it was not given.
            const QJsonValue want = expected.contains(it.key()) ? expected.value(it.key()) : it.value();
            // The key is passed as the message, since a bare failure would not tell which setting
            // differed.
            QVERIFY2(after.value(it.key()) == want, qPrintable(it.key()));
        }
        const velarc::AxisSettings s = api.controller().axisSettings();
        // No row asks for a change to these fields, so they must come through every request
        // untouched.
        QCOMPARE(s.softStartEnabled, original.softStartEnabled);
        QCOMPARE(s.softStartDurationSec, original.softStartDurationSec);
        QCOMPARE(s.stuckThrottleDetectionEnabled, original.stuckThrottleDetectionEnabled);
        QCOMPARE(s.axes[0].expo, original.axes[0].expo);
    }

    void axesChangeOnlyTheOnesGiven()
    {
        ApiRig api;
        auto client = api.client();
        // Entries go to axes by position: the first to axis 0, the second to axis 1. The name is
        // sent to show that it is ignored, and the text inputMin to show that a bad number leaves
        // the field alone.
        const QJsonArray axes{QJsonObject{{"name", "Wheel"}, {"curve", "exponential"}, {"deadzone", 0.1}, {"inputMin", "x"}},
                              QJsonObject{{"inverted", true}, {"curve", 1}}};
        client->ask(QStringLiteral("set_axis_settings"), {{"axes", axes}});
        const velarc::AxisSettings s = api.controller().axisSettings();
        QCOMPARE(s.axes[0].name, QStringLiteral("Steering"));
        QCOMPARE(s.axes[0].curve, int(velarc::AxisConfig::Exponential));
        QCOMPARE(s.axes[0].deadzone, 0.1f);
        QCOMPARE(s.axes[0].inputMin, -1.0f);
        QCOMPARE(s.axes[1].inverted, true);
        // The curve was sent as the number 1, not as a word, so it has no effect and the axis
        // stays linear.
        QCOMPARE(s.axes[1].curve, int(velarc::AxisConfig::Linear));
        // The request had two entries, so the third axis must still equal that of
        // default-constructed settings.
        QCOMPARE(s.axes[2], velarc::AxisSettings().axes[2]);
    }

    void escModeKeepsEndpointsThatAreNoNumbers()
    {
        ApiRig api;
        auto client = api.client();
        client->ask(QStringLiteral("set_esc_mode"), {{"mode", "custom"}, {"neutral", 1000}, {"fullForward", 1700}, {"presetId", "x1"}});
        // The mode is left out and stays custom. The text, the boolean and the fraction are each
        // no integer, so all three endpoints keep their values.
        client->ask(QStringLiteral("set_esc_mode"), {{"neutral", "0"}, {"fullForward", false}, {"fullReverse", 200.25}});
        // Neutral 1000 and forward 1700 come from the first request. Reverse was not in that one
        // and 200.25 was turned down, so it still has its initial 172.
        QCOMPARE(client->ask(QStringLiteral("get_esc_mode")).value("data").toObject(),
                 (QJsonObject{{"mode", "custom"}, {"neutral", 1000}, {"fullForward", 1700}, {"fullReverse", 172}, {"presetId", "x1"}}));
        const QJsonArray modes = client->ask(QStringLiteral("get_esc_modes")).value("data").toObject().value("modes").toArray();
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.at(0).toObject().value("id").toString(), QStringLiteral("standard"));
    }

    void settingsChangesStopTheCarWhileTransmitting()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        // The controller is not ready to transmit at once after the devices connect, so the test
        // waits up to three seconds before starting.
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().canStartTransmission(), 3000);
        api.controller().startTransmission();
        QTRY_VERIFY(api.controller().isRunning());
        auto client = api.client();
        // Endpoints alone: the trim is applied while the car runs.
        client->ask(QStringLiteral("set_steering_trim_live"), {{"steeringCenter", 1030}});
        client->ask(QStringLiteral("apply_steering_trim"));
        QVERIFY(api.controller().isRunning());
        QCOMPARE(api.controller().axisSettings().steeringCenter, 1030);
        // One endpoint is enough to stop the car, even with the mode left as it is. The state is
        // checked without waiting, so the stop must have happened by the time the reply arrives.
        client->ask(QStringLiteral("set_esc_mode"), {{"neutral", 1000}});
        QVERIFY(!api.controller().isRunning());
    }

    void liveTrimRevertsToWhatWasBeforeIt()
    {
        ApiRig api;
        auto client = api.client();
        // A live trim may change the controller's settings but not the stored state. This snapshot
        // is compared after both live requests.
        const QByteArray before = api.storedState();
        client->ask(QStringLiteral("set_steering_trim_live"), {{"steeringCenter", 1100}, {"steeringLeft", 10}});
        // A key that is no integer keeps the live endpoint, never 0.
        client->ask(QStringLiteral("set_steering_trim_live"), {{"steeringCenter", "x"}, {"steeringRight", 1.5}});
        velarc::AxisSettings s = api.controller().axisSettings();
        QCOMPARE(s.steeringCenter, 1100);
        QCOMPARE(s.steeringLeft, 10);
        // 1.5 is no integer, so the right endpoint stays at 2047, while the left keeps the 10 from
        // the first live request.
        QCOMPARE(s.steeringRight, 2047);
        QCOMPARE(api.storedState(), before);
        // Clients reading the settings see the live value, although it has not been stored.
        QCOMPARE(settingsOf(*client).value("steeringCenter").toInt(), 1100);
        // Reverting goes back to the state before the first live request, not just before the
        // latest one, so the centre returns from 1100 to 1024.
        const QJsonObject r = client->ask(QStringLiteral("revert_steering_trim"));
        QCOMPARE(r.value("data").toObject(),
                 (QJsonObject{{"steeringLeft", 0}, {"steeringCenter", 1024}, {"steeringRight", 2047}}));
        QCOMPARE(api.controller().axisSettings().steeringCenter, 1024);
        // After the revert the handler must hold no pending trim, or a later apply or revert would
        // act on values already given up.
        QVERIFY(!api.handler<velarc::WsAxisHandler>()->isTrimPending());
    }

    void mappingsAndPresets()
    {
        ApiRig api;
        auto client = api.client();
        // With no wheel base connected the request is answered by an error event that names it as
        // the source, not by a reply under its own name.
        QCOMPARE(client->ask(QStringLiteral("get_wheelbase_axis_mapping")),
                 (QJsonObject{{"event", "error"}, {"source", "get_wheelbase_axis_mapping"}, {"message", "Wheel base is not connected"}}));
        QCOMPARE(client->ask(QStringLiteral("set_pedals_axis_mapping"), {{"map", QJsonArray{1}}}).value("message").toString(),
                 QStringLiteral("Pedals are not connected"));
        QVERIFY(api.connectAll());
        // Two entries are sent for four axes. They replace the first two, and the rest stay as
        // they were, giving 0, 4, 2, 3 in the next reply.
        QCOMPARE(client->ask(QStringLiteral("set_pedals_axis_mapping"), {{"map", QJsonArray{0, 4}}}).value("success").toBool(), true);
        QCOMPARE(client->ask(QStringLiteral("get_pedals_axis_mapping")).value("data").toObject(),
                 (QJsonObject{{"presetName", ""}, {"map", QJsonArray{0, 4, 2, 3}}, {"inverted", QJsonArray{false, false, false, false}}}));
        // Bad map entries keep their slot: the text and 2.5 leave 0 and 1, then 7 replaces 2,
        // giving 0, 1, 7, 3. In the inverted list 1 is no boolean and reads false, while a numeric
        // preset name reads as empty text.
        client->ask(QStringLiteral("set_wheelbase_axis_mapping"),
                    {{"map", QJsonArray{"a", 2.5, 7}}, {"inverted", QJsonArray{1, true}}, {"combinedPedals", true}, {"presetName", 4}});
        QCOMPARE(client->ask(QStringLiteral("get_wheelbase_axis_mapping")).value("data").toObject(),
                 (QJsonObject{{"presetName", ""}, {"map", QJsonArray{0, 1, 7, 3}}, {"inverted", QJsonArray{false, true, false, false}},
                              {"combinedPedals", true}}));
        const QJsonArray presets = client->ask(QStringLiteral("get_available_presets")).value("data").toObject().value("presets").toArray();
        QCOMPARE(presets.size(), 5);
        for (const QJsonValue &p : presets) {
            const QJsonObject o = p.toObject();
            // Comparing the two booleans checks both directions: this preset must have the key,
            // and the others must not.
            QCOMPARE(o.contains("combinedPedals"), o.value("presetName").toString() == QLatin1String("Logitech (PS3/PS4)"));
            QVERIFY(!o.contains("combinedPedalsCenter"));
        }
        QCOMPARE(presets.at(1).toObject().value("inverted").toArray(), (QJsonArray{false, true, true, true}));
    }

    void shifterMappingReadsOverTheDefaults_data()
    {
        QTest::addColumn<QJsonObject>("request");
        // An array here is the mapping expected after a success; a string is the message of an
        // expected refusal.
        QTest::addColumn<QJsonValue>("expected");
        // Slot 0 is neutral, slot 1 reverse and slots 2 to 8 are gears 1 to 7; -1 means no button.
        // An empty array, like a value that is no array, gives the default mapping.
        QTest::newRow("empty") << QJsonObject{{"buttonIndex", QJsonArray{}}} << QJsonValue(QJsonArray{-1, 7, 0, 1, 2, 3, 4, 5, 6});
        QTest::newRow("not an array") << QJsonObject{{"buttonIndex", "x"}} << QJsonValue(QJsonArray{-1, 7, 0, 1, 2, 3, 4, 5, 6});
        // A bad entry clears its slot instead of keeping the default: 3 goes to slot 0, the text
        // turns slot 1 from 7 into -1, and 9 goes to slot 2. Slots 3 to 8 were not sent and keep 1
        // to 6.
        QTest::newRow("partial, bad entry") << QJsonObject{{"buttonIndex", QJsonArray{3, "a", 9}}}
                                            << QJsonValue(QJsonArray{3, -1, 9, 1, 2, 3, 4, 5, 6});
        // Leaving the key out is refused, unlike sending it with the wrong type.
        QTest::newRow("missing") << QJsonObject{} << QJsonValue("Missing 'buttonIndex' array");
    }

    void shifterMappingReadsOverTheDefaults()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonValue, expected);
        ApiRig api;
        auto client = api.client();
        // Subscribed before the request, so that the change event is delivered to this client.
        QVERIFY(client->subscribe({"shifter_mapping_changed"}));
        const QByteArray before = api.storedState();
        const QJsonObject r = client->ask(QStringLiteral("set_shifter_mapping"), request);
        // A refused request must leave the stored state byte for byte as it was. The checks below
        // are for successful rows, hence the return.
        if (expected.isString()) {
            QCOMPARE(r.value("message").toString(), expected.toString());
            QCOMPARE(api.storedState(), before);
            return;
        }
        QCOMPARE(r.value("success").toBool(), true);
        // Exactly one change event is pushed, and it reaches the client ahead of the reply.
        QCOMPARE(names(client->earlier), QStringList{"shifter_mapping_changed"});
        QCOMPARE(client->ask(QStringLiteral("get_shifter_mapping")).value("data").toObject().value("buttonIndex"), expected);
    }

    void detectionRefusalsAndFailedResults_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        // A missing key and an invalid value get different messages, so a client can tell a
        // forgotten argument from a bad one.
        QTest::newRow("gear missing") << "start_shifter_detection" << QJsonObject{}
                                      << "Missing 'gearIndex' (0=neutral, 1=reverse, 2-8=gears 1-7)";
        QTest::newRow("gear 9") << "start_shifter_detection" << QJsonObject{{"gearIndex", 9}} << "Invalid gearIndex: must be 0-8";
        // The text 2 and the fraction 2.5 are refused, not converted or rounded to a gear that
        // would be valid.
        QTest::newRow("gear as text") << "start_shifter_detection" << QJsonObject{{"gearIndex", "2"}} << "Invalid gearIndex: must be 0-8";
        QTest::newRow("gear fraction") << "start_shifter_detection" << QJsonObject{{"gearIndex", 2.5}} << "Invalid gearIndex: must be 0-8";
        QTest::newRow("device missing") << "start_button_detection" << QJsonObject{}
                                        << "Missing 'deviceName' (e.g. 'wheelbase', 'pedals', 'shifter')";
        // Device names are matched case-sensitively, as the ESC mode words are.
        QTest::newRow("device case") << "start_button_detection" << QJsonObject{{"deviceName", "Wheelbase"}}
                                     << "Invalid deviceName: must be 'wheelbase', 'pedals', or 'shifter'";
        QTest::newRow("device number") << "start_button_detection" << QJsonObject{{"deviceName", 1}}
                                       << "Invalid deviceName: must be 'wheelbase', 'pedals', or 'shifter'";
    }

    void detectionRefusalsAndFailedResults()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        // These refusals come back under the request's own event name with success false, unlike
        // the error event of the mapping requests.
        QCOMPARE(client->ask(event, data), (QJsonObject{{"event", event}, {"success", false}, {"message", message}}));
    }

    void detectionWithoutTheDevicePushesTheFailureFirst()
    {
        // Unlike the other detection tests, this one connects no devices, so detection cannot
        // succeed.
        ApiRig api(false);
        auto client = api.client();
        QVERIFY(client->subscribe({"shifter_detection_result", "button_detection_result"}));
        // The request itself succeeds, as its arguments are valid. That nothing could be detected
        // is told by the pushed result, which comes before the reply.
        QCOMPARE(client->ask(QStringLiteral("start_shifter_detection"), {{"gearIndex", 3}}),
                 (QJsonObject{{"event", "start_shifter_detection"}, {"success", true}, {"gearIndex", 3}}));
        QCOMPARE(client->earlier.size(), 1);
        // The gear name lags the index by one, because index 0 is neutral and 1 is reverse: index
        // 3 is Gear 2. A button index of -1 means none was found.
        QCOMPARE(kivotest::parse(client->earlier.first()).value("data").toObject(),
                 (QJsonObject{{"gearIndex", 3}, {"gearName", "Gear 2"}, {"buttonIndex", -1}, {"success", false}}));
        QCOMPARE(client->ask(QStringLiteral("start_button_detection"), {{"deviceName", "pedals"}}).value("deviceName").toString(),
                 QStringLiteral("pedals"));
        // The list now holds the pushes of the second request, so its first entry is the button
        // result, which has no gear fields. Using value(0) gives an empty string if nothing was
        // pushed, which fails the comparison without an out-of-range access.
        QCOMPARE(kivotest::parse(client->earlier.value(0)).value("data").toObject(),
                 (QJsonObject{{"buttonIndex", -1}, {"success", false}}));
    }

    void shifterDetectionLearnsAButton()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        auto client = api.client();
        QVERIFY(client->subscribe({"shifter_detection_started", "shifter_detection_result", "shifter_mapping_changed"}));
        client->ask(QStringLiteral("start_shifter_detection"), {{"gearIndex", 1}});
        QCOMPARE(names(client->earlier), QStringList{"shifter_detection_started"});
        // The button goes down after detection has started, so its press is what detection sees.
        api.rig.setShifterButton(11, true);
        const QJsonObject result = client->takeEvent(QStringLiteral("shifter_detection_result"));
        QCOMPARE(result.value("data").toObject(),
                 (QJsonObject{{"gearIndex", 1}, {"gearName", "Reverse"}, {"buttonIndex", 11}, {"success", true}}));
        // The learned button is stored in the mapping without a further request: slot 1, reverse,
        // now holds button 11.
        QCOMPARE(client->takeEvent(QStringLiteral("shifter_mapping_changed")).value("data").toObject().value("buttonIndex").toArray().at(1).toInt(), 11);
        // Shifter detection has already delivered its result and button detection was not started
        // here, yet stopping either one still succeeds.
        QCOMPARE(client->ask(QStringLiteral("cancel_shifter_detection")).value("success").toBool(), true);
        QCOMPARE(client->ask(QStringLiteral("stop_button_detection")).value("success").toBool(), true);
    }

    void wheelFfbSettings()
    {
        ApiRig api(false);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_wheel_ffb"}));
        // Strength is limited to 1, so 1.5 reads back as 1.0. Enabling has no effect without a
        // capable wheel, and the reply shows the resulting state, not the requested one.
        QJsonObject r = client->ask(QStringLiteral("set_wheel_ffb"), {{"strength", 1.5}, {"enabled", true}, {"feel", QJsonObject{{"bumps", 0.2}}}});
        QCOMPARE(r.value("success").toBool(), true);
        // Changing strength and feel while the output stays off pushes no event to subscribers.
        QVERIFY(client->earlier.isEmpty());
        QJsonObject d = r.value("data").toObject();
        QCOMPARE(d.value("strength").toDouble(), 1.0);
        QCOMPARE(d.value("enabled").toBool(), false);
        QCOMPARE(d.value("capable").toBool(), false);
        // The value passes through a float on its way, so the reply carries 0.2f widened to a
        // double, which is not quite the double 0.2.
        QCOMPARE(d.value("feel").toObject().value("bumps").toDouble(), 0.2f);
        // Feel entries left out of the request keep their value.
        QCOMPARE(d.value("feel").toObject().value("weight").toDouble(), 1.0);
        QCOMPARE(d.value("receiver").toString(), QStringLiteral("unknown"));
        r = client->ask(QStringLiteral("set_wheel_ffb"), {{"strength", "x"}, {"autoEngage", "yes"}});
        // Text as strength gives 0 instead of keeping 1.0, so a malformed request cannot leave the
        // force high. The default of -1 tells a real 0 from a missing key.
        QCOMPARE(r.value("data").toObject().value("strength").toDouble(-1), 0.0);
        QCOMPARE(r.value("data").toObject().value("autoEngage").toBool(), false);

        const QJsonObject check = client->ask(QStringLiteral("check_wheel_ffb")).value("data").toObject();
        QCOMPARE(check, (QJsonObject{{"enumerated", false}, {"ffbCapable", false}, {"exclusive", false}, {"hasFfbAxis", false},
                                     {"constantForce", false}, {"full", false}, {"partial", false}, {"receiver", "unknown"},
                                     {"errorCode", "0x00000000"}}));
        // Without a capable wheel the test force is refused, whatever its level.
        QCOMPARE(client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", 0.5}}).value("message").toString(),
                 QStringLiteral("No FFB-capable wheel connected"));
    }

    void wheelFfbWithAWheel()
    {
        ApiRig api;
        // Shortens the flush period to 20 ms and the test pulse to 50 ms so that the test runs
        // quickly. It is set before anything is played or sent.
        api.handler<velarc::WsAxisHandler>()->setFfbTimings(20, 50);
        QVERIFY(api.connectAll());
        auto client = api.client();
        QVERIFY(client->subscribe({"event_wheel_ffb", "event_wheel_ffb_level"}));
        const QJsonObject r = client->ask(QStringLiteral("set_wheel_ffb"), {{"enabled", true}});
        // The event is required when the output really came on; if the reply says it stayed off,
        // no push is expected.
        if (r.value("data").toObject().value("enabled").toBool())
            QCOMPARE(names(client->earlier), QStringList{"event_wheel_ffb"});
        // Levels that are out of range or no number are still accepted; testForceEndsAfterThePulse
        // looks at the force that a level of 3 produces.
        QCOMPARE(client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", 3}}).value("success").toBool(), true);
        QCOMPARE(client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", "x"}}).value("success").toBool(), true);
        // Levels are flushed once per period, the newest only.
        for (float level : {0.1f, 0.2f, 0.3f})
            emit api.controller().ffbLevelReceived(level);
        const QJsonObject level = client->takeEvent(QStringLiteral("event_wheel_ffb_level"));
        QCOMPARE(level.value("data").toObject().value("level").toDouble(), double(0.3f));
        // 150 ms spans several flush periods, so an older level still queued would show up here.
        QVERIFY(client->takeEvent(QStringLiteral("event_wheel_ffb_level"), 150).isEmpty());
        // The tests run with shortened timings, so the real periods are pinned separately.
        QCOMPARE(velarc::WsAxisHandler::FfbLevelFlushMs, 66);
        QCOMPARE(velarc::WsAxisHandler::FfbTestPulseMs, 500);
    }

    void testForceEndsAfterThePulse()
    {
        ApiRig api;
        // The force is read right after each reply, which has to happen within this 80 ms pulse,
        // as the magnitude drops to 0 when it ends.
        api.handler<velarc::WsAxisHandler>()->setFfbTimings(20, 80);
        QVERIFY(api.connectAll());
        auto &v = velarc::platform::VirtualGameControllers::instance();
        using Type = velarc::platform::VirtualEvent::Type;
        // Searches the wheel's recorded effect changes from the newest back for the last constant
        // force. It returns -1 if there was none, so a force that was not set differs from one set
        // to 0.
        auto lastMagnitude = [&] {
            const auto e = v.events(api.rig.wheel, Type::EffectParameters);
            // The index is signed, as it must be able to pass below 0 to end the loop; an empty
            // event list starts it at -1 and skips the body.
            for (qsizetype i = e.size() - 1; i >= 0; --i) {
                if (e.at(i).effect == velarc::platform::EffectKind::ConstantForce)
                    return e.at(i).parameters.magnitude;
            }
            return -1;
        };
        auto client = api.client();
        QCOMPARE(client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", 3}}).value("success").toBool(), true);
        const int full = lastMagnitude();
        QVERIFY(full > 0);
        client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", 1}});
        QCOMPARE(lastMagnitude(), full);  // 3 plays as full force, 1
        QTRY_COMPARE(lastMagnitude(), 0); // the pulse ends on its own
        client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", 0.5}});
        QVERIFY(lastMagnitude() > 0);
        // Level 0 ends the running pulse at once: the magnitude is compared without waiting for
        // the timer.
        client->ask(QStringLiteral("action_test_wheel_ffb"), {{"level", 0}});
        QCOMPARE(lastMagnitude(), 0);
    }

    void motionOutput_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("host");
        // Port 0 in a row stands for the port the sender had before the request, which the test
        // reads at run time.
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("enabled");
        // The request is refused as a whole: the valid enabled key sent with the bad port is not
        // applied either.
        QTest::newRow("low port refused, enabled kept") << QJsonObject{{"port", 80}, {"enabled", true}} << false << "127.0.0.1" << 0 << false;
        QTest::newRow("port too high") << QJsonObject{{"port", 70000}} << false << "127.0.0.1" << 0 << false;
        QTest::newRow("blank host") << QJsonObject{{"host", "  "}, {"port", 20777}} << true << "127.0.0.1" << 20777 << false;
        QTest::newRow("host trimmed") << QJsonObject{{"host", " 127.0.0.2 "}} << true << "127.0.0.2" << 0 << false;
        // A fraction is treated as no port at all and keeps the old one with success, whereas a
        // whole number outside 1024 to 65535 is refused.
        QTest::newRow("fractional port keeps") << QJsonObject{{"port", 2000.5}} << true << "127.0.0.1" << 0 << false;
        QTest::newRow("enabled alone") << QJsonObject{{"enabled", true}} << true << "127.0.0.1" << 0 << true;
    }

    void motionOutput()
    {
        QFETCH(QJsonObject, request);
        QFETCH(bool, success);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, enabled);
        ApiRig api;
        velarc::MotionTelemetrySender *m = api.controller().motionTelemetrySender();
        QVERIFY(m);
        // Must be read before the request is sent, since the request may change it.
        const quint16 startPort = m->port();
        if (port == 0)
            port = startPort;
        auto client = api.client();
        QVERIFY(client->subscribe({"event_motion_output"}));
        const QJsonObject r = client->ask(QStringLiteral("set_motion_output"), request);
        QCOMPARE(r.value("success").toBool(), success);
        if (!success)
            QCOMPARE(r.value("message").toString(), QStringLiteral("Port must be 1024 to 65535"));
        QCOMPARE(m->host(), host);
        QCOMPARE(int(m->port()), port);
        QCOMPARE(m->isEnabled(), enabled);
        // In these rows the output event is pushed exactly when the request turns the output on.
        // Changing the host or port while it stays off pushes nothing.
        QCOMPARE(names(client->earlier).contains(QStringLiteral("event_motion_output")), enabled);
        const QJsonObject d = client->ask(QStringLiteral("get_motion_output")).value("data").toObject();
        // QJsonObject returns its keys sorted, so this list has to stay in alphabetical order.
        QCOMPARE(d.keys(), (QStringList{"available", "enabled", "host", "packetsSent", "port", "telemetryAgeMs"}));
        // Turns the sender off again before the rig is torn down, as one row leaves it on.
        m->setEnabled(false);
    }
};

QTEST_MAIN(TestWsAxisHandler)
#include "tst_wsaxishandler.moc"
