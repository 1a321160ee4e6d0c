// The button mapping events against the real controller over a real socket.

#include "core/buttonmapping.h"
#include "core/velarccontroller.h"
#include "server/wsbuttonhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;

namespace {

// Builds the request form of one mapping with three keys only. The other fields are left out on
// purpose, so a test that reads the mapping back sees the defaults filled in on the receiving
// side.
QJsonObject mapping(int button, int channel, int output = 2047)
{
    return QJsonObject{{"buttonIndex", button}, {"channel", channel}, {"outputValue", output}};
}

// Reads the indices straight from the controller in stored order, so comparing the result checks
// position as well as content.
QList<int> buttons(velarc::VelarcController &c)
{
    QList<int> out;
    for (const velarc::ButtonMapping &m : c.buttonMappings().mappings)
        out << m.buttonIndex;
    return out;
}

} // namespace

// Each test builds its own ApiRig, so no mapping carries over from one test or data row to the
// next. The slots ending in _data supply the rows for the test of the same name.
class TestWsButtonHandler : public QObject
{
    Q_OBJECT

private slots:
    void replaceAllKeepsOneMappingPerButton()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        // Channels 0 and 15 go through here, although action_add_button_mapping refuses 0, 1 and
        // 12. Replacing the whole list does not apply that channel check.
        const QJsonArray list{mapping(5, 4, 100), mapping(7, 0), mapping(5, 15, 300), QJsonValue(3), QJsonObject{}};
        QCOMPARE(client->ask("set_button_mappings", {{"mappings", list}}),
                 (QJsonObject{{"event", "set_button_mappings"}, {"success", true}}));
        // Equal buttons stored once at the first place with the last values;
        // the non-object and the empty object collapse into one -1 mapping.
        QCOMPARE(buttons(api.controller()), (QList<int>{5, 7, -1}));
        const auto &m = api.controller().buttonMappings().mappings;
        QCOMPARE(m.at(0).channel, 15);
        QCOMPARE(m.at(0).outputValue, 300);
        QCOMPARE(m.at(1).channel, 0);

