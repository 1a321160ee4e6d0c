// The SoC update handler over the API server on loopback, against a fake
// updater script.

#include "wstestsupport.h"

#include "core/velarccontroller.h"
#include "server/wssocupdatehandler.h"
#include "sim/controllerrig.h"
#include "sim/fakeupdater.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace velarc;
using namespace wstest;

namespace {

// Checks how update requests are turned into runs of an external updater and how its JSON answers
// become replies and progress pushes. Rig puts the handler behind a loopback server, points it at
// a fake script with preset answers and subscribes one client to the pushes. A test first sets the
// script's answers, then sends a request and compares the whole reply, the script's call log and
// the handler's running flag. After an accepted start the handler polls "status" by timer and
// pushes the results until a final state or the poll limit ends the run.
const QString Progress = QStringLiteral("event_soc_update_progress");

// Members are destroyed in reverse order, so the client goes first, then the server, and the fake
// updater outlives both.
struct Rig
{
    // The controller may be null, which is enough for the tests that don't transmit. The updater
    // and the timing are set before the handler is registered, and the client connects last
    // because the port is known only once the server listens.
    explicit Rig(VelarcController *controller = nullptr)
        : server(controller)
    {
        handler = new WsSocUpdateHandler(controller, &server);
        handler->setUpdater(updater.program(), updater.script());
        WsSocUpdateHandler::Timing t;
        // At 20 ms per poll a test sees several pushes quickly. A test that calls setTiming()
        // again passes a fresh Timing, so it has to set pollMs again too.
        t.pollMs = 20;
        handler->setTiming(t);
        server.registerHandler(handler);
        startOnLoopback(server);
        client.open(server.serverPort());
        // request() waits for the reply to the subscription, so the client is subscribed before a
        // test starts an update.
        request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{Progress}}}}});
    }
    QJsonObject ask(const QString &event) { return request({{"event", event}}); }
    // Sends a request and returns its reply; the pushes that come first are kept.
    QJsonObject request(const QJsonObject &r)
    {
        client.send(r);
        QJsonObject reply;
        // If the wait ends without a reply, the empty object is returned and the caller's
        // comparison fails. Messages that arrive after the reply stay queued for the next
        // request() or pushes().
        waitFor([&] {
            while (!client.messages.isEmpty()) {
                const QJsonObject o = parse(client.messages.takeFirst());
                if (o["event"].toString() == Progress) {
                    pushLog << o["data"].toObject();
                } else {
                    // Whatever isn't a progress push is taken as the reply, so there may be just
                    // one open request at a time.
                    reply = o;
                    return true;
                }
            }
            return false;
        });
        return reply;
    }
    // Doesn't wait: it moves the pushes that have already arrived to pushLog and returns the whole
    // log. To wait for a push, call it inside QTRY_VERIFY, which runs the event loop between
    // tries.
    QList<QJsonObject> pushes()
    {
        while (!client.messages.isEmpty()) {
            const QJsonObject o = parse(client.messages.first());
            // A message of another kind is left at the front of the queue, so that request() can
            // still find it.
            if (o["event"].toString() != Progress)
                break;
            client.messages.removeFirst();
            pushLog << o["data"].toObject();
        }
        return pushLog;
    }
    bool childRunning() const
    {
        // Looks among the QProcess children of the handler, at any depth. A process that is still
        // starting counts as running too.
        for (QProcess *p : handler->findChildren<QProcess *>())
            if (p->state() != QProcess::NotRunning)
                return true;
        return false;
    }

    kivotest::FakeUpdater updater;
    WebSocketServer server;
    WsSocUpdateHandler *handler = nullptr;
    JsonClient client;
    // Filled by both request() and pushes() and never cleared, so first() is the first push since
    // the rig was made.
    QList<QJsonObject> pushLog;
};

} // namespace