        const QJsonObject r = client->ask("get_button_mappings");
        // A read answers with "data" and no "success" key, unlike the replies to the changing
        // events.
        QVERIFY(!r.contains("success"));
        const QJsonArray back = r.value("data").toObject().value("mappings").toArray();
        QCOMPARE(back.size(), 3);
        const QJsonObject first = back.at(0).toObject();
        // The exact key count pins the wire form, so a field added to the reply fails here until
        // the test is updated.
        QCOMPARE(first.size(), 10);
        QVERIFY(!first.contains("extraButtons"));
        // mapping() sent none of the keys checked from here on, so these are the default values.
        QCOMPARE(first.value("startValue").toInt(), 1024);
        QCOMPARE(first.value("rateUnitsPerSec").toInt(), 1024);
        QCOMPARE(first.value("maxValue").toInt(), 2047);
        QCOMPARE(first.value("name").toString(), QString());
        QCOMPARE(first.value("activatesPitLimiter").toBool(), false);
    }

    // Reading the list and sending it back unchanged is not lossless: the reply leaves out
    // extraButtons, so the set that comes back has none.
    void replaceAllDropsExtraButtonsAndNullClears()
    {
        ApiRig api;
        velarc::ButtonMappingSet set;
        velarc::ButtonMapping m;
        m.buttonIndex = 9;
        m.extraButtons = {10, 11};
        set.mappings << m;
        // The set goes in through the controller because the JSON list cannot be used to show that
        // extra buttons were there before.
        api.controller().setButtonMappings(set);
        auto client = api.client();
        const QJsonArray back = client->ask("get_button_mappings").value("data").toObject().value("mappings").toArray();
        QCOMPARE(client->ask("set_button_mappings", {{"mappings", back}}).value("success").toBool(), true);
        QCOMPARE(api.controller().buttonMappings().mappings.size(), 1);
        QVERIFY(api.controller().buttonMappings().mappings.at(0).extraButtons.isEmpty());

        // A null "mappings" counts as an empty list and clears the set, while a missing key,
        // tested below, is an error.
        QCOMPARE(client->ask("set_button_mappings", {{"mappings", QJsonValue::Null}}).value("success").toBool(), true);
        QVERIFY(api.controller().buttonMappings().mappings.isEmpty());

        // Stored again so that the refused request has something to lose; the size of 1 afterwards
        // shows that it changed nothing.
        api.controller().setButtonMappings(set);
        QCOMPARE(client->ask("set_button_mappings", {}),
                 (QJsonObject{{"event", "set_button_mappings"}, {"success", false}, {"message", "Missing 'mappings' array"}}));
        QCOMPARE(api.controller().buttonMappings().mappings.size(), 1);
    }

    // An empty message marks a row that must be accepted. Channels 1 and 12 lie just outside the
    // allowed range, 2 and 11 on its edges.
    void addChecksTheChannel_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        const QString channelMessage = "Channel must be 2-11 (0-1 reserved for steering/throttle)";
        QTest::newRow("no button") << QJsonObject{{"channel", 4}} << "Missing 'buttonIndex' parameter";
        QTest::newRow("channel 0") << mapping(3, 0) << channelMessage;
        QTest::newRow("channel 1") << mapping(3, 1) << channelMessage;
        QTest::newRow("channel 12") << mapping(3, 12) << channelMessage;
        // 1.5 is not a whole number, so reading it as an int gives the fallback 3, which then
        // passes the range check.
        QTest::newRow("channel fraction reads 3") << QJsonObject{{"buttonIndex", 3}, {"channel", 1.5}} << QString();
        QTest::newRow("channel 2") << mapping(3, 2) << QString();
        QTest::newRow("channel 11") << mapping(3, 11) << QString();
        // The key is present, so the check for a missing button passes; the string is not a number
        // and reads as -1, and a mapping is still added.
        QTest::newRow("button string reads -1") << QJsonObject{{"buttonIndex", "3"}} << QString();
    }

    void addChecksTheChannel()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        // Taken before the request, so a refused add can be shown to leave the stored state
        // untouched as well as the list in memory.
        const QByteArray before = api.storedState();
        const QJsonObject r = client->ask("action_add_button_mapping", data);
        QCOMPARE(r.value("event").toString(), QStringLiteral("action_add_button_mapping"));
        if (!message.isEmpty()) {
            QCOMPARE(r, (QJsonObject{{"event", "action_add_button_mapping"}, {"success", false}, {"message", message}}));
            QVERIFY(api.controller().buttonMappings().mappings.isEmpty());
            QCOMPARE(api.storedState(), before);
            return;
        }
        QCOMPARE(r, (QJsonObject{{"event", "action_add_button_mapping"}, {"success", true}}));
        QCOMPARE(api.controller().buttonMappings().mappings.size(), 1);
    }

    // An add for a known button replaces the whole mapping instead of merging into it. Button 1
    // starts on channel 4, and an add without a channel moves it to the default 3 while it stays
    // first in the list.
    void addReplacesInPlaceAndDefaultsToChannelThree()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->ask("set_button_mappings", {{"mappings", QJsonArray{mapping(1, 4), mapping(2, 5)}}})
                    .value("success").toBool());
        QVERIFY(client->ask("action_add_button_mapping", {{"buttonIndex", 1}, {"outputValue", 10}}).value("success").toBool());
        QCOMPARE(buttons(api.controller()), (QList<int>{1, 2}));
        QCOMPARE(api.controller().buttonMappings().mappings.at(0).channel, 3);
        QCOMPARE(api.controller().buttonMappings().mappings.at(0).outputValue, 10);
        // Button 8 is not in the list yet, so it is appended after 1 and 2.
        QVERIFY(client->ask("action_add_button_mapping", {{"buttonIndex", 8}, {"channel", 6}}).value("success").toBool());
        QCOMPARE(buttons(api.controller()), (QList<int>{1, 2, 8}));
    }

    // The "left" column holds the button indices expected afterwards; on refused rows it is the
    // full list.
    void remove_data()
    {
        QTest::addColumn<QJsonValue>("index");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("left");
        const QString invalid = "Missing or invalid 'index' parameter";
        QTest::newRow("first") << QJsonValue(0) << QString() << QList<int>{2, 3};
        QTest::newRow("last") << QJsonValue(2) << QString() << QList<int>{1, 2};
        // With three mappings the last index is 2, so 3 is the first one past the end. It is a
        // valid number and gets the range message, not the one for invalid input.
        QTest::newRow("count") << QJsonValue(3) << "Index 3 out of range (count: 3)" << QList<int>{1, 2, 3};
        QTest::newRow("negative") << QJsonValue(-1) << invalid << QList<int>{1, 2, 3};
        QTest::newRow("fraction") << QJsonValue(1.5) << invalid << QList<int>{1, 2, 3};
        QTest::newRow("string") << QJsonValue("1") << invalid << QList<int>{1, 2, 3};
        // 1e20 is whole but does not fit an int, so it is refused as invalid and not as out of
        // range.
        QTest::newRow("huge") << QJsonValue(1e20) << invalid << QList<int>{1, 2, 3};
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << invalid << QList<int>{1, 2, 3};
    }

    void remove()
    {
        QFETCH(QJsonValue, index);
        QFETCH(QString, message);
        QFETCH(QList<int>, left);
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->ask("set_button_mappings", {{"mappings", QJsonArray{mapping(1, 4), mapping(2, 5), mapping(3, 6)}}})
                    .value("success").toBool());
        QJsonObject data;
        // An undefined index stands for a request without the key, so nothing is inserted.
        if (!index.isUndefined())
            data.insert("index", index);
        const QJsonObject r = client->ask("action_remove_button_mapping", data);
        if (message.isEmpty())
            QCOMPARE(r, (QJsonObject{{"event", "action_remove_button_mapping"}, {"success", true}}));
        else
            QCOMPARE(r, (QJsonObject{{"event", "action_remove_button_mapping"}, {"success", false}, {"message", message}}));
        // Checked on both paths: a removal takes out just the addressed entry, and a refusal keeps
        // all three.
        QCOMPARE(buttons(api.controller()), left);
    }

    void clearEmptiesTheSetAndPushesNothing()
    {
        ApiRig api;
        auto client = api.client();
        // Subscribed before the first change, so a push of either event could reach this client.
        QVERIFY(client->subscribe({"event_button_mappings_changed", "event_profile_changed"}));
        QVERIFY(client->ask("set_button_mappings", {{"mappings", QJsonArray{mapping(1, 4)}}}).value("success").toBool());
        QCOMPARE(client->ask("action_clear_button_mappings", {{"x", 1}}),
                 (QJsonObject{{"event", "action_clear_button_mappings"}, {"success", true}}));
        QVERIFY(api.controller().buttonMappings().mappings.isEmpty());
        // The count covers the messages that came ahead of the reply to the last request, here the
        // clear.
        QCOMPARE(client->pushesBefore, 0);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below it for the test
// to link.
QTEST_MAIN(TestWsButtonHandler)
#include "tst_wsbuttonhandler.moc"