class TestWsSocUpdateHandler : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the request, the updater command it must lead to, the raw output of the
    // script and the complete reply.
    void repliesFollowTheUpdatersAnswer_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonObject>("reply");

        // 100,000 bytes are more than a Linux pipe holds by default (65,536), so the answer
        // doesn't fit through in one piece.
        const QByteArray notJson = QByteArray(100000, 'x');
        // Blanks before the object, a line break inside it and a newline after it are accepted.
        // The snake_case keys become camelCase, and the markup in the notes is passed on
        // unescaped.
        QTest::newRow("check ok") << "soc_update_check" << "check"
                                  << QByteArray(R"(  {"ok":true,"current_version":"1.0","latest_version":"1.1",
                                                 "update_available":true,"notes":"<b>fixes</b>"})"
                                                "\n")
                                  << QJsonObject{{"event", "soc_update_check"}, {"success", true},
                                                 {"currentVersion", "1.0"}, {"latestVersion", "1.1"},
                                                 {"updateAvailable", true}, {"notes", "<b>fixes</b>"}};
        // Missing keys don't fail the check: the reply still has all four, as empty strings and
        // false.
        QTest::newRow("check ok, keys missing") << "soc_update_check" << "check" << QByteArray(R"({"ok":true})")
                                                << QJsonObject{{"event", "soc_update_check"}, {"success", true},
                                                               {"currentVersion", ""}, {"latestVersion", ""},
                                                               {"updateAvailable", false}, {"notes", ""}};
        QTest::newRow("check error") << "soc_update_check" << "check" << QByteArray(R"({"ok":false,"error":"no net"})")
                                     << QJsonObject{{"event", "soc_update_check"}, {"success", false}, {"message", "no net"}};
        // An error that isn't a string can't be shown as it is, so the default text for a failed
        // check takes its place.
        QTest::newRow("check error not a string")
            << "soc_update_check" << "check" << QByteArray(R"({"ok":false,"error":5})")
            << QJsonObject{{"event", "soc_update_check"}, {"success", false}, {"message", "Could not check for updates"}};
        // An array and a bare scalar parse as JSON but aren't objects, so they get the same
        // message as garbage and as empty output.
        QTest::newRow("check array") << "soc_update_check" << "check" << QByteArray("[1,2]")
                                     << QJsonObject{{"event", "soc_update_check"}, {"success", false},
                                                    {"message", "Unexpected updater response"}};
        QTest::newRow("check scalar") << "soc_update_check" << "check" << QByteArray("true")
                                      << QJsonObject{{"event", "soc_update_check"}, {"success", false},
                                                     {"message", "Unexpected updater response"}};
        QTest::newRow("check long garbage") << "soc_update_check" << "check" << notJson
                                            << QJsonObject{{"event", "soc_update_check"}, {"success", false},
                                                           {"message", "Unexpected updater response"}};
        QTest::newRow("check nothing") << "soc_update_check" << "check" << QByteArray()
                                       << QJsonObject{{"event", "soc_update_check"}, {"success", false},
                                                      {"message", "Unexpected updater response"}};
        QTest::newRow("start refused, no texts") << "soc_update_start" << "start" << QByteArray(R"({"ok":false})")
                                                 << QJsonObject{{"event", "soc_update_start"}, {"success", false},
                                                                {"message", "Could not start the update"}};
        // Both texts are given here, and "message" wins over "error". The next row shows that
        // "error" is used when it stands alone.
        QTest::newRow("start refused, message first")
            << "soc_update_start" << "start" << QByteArray(R"({"ok":false,"message":"busy","error":"e"})")
            << QJsonObject{{"event", "soc_update_start"}, {"success", false}, {"message", "busy"}};
        QTest::newRow("start refused, error") << "soc_update_start" << "start" << QByteArray(R"({"ok":false,"error":"e"})")
                                              << QJsonObject{{"event", "soc_update_start"}, {"success", false}, {"message", "e"}};
        QTest::newRow("cancel ok") << "soc_update_cancel" << "cancel" << QByteArray(R"({"ok":true,"message":"bye"})")
                                   << QJsonObject{{"event", "soc_update_cancel"}, {"success", true}, {"message", "bye"}};
        // Cancel has no default text: even with no output at all the message is empty, where a
        // check would say "Unexpected updater response".
        QTest::newRow("cancel nothing") << "soc_update_cancel" << "cancel" << QByteArray()
                                        << QJsonObject{{"event", "soc_update_cancel"}, {"success", false}, {"message", ""}};
        QTest::newRow("reboot ok") << "soc_update_reboot" << "reboot" << QByteArray(R"({"ok":true})")
                                   << QJsonObject{{"event", "soc_update_reboot"}, {"success", true}, {"message", ""}};
    }
    void repliesFollowTheUpdatersAnswer()
    {
        QFETCH(QString, event);
        QFETCH(QString, command);
        QFETCH(QByteArray, answer);
        QFETCH(QJsonObject, reply);
        Rig rig;
        rig.updater.setAnswer(command, answer);
        // The whole object is compared, so a surplus key in the reply fails the row just as a
        // missing one does.
        QCOMPARE(rig.ask(event), reply);
        // One request leads to exactly one updater run, with no retry after a bad answer.
        QCOMPARE(rig.updater.calls(), QStringList{command});
        // Holds for the "start" rows as well, because in all of them the updater refuses.
        QVERIFY(!rig.handler->isUpdateRunning());
    }

    void unknownNamesAreUnhandled()
    {
        Rig rig;
        // Called directly, without the server in between, with a name the handler has no case for.
        // The name comes back as "source", and the updater isn't run.
        QCOMPARE(rig.handler->handle("soc_update_status", {}),
                 (QJsonObject{{"event", "error"}, {"source", "soc_update_status"},
                              {"message", "Unhandled event in SOC update handler"}}));
        QCOMPARE(rig.updater.calls(), QStringList{});
    }

    void aMissingInterpreterIsReported()
    {
        Rig rig;
        // The script stays valid and just the interpreter is missing, so the process itself can't
        // start. That gives another message than a process that runs but prints nothing usable.
        rig.handler->setUpdater(QStringLiteral("/nonexistent/python3"), rig.updater.script());
        QCOMPARE(rig.ask("soc_update_check")["message"].toString(), QStringLiteral("Updater is not available on this device"));
        // For cancel the reason isn't passed on: the message stays empty.
        QCOMPARE(rig.ask("soc_update_cancel"), (QJsonObject{{"event", "soc_update_cancel"}, {"success", false}, {"message", ""}}));
        QCOMPARE(rig.ask("soc_update_start")["message"].toString(), QStringLiteral("Updater is not available on this device"));
        QVERIFY(!rig.handler->isUpdateRunning());
    }

    void theDefaultUpdaterIsMissingHere()
    {
        // With python3 present and the script absent, the interpreter starts, fails to open the
        // script and prints nothing to standard output. Without python3 the answer would be a
        // different one, and an installed script would really run.
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()
            || QFile::exists(WsSocUpdateHandler::DefaultScript))
            QSKIP("needs python3 and no updater script installed");
        // Rig can't be used here, since its constructor replaces the default updater with the fake
        // one.
        WebSocketServer server(nullptr);
        WsSocUpdateHandler handler(nullptr, &server);
        QCOMPARE(handler.runUpdater(QStringLiteral("check"), 20000),
                 (QJsonObject{{"ok", false}, {"error", "Unexpected updater response"}}));
    }

    void aStuckUpdaterIsKilled()
    {
        Rig rig;
        WsSocUpdateHandler::Timing t;
        // Both limits are lowered, so the check is cut off after 200 ms whichever of the two
        // applies to it.
        t.longMs = 200;
        t.shortMs = 200;
        t.pollMs = 20;
        rig.handler->setTiming(t);
        rig.updater.setSleep("check", 30);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.ask("soc_update_check")["message"].toString(), QStringLiteral("Updater timed out"));
        // The bound is 50 times the 200 ms limit, which leaves room for a slow machine.
        QVERIFY(clock.elapsed() < 10000);
        // Checked without waiting: the process must already be gone when the reply arrives.
        QVERIFY(!rig.childRunning());
    }

    void anUpdateIsFollowedToItsEnd()
    {
        Rig rig;
        // The "target_version" of the updater's answer becomes "latestVersion" in the reply.
        rig.updater.setAnswer("start", R"({"ok":true,"target_version":"2.0"})");
        rig.updater.setAnswer("status", R"({"state":"downloading","percent":40})");
        QCOMPARE(rig.ask("soc_update_start"),
                 (QJsonObject{{"event", "soc_update_start"}, {"success", true}, {"latestVersion", "2.0"}}));
        QVERIFY(rig.handler->isUpdateRunning());
        // The handler refuses the second start by itself. The count below stays at 1, so the
        // updater wasn't asked again.
        QCOMPARE(rig.ask("soc_update_start"),
                 (QJsonObject{{"event", "soc_update_start"}, {"success", false},
                              {"message", "An update is already in progress"}}));
        QCOMPARE(rig.updater.count("start"), 1);
        // The status answer doesn't change in between, so two pushes show that a poll is pushed
        // even when it brings nothing new.
        QTRY_VERIFY(rig.pushes().size() >= 2);
        // "percent" is pushed as "progress" and a missing message as an empty string, but
        // "latestVersion" is left out when the answer has no target version.
        QCOMPARE(rig.pushes().first(), (QJsonObject{{"state", "downloading"}, {"progress", 40}, {"message", ""}}));
        QVERIFY(rig.handler->isUpdateRunning());

        // "success" is a final state: the handler pushes it once and then stops polling.
        rig.updater.setAnswer("status", R"({"state":"success","percent":100,"message":"done","target_version":"2.0"})");
        QTRY_VERIFY(!rig.handler->isUpdateRunning());
        QCOMPARE(rig.pushes().last(),
                 (QJsonObject{{"state", "success"}, {"progress", 100}, {"message", "done"}, {"latestVersion", "2.0"}}));
        const int polls = rig.updater.count("status");
        const int pushes = int(rig.pushes().size());
        // 150 ms is time for about seven polls of 20 ms, so a timer that was still running would
        // raise the counts.
        spin(150);
        QCOMPARE(rig.updater.count("status"), polls);
        QCOMPARE(int(rig.pushes().size()), pushes);
        QCOMPARE(polls, pushes);

        // A finished run doesn't block the next one, whose poll count begins at 0 again.
        QCOMPARE(rig.ask("soc_update_start")["success"].toBool(), true);
        QCOMPARE(rig.handler->pollCount(), 0);
    }

    void statusAnswersThatAreNotStatus_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonObject>("push");
        QTest::newRow("nothing") << QByteArray() << QJsonObject{{"state", "idle"}, {"progress", 0}, {"message", ""}};
        // The word "success" inside an array is not a state, so it must not end the run.
        QTest::newRow("array") << QByteArray("[\"success\"]") << QJsonObject{{"state", "idle"}, {"progress", 0}, {"message", ""}};
        // Values of the wrong type fall back one by one: 7 becomes "idle", "50" becomes 0 and the
        // array becomes an empty text.
        QTest::newRow("wrong types") << QByteArray(R"({"state":7,"percent":"50","message":[1]})")
                                     << QJsonObject{{"state", "idle"}, {"progress", 0}, {"message", ""}};
        // 1e300 doesn't fit an int, and converting it directly is undefined in C++. It is capped
        // at 1000000000, not at 100.
        QTest::newRow("huge percent") << QByteArray(R"({"state":"installing","percent":1e300})")
                                      << QJsonObject{{"state", "installing"}, {"progress", 1000000000}, {"message", ""}};
    }
    // Without a final "state" the polling goes on, even when the push says "idle".
    void statusAnswersThatAreNotStatus()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QJsonObject, push);
        Rig rig;
        rig.updater.setAnswer("start", R"({"ok":true})");
        rig.updater.setAnswer("status", answer);
        QCOMPARE(rig.ask("soc_update_start")["success"].toBool(), true);
        // The third push shows that polling went on after two answers without a usable state.
        QTRY_VERIFY(rig.pushes().size() >= 3);
        QCOMPARE(rig.pushes().first(), push);
        QVERIFY(rig.handler->isUpdateRunning());
    }

    // A status answer that never comes: the event loop keeps running, every
    // tick counts, and at the limit the run ends with no process left.
    void aHangingStatusPollBlocksNothing()
    {
        Rig rig;
        WsSocUpdateHandler::Timing t;
        // Short ticks bring the poll limit close. The time-out of a single poll keeps its default
        // here, unlike in the next test.
        t.pollMs = 5;
        rig.handler->setTiming(t);
        rig.updater.setAnswer("start", R"({"ok":true})");
        rig.updater.setSleep("status", 60);
        QCOMPARE(rig.ask("soc_update_start")["success"].toBool(), true);
        QTRY_COMPARE(rig.updater.count("status"), 1);
        // Requests are still answered while the poll hangs.
        QCOMPARE(rig.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.handler->isUpdateRunning(), 20000);
        // The run ends on the first tick beyond the limit, and that tick is counted too.
        QCOMPARE(rig.handler->pollCount(), WsSocUpdateHandler::PollLimit + 1);
        // Ticks that find the poll still open push nothing, so the final failure is the one push
        // of the whole run.
        QCOMPARE(rig.pushes(), (QList<QJsonObject>{{{"state", "failed"}, {"message", "The update timed out"}, {"progress", 0}}}));
        // A tick doesn't start a second process while the first poll is open.
        QCOMPARE(rig.updater.count("status"), 1);
        // The killed process may need a moment to end after the run is over, hence the wait.
        QTRY_VERIFY(!rig.childRunning());
    }

    void aStatusPollIsKilledAfterItsTimeOut()
    {
        Rig rig;
        WsSocUpdateHandler::Timing t;
        t.pollMs = 20;
        // A status poll falls under shortMs. At 150 ms it spans about seven ticks of 20 ms before
        // it is killed.
        t.shortMs = 150;
        rig.handler->setTiming(t);
        rig.updater.setAnswer("start", R"({"ok":true})");
        rig.updater.setSleep("status", 60);
        QCOMPARE(rig.ask("soc_update_start")["success"].toBool(), true);
        QTRY_VERIFY(rig.pushes().size() >= 2);
        // A killed poll is pushed like an empty answer. It doesn't end the run, and the next poll
        // starts a new process.
        QCOMPARE(rig.pushes().first(), (QJsonObject{{"state", "idle"}, {"progress", 0}, {"message", ""}}));
        QVERIFY(rig.updater.count("status") >= 2);
        QVERIFY(rig.handler->isUpdateRunning());
    }

    void nothingRunsWhileTransmitting()
    {
        kivotest::ControllerRig cr;
        QVERIFY(cr.connectAll());
        VelarcController *c = &cr.controller();
        c->startTransmission();
        QTRY_VERIFY(c->isRunning());
        // Declared after the ControllerRig and so destroyed before it, which keeps the controller
        // alive as long as the handler.
        Rig rig(c);
        for (const char *event : {"soc_update_check", "soc_update_start", "soc_update_cancel", "soc_update_reboot"})
            QCOMPARE(rig.ask(event), (QJsonObject{{"event", event}, {"success", false}, {"message", "Stop transmission first"}}));
        // The refusal comes before the updater is touched, for cancel as well as for the others.
        QCOMPARE(rig.updater.calls(), QStringList{});
        c->stopTransmission();
        QTRY_VERIFY(!c->isRunning());
        // The same request goes through once transmission has stopped, so the refusal depends on
        // the running state at that moment.
        rig.updater.setAnswer("reboot", R"({"ok":true})");
        QCOMPARE(rig.ask("soc_update_reboot")["success"].toBool(), true);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWsSocUpdateHandler)
#include "tst_wssocupdatehandler.moc"
