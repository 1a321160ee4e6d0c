// The firmware handler over the API server on loopback: UF2 runs against the
// simulated RP2040 board, SoC runs against the simulated transmitter, the
// release files on a loopback HTTP server.

#include "wstestsupport.h"

#include "core/appversion.h"
#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "server/wsfirmwarehandler.h"
#include "sim/controllerrig.h"
#include "sim/simrp2040board.h"
#include "sim/simtransmitter.h"
#include "sim/tempenvironment.h"
#include "sim/tileserver.h"
#include "sim/uf2builder.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <mutex>

using namespace velarc;
using namespace wstest;
using kivotest::SimRp2040Board;
using kivotest::TileServer;

namespace {

// Runs the firmware handler through whole updates with simulated hardware, following a run by its
// progress pushes. Rig starts a file server, a controller, the API server and a subscribed client;
// a test then puts release files in place, connects a simulated device and asks for an update. The
// reply only says whether the run started, so tests wait for the handler to end and then for its
// last push to arrive. The final checks look at the push sequence, the status reply and what the
// device received. The last test calls the handler directly, without a client.
const QString Progress = QStringLiteral("event_firmware_progress");
const QString DownloadFailed = QStringLiteral("Could not download the update. Please check your internet connection.");
const QString CheckFailed = QStringLiteral("Could not check for updates. Please check your internet connection.");

// Release files by path; a missing path is a 404.
struct Release
{
    Release()
    {
        // Keeps the requests to the loopback server from being sent through a proxy set up on the
        // machine. The setting applies to the whole process.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // The files are looked up at each request, so a test can add or replace one while the
        // server is running. The handler holds this, so a Release must stay where it was built.
        server.setHandler([this](const QString &path) {
            TileServer::Response r;
            r.contentType = "application/octet-stream";
            if (!files.contains(path)) {
                r.status = 404;
                r.body = "Not found";
                return r;
            }
            return files.value(path);
        });
        server.listen();
    }
    void set(const QString &path, const QByteArray &body)
    {
        TileServer::Response r;
        r.body = body;
        r.contentType = "application/octet-stream";
        files.insert(path, r);
    }
    TileServer server;
    QHash<QString, TileServer::Response> files;
};

// Replies per command from the simulated transmitter's thread.
class Answers
{
public:
    // Replaces all replies to the command, also in the middle of a run. The lock is needed because
    // the simulated transmitter calls answer() from its own thread.
    void set(const QString &command, const QStringList &replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies[command] = replies;
    }
    // Returns a copy made under the lock. A command without an entry gets an empty list, so the
    // transmitter stays silent.
    QStringList answer(const QString &line)
    {
        std::lock_guard lock(m_mutex);
        return m_replies.value(line);
    }

private:
    std::mutex m_mutex;
    QHash<QString, QStringList> m_replies;
};

// The setup shared by most tests. Members are destroyed in reverse order, so the temporary
// environment, declared first, outlives everything that may use its settings.
struct Rig
{
    Rig()
    {
        // The addresses are stored before the controller and the handler exist, so both find the
        // loopback server whenever they read them.
        QSettings s;
        s.setValue("firmware/receiverUrl", release.server.baseUrl() + "/rx/");
        s.setValue("firmware/transmitterUrl", release.server.baseUrl() + "/tx/");
        s.setValue("firmware/transmitterSocUrl", release.server.baseUrl() + "/soc/");
        s.sync();
        controller = std::make_unique<VelarcController>();
        server = std::make_unique<WebSocketServer>(controller.get());
        handler = new WsFirmwareHandler(controller.get(), server.get());
        WsFirmwareHandler::Timing t;
        // Short intervals keep the runs quick. They are set before the handler is registered and
        // thus before a client can start a run.
        t.pollMs = 25;
        t.dfuCloseMs = 20;
        t.portSettleMs = 20;
        handler->setTiming(t);
        server->registerHandler(handler);
        startOnLoopback(*server);
        client.open(server->serverPort());
        // Without this subscription no progress would reach the client. Going through request()
        // also takes the reply off the queue, so it is not mistaken for the reply to a later
        // request.
        request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{Progress}}}}});
    }
    // Returns the immediate reply; the run itself goes on while the test waits.
    QJsonObject act(const QString &device)
    {
        return request({{"event", "action_update_firmware"}, {"data", QJsonObject{{"device", device}}}});
    }
    QJsonObject status() { return request({{"event", "get_firmware_status"}})["data"].toObject(); }
    // Sends a request and returns its reply; the pushes that come first are kept.
    QJsonObject request(const QJsonObject &r)
    {
        client.send(r);
        QJsonObject reply;
        // The first message that is not a progress push is taken as the reply, and what follows it
        // stays queued. If nothing comes in time the reply stays an empty object, which fails the
        // caller's comparison.
        waitFor([&] {
            while (!client.messages.isEmpty()) {
                const QJsonObject o = parse(client.messages.takeFirst());
                if (o["event"].toString() == Progress) {
                    pushLog << o["data"].toObject();
                } else {
                    reply = o;
                    return true;
                }
            }
            return false;
        });
        return reply;
    }
    // Moves the progress pushes waiting in the queue into the log and returns the whole log, not
    // just the new entries. It stops at the first other message, which is left for request().
    QList<QJsonObject> pushes()
    {
        while (!client.messages.isEmpty()) {
            const QJsonObject o = parse(client.messages.first());
            if (o["event"].toString() != Progress)
                break;
            client.messages.removeFirst();
            pushLog << o["data"].toObject();
        }
        return pushLog;
    }
    // Reads the handler's state directly, which can be ahead of the socket. The final push may
    // still be on its way, so tests also wait for lastMessage().
    bool ended() const
    {
        return handler->state() == WsFirmwareHandler::Done || handler->state() == WsFirmwareHandler::Failed;
    }
    // Collects what has arrived before looking, so it can be polled inside waitFor().
    QString lastMessage() { return pushes().isEmpty() ? QString() : pushes().last()["message"].toString(); }

    kivotest::TempEnvironment env;
    Release release;
    std::unique_ptr<VelarcController> controller;
    std::unique_ptr<WebSocketServer> server;
    WsFirmwareHandler *handler = nullptr;
    JsonClient client;
    QList<QJsonObject> pushLog;
};

// "state progress message" of the pushes that are not repeated per tick.
QStringList steps(const QList<QJsonObject> &pushes)
{
    // How often these messages appear depends on timing, so they would make an exact comparison
    // unstable.
    static const QStringList perTick = {"Device restarting...", "Installing update, please wait..."};
    QStringList out;
    for (const QJsonObject &p : pushes) {
        // The prefixes end in "(" and in a blank on purpose. "Downloading update..." is kept as a
        // step, while "Downloading update... 30%" is dropped.
        const QString m = p["message"].toString();
        if (perTick.contains(m) || m.startsWith("Preparing device for update... (")
            || m.startsWith("Downloading update... "))
            continue;
        out << QStringLiteral("%1 %2 %3").arg(p["state"].toString()).arg(p["progress"].toInt()).arg(m);
    }
    return out;
}

} // namespace

class TestWsFirmwareHandler : public QObject
{
    Q_OBJECT
private slots:
    // The setting is static and so covers all tests here: real ports of the machine stay out of
    // the list.
    void initTestCase() { SerialPortLister::setSystemPortsListed(false); }

    void queriesBeforeAnyRun()
    {
        Rig rig;
        // Before a run the kind is the receiver, and the reply has no version keys at all rather
        // than empty ones.
        QCOMPARE(rig.status(), (QJsonObject{{"state", "idle"}, {"device", "ORN Receiver"}}));
        QCOMPARE(rig.request({{"event", "get_app_version"}}),
                 (QJsonObject{{"event", "get_app_version"},
                              {"data", QJsonObject{{"version", "1.3.6"}, {"versionMajor", 1}, {"versionMinor", 3},
                                                   {"versionPatch", 6}}}}));
        // The same version is written here and in the reply above, so a new application version
        // means changing both.
        QCOMPARE(applicationVersion(), QStringLiteral("1.3.6"));
        // Calls the handler directly so that its own answer to an unknown event is seen, whatever
        // the server does with such an event.
        QCOMPARE(rig.handler->handle("get_firmware", {}),
                 (QJsonObject{{"event", "error"}, {"source", "get_firmware"},
                              {"message", "Unhandled event in firmware handler"}}));
    }

    void refusals_data()
    {
        QTest::addColumn<QJsonValue>("device");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("label");
        const QString missing = "Missing 'device' parameter (receiver|transmitter|soc)";
        // Undefined makes the test leave the key out. This row and the next two are refused before
        // a kind is stored, so the status still names the receiver.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << missing << "ORN Receiver";
        QTest::newRow("a number") << QJsonValue(5) << missing << "ORN Receiver";
        QTest::newRow("empty") << QJsonValue("") << missing << "ORN Receiver";
        // The word is matched without regard to case, and "soc" and "software" mean the same kind.
        QTest::newRow("SOC") << QJsonValue("SOC") << "Device not connected: ORN Transmitter Software"
                             << "ORN Transmitter Software";
        QTest::newRow("Software") << QJsonValue("Software") << "Device not connected: ORN Transmitter Software"
                                  << "ORN Transmitter Software";
        QTest::newRow("TRANSMITTER") << QJsonValue("TRANSMITTER") << "Device not connected: ORN Transmitter"
                                     << "ORN Transmitter";
        // An unknown word is not refused as such; it is taken as the receiver and fails only
        // because no receiver is connected.
        QTest::newRow("usb") << QJsonValue("usb") << "Device not connected: ORN Receiver" << "ORN Receiver";
    }
    // The kind is stored before the port check.
    void refusals()
    {
        QFETCH(QJsonValue, device);
        QFETCH(QString, message);
        QFETCH(QString, label);
        Rig rig;
        QJsonObject data;
        if (!device.isUndefined())
            data.insert("device", device);
        // Both events must refuse alike. The second one also shows that the first refusal left the
        // handler idle.
        for (const char *event : {"action_check_firmware", "action_update_firmware"}) {
            QCOMPARE(rig.request({{"event", event}, {"data", data}}),
                     (QJsonObject{{"event", event}, {"success", false}, {"message", message}}));
            QCOMPARE(rig.status(), (QJsonObject{{"state", "idle"}, {"device", label}}));
        }
        QVERIFY(rig.pushes().isEmpty());
    }

    void updatesTheBoard_data()
    {
        // 0 updates the receiver and 1 the transmitter board; the value selects the release
        // folder, the port to connect and the expected label.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("joined"); // the image joined with another chip's
        QTest::newRow("receiver") << 0 << "Receiver" << false;
        QTest::newRow("transmitter board") << 1 << "transmitter" << false;
        QTest::newRow("receiver, image joined with another chip's") << 0 << "receiver" << true;
    }
    void updatesTheBoard()
    {
        QFETCH(int, kind);
        QFETCH(QString, word);
        QFETCH(bool, joined);
        Rig rig;
        SimRp2040Board board;
        const QByteArray payload = kivotest::uf2Filler(5000, 7);
        const QString folder = kind == 0 ? "/rx/" : "/tx/";
        // The line break is part of the file but must not end up in the version, as the messages
        // below show.
        rig.release.set(folder + "VERSION.md", "1.1.0\n");
        const QByteArray image = kivotest::buildUf2(payload);
        // Both forms must leave the same bytes on the board: of a joined image, only the part for
        // this chip may be flashed.
        rig.release.set(folder + "firmware.uf2", joined ? kivotest::joinedWithOtherChip(image) : image);
        QVERIFY(kind == 0 ? rig.controller->connectReceiver(board.portName(), 115200)
                          : rig.controller->connectTransmitter(board.portName(), 115200));
        // While the port is reopened the state is still the restart wait.
        QString stateWhileReconnecting;
        // Listens to the handler itself and asks for the status from inside the signal, because by
        // the time a push has crossed the socket the state may have moved on.
        QObject::connect(rig.handler, &WsHandler::pushEvent, rig.handler, [&](const QString &, const QJsonObject &d) {
            if (d["message"].toString() == "Reconnecting...")
                stateWhileReconnecting =
                    rig.handler->handle("get_firmware_status", {})["data"].toObject()["state"].toString();
        });

        QCOMPARE(rig.act(word), (QJsonObject{{"event", "action_update_firmware"}, {"success", true}}));
        // Covers the whole chain of download, restart, copy, second restart and version check,
        // hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 15000);
        QVERIFY(waitFor([&] { return rig.lastMessage().startsWith("Updated"); }));
        QCOMPARE(board.flashed(), payload);
        // At this step the two views differ: the push already says verifying_version at 95, while
        // the status query still answers waiting_for_reboot.
        QCOMPARE(stateWhileReconnecting, QStringLiteral("waiting_for_reboot"));
        const QList<QJsonObject> pushes = rig.pushes();
        // Pins order, state and percentage of each step. The download takes the range from 25 to
        // 50 and the copy the range from 70 to 85, so progress never runs backwards.
        QCOMPARE(steps(pushes), (QStringList{
                                    "checking_version 5 Checking current version...",
                                    "checking_version 10 Current version: 1.0.0",
                                    "downloading_version 15 Checking for updates...",
                                    "downloading_version 20 Current: 1.0.0, Latest: 1.1.0",
                                    "downloading_version 22 New update available: 1.0.0 → 1.1.0",
                                    "downloading_firmware 25 Downloading update...",
                                    "downloading_firmware 50 Download complete.",
                                    "entering_dfu 55 Preparing device for update...",
                                    "waiting_for_drive 60 Waiting for device...",
                                    "waiting_for_drive 65 Device ready",
                                    "copying_firmware 70 Installing update...",
                                    "copying_firmware 85 Update installed.",
                                    "waiting_for_reboot 90 Update applied. Device restarting...",
                                    "waiting_for_reboot 93 Device found. Starting up...",
                                    "verifying_version 95 Reconnecting...",
                                    "verifying_version 97 Verifying update...",
                                    "done 100 Updated successfully! Version: 1.1.0",
                                }));
        const QString label = kind == 0 ? "ORN Receiver" : "ORN Transmitter";
        for (const QJsonObject &p : pushes) {
            QCOMPARE(p["device"].toString(), label);
            const int progress = p["progress"].toInt();
            // The number in the text is the progress of the whole run, not the share of the file:
            // a push with progress 30 must read 30%.
            if (p["message"].toString().startsWith("Downloading update... "))
                QCOMPARE(p["message"].toString(), QStringLiteral("Downloading update... %1%").arg(progress));
        }
        // Versions only once they are known.
        QVERIFY(!pushes[0].contains("currentVersion"));
        QVERIFY(!pushes[0].contains("remoteVersion"));
        // Push 1 reports the board's answer, so the current version is known, while the release
        // has not been asked for yet.
        QCOMPARE(pushes[1]["currentVersion"].toString(), QStringLiteral("1.0.0"));
        QVERIFY(!pushes[1].contains("remoteVersion"));
        QCOMPARE(pushes.last()["remoteVersion"].toString(), QStringLiteral("1.1.0"));
        // After the update currentVersion still holds the version the run started from, not the
        // one now on the board.
        QCOMPARE(rig.status(), (QJsonObject{{"state", "done"}, {"device", label}, {"currentVersion", "1.0.0"},
                                            {"remoteVersion", "1.1.0"}}));
        // The run closes the port to restart the board, so it also has to leave it open again at
        // the end.
        QVERIFY(kind == 0 ? rig.controller->isReceiverConnected() : rig.controller->isSerialConnected());
    }

    // Nothing reaches the board unless a whole UF2 image came down.
    void aBadDownloadNeverReachesTheBoard_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A captive portal answers with a page of its own instead of the file, so a download that
        // succeeds says nothing about its content.
        QTest::newRow("error page") << QByteArray("<html>captive portal</html>");
        QTest::newRow("empty") << QByteArray();
        // UF2 is made of blocks of 512 bytes. 700 bytes are one whole block and 188 bytes of the
        // next, so the beginning looks right and only the end is missing.
        QTest::newRow("cut image") << kivotest::buildUf2(kivotest::uf2Filler(5000, 2)).left(700);
        for (const auto &[name, image] : kivotest::partialUf2Images(kivotest::buildUf2(kivotest::uf2Filler(5000, 2))))
            QTest::newRow(name) << image;
    }
    void aBadDownloadNeverReachesTheBoard()
    {
        QFETCH(QByteArray, body);
        Rig rig;
        SimRp2040Board board;
        // Newer than the 1.0.0 the board reports, so that the run gets as far as the download.
        rig.release.set("/rx/VERSION.md", "1.1.0");
        rig.release.set("/rx/firmware.uf2", body);
        QVERIFY(rig.controller->connectReceiver(board.portName(), 115200));
        QCOMPARE(rig.act("receiver")["success"].toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QVERIFY(waitFor([&] { return rig.lastMessage() == DownloadFailed; }));
        QCOMPARE(rig.pushes().last()["state"].toString(), QStringLiteral("error"));
        // A failed run falls back to 0 instead of keeping the percentage it had reached.
        QCOMPARE(rig.pushes().last()["progress"].toInt(), 0);
        // The image is checked before the board is told to restart, so on failure the board keeps
        // running its old firmware and its port stays connected.
        QVERIFY(!board.sawDfu());
        QCOMPARE(board.copies(), 0);
        QVERIFY(rig.controller->isReceiverConnected());
    }

    void aRunEndsAndTheNextStartsAfresh()
    {
        Rig rig;
        SimRp2040Board board;
        // The same version the board reports, so the run ends without a download of the image.
        rig.release.set("/rx/VERSION.md", "1.0.0\n");
        QVERIFY(rig.controller->connectReceiver(board.portName(), 115200));
        QCOMPARE(rig.act("receiver")["success"].toBool(), true);
        QTRY_VERIFY(rig.ended());
        QVERIFY(waitFor([&] { return rig.lastMessage() == "Already up to date. Version: 1.0.0"; }));
        QCOMPARE(rig.pushes().last()["state"].toString(), QStringLiteral("done"));
        QVERIFY(!board.sawDfu());

        // The next run: both versions cleared, the release stalls, a third is refused.
        TileServer::Response stall;
        // The answer never completes, which holds the run in DownloadingVersion long enough to
        // send another request against it.
        stall.stall = true;
        rig.release.files.insert("/rx/VERSION.md", stall);
        // First collects what is still queued from the finished run and then empties the log.
        // Without this order a late push of the old run could come first in the new log.
        rig.pushes();
        rig.pushLog.clear();
        QCOMPARE(rig.request({{"event", "action_check_firmware"}, {"data", QJsonObject{{"device", "receiver"}}}}),
                 (QJsonObject{{"event", "action_check_firmware"}, {"success", true}}));
        QVERIFY(!rig.pushes().first().contains("currentVersion"));
        QVERIFY(!rig.pushes().first().contains("remoteVersion"));
        QTRY_COMPARE(rig.handler->state(), WsFirmwareHandler::DownloadingVersion);
        // No transmitter is connected, yet the reply is about the running operation: that check
        // comes before the port check, and the kind of the running operation is kept.
        QCOMPARE(rig.act("soc"), (QJsonObject{{"event", "action_update_firmware"}, {"success", false},
                                              {"message", "Firmware operation already in progress"}}));
        // The board has answered but the release has not, so only the current version is present.
        QCOMPARE(rig.status(), (QJsonObject{{"state", "downloading_version"}, {"device", "ORN Receiver"},
                                            {"currentVersion", "1.0.0"}}));
    }

    // Lines that are no version, and then none at all: the run gives up on
    // tick 21 having asked again on ticks 6, 12 and 18.
    void aBoardThatNeverGivesItsVersion()
    {
        Rig rig;
        SimRp2040Board board;
        // With no version line set, the simulated board receives VER but does not answer it.
        board.script().versionLine.clear();
        QVERIFY(rig.controller->connectReceiver(board.portName(), 115200));
        QCOMPARE(rig.act("receiver")["success"].toBool(), true);
        // Waits for the first question, so that the lines below arrive while the run is listening
        // for a version.
        QTRY_COMPARE(board.count("VER"), 1);
        // Three near misses: a known prefix followed by 5000 letters, a version that is an array
        // instead of text, and digits ending in a letter. None may be taken as the version.
        board.sendLine(QStringLiteral("ORN-ID:") + QString(5000, QLatin1Char('x')));
        board.sendLine(QStringLiteral("{\"version\":[1,2]}"));
        board.sendLine(QStringLiteral("1.2.3.x"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QVERIFY(waitFor([&] { return rig.lastMessage() == "Could not reach the ORN Receiver. Make sure it is connected."; }));
        QCOMPARE(rig.handler->state(), WsFirmwareHandler::Failed);
        // One question at the start and three repeats, on ticks 6, 12 and 18.
        QCOMPARE(board.count("VER"), 4);
        QVERIFY(!board.sawDfu());
        // The release is asked for only after the board's version is known, so this run makes no
        // request at all.
        QCOMPARE(rig.release.server.requests().size(), 0);
        QCOMPARE(rig.status(), (QJsonObject{{"state", "error"}, {"device", "ORN Receiver"}}));
    }

    // A version line is taken from either port, whatever the kind.
    void aVersionLineFromTheOtherPortCounts()
    {
        Rig rig;
        SimRp2040Board board;
        // The board stays silent, so the version can come only from the transmitter.
        board.script().versionLine.clear();
        kivotest::SimTransmitter tx;
        rig.release.set("/rx/VERSION.md", "2.0.0");
        QVERIFY(rig.controller->connectReceiver(board.portName(), 115200));
        QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        QCOMPARE(rig.act("receiver")["success"].toBool(), true);
        QTRY_COMPARE(board.count("VER"), 1);
        // Equals the release version, so the run ends as up to date. The message then proves that
        // this line was used.
        QVERIFY(tx.sendLine("ORN:2.0.0"));
        QTRY_VERIFY(rig.ended());
        QVERIFY(waitFor([&] { return rig.lastMessage() == "Already up to date. Version: 2.0.0"; }));
    }

    void updatesTheSoc()
    {
        Rig rig;
        // Shared because the responder runs on the transmitter's thread; its copy keeps the
        // answers alive for as long as the responder is set.
        auto answers = std::make_shared<Answers>();
        kivotest::SimTransmitter tx;
        tx.setLineResponder([answers](const QString &line) { return answers->answer(line); });
        // The blanks around the version must be removed, as the step "Current version: 1.0.0"
        // shows.
        answers->set("SOC_VER", {"SOC_VER: 1.0.0 "});
        rig.release.set("/soc/VERSION.md", "1.2.0\n");
        QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        QCOMPARE(rig.act("SoC")["success"].toBool(), true);
        QTRY_COMPARE(rig.handler->state(), WsFirmwareHandler::SocAutoUpdating);
        // The transmitter fetches the software itself. The run only sends it the version to
        // install, taken from the release file without its line break.
        QVERIFY(tx.waitForLine("SOC_UPDATE_AUTO:1.2.0"));
        // These texts are passed on unchanged, angle brackets included, and the progress stays at
        // 50 throughout.
        for (const char *step : {"Fetching", "Writing <flash>", "Checking"})
            QVERIFY(tx.sendLine(QStringLiteral("SOC_AUTO_PROGRESS:%1").arg(step)));
        QVERIFY(waitFor([&] { return rig.lastMessage() == "Checking"; }));
        // Has to be in place before the line that reports completion. The run then asks for the
        // version again and would otherwise still get 1.0.0.
        answers->set("SOC_VER", {"SOC_VER:1.2.0"});
        QVERIFY(tx.sendLine("SOC_AUTO_DONE:ok"));
        QTRY_VERIFY(rig.ended());
        QVERIFY(waitFor([&] { return rig.lastMessage().startsWith("Updated"); }));
        QCOMPARE(steps(rig.pushes()), (QStringList{
                                          "soc_checking_version 5 Checking current version...",
                                          "soc_checking_version 10 Current version: 1.0.0",
                                          "soc_downloading_version 15 Checking for updates...",
                                          "soc_downloading_version 20 Current: 1.0.0, Latest: 1.2.0",
                                          "soc_downloading_version 22 New version available: 1.0.0 → 1.2.0",
                                          "soc_auto_updating 50 Downloading and installing update...",
                                          "soc_auto_updating 50 Fetching",
                                          "soc_auto_updating 50 Writing <flash>",
                                          "soc_auto_updating 50 Checking",
                                          "soc_verifying_version 95 Verifying...",
                                          "soc_verifying_version 96 Verifying update...",
                                          "done 100 Updated successfully! Version: 1.2.0",
                                      }));
        QCOMPARE(rig.pushes().first()["device"].toString(), QStringLiteral("ORN Transmitter Software"));
        // Takes the responder away before the local objects go out of scope.
        tx.setLineResponder({});
    }

    // A release version goes out inside one command line.
    void aSocReleaseThatWouldAddCommandsIsRefused_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::newRow("line break") << QByteArray("1.2.0\nDFU\n");
        // Put into the command unchecked, this text would read SOC_UPDATE_AUTO:1.2.0 and then DFU
        // on a line of its own, which is a second command.
        QTest::newRow("carriage return") << QByteArray("1.2.0\rSOC_OTA_REBOOT");
        QTest::newRow("control character") << QByteArray("1.2\x01");
        QTest::newRow("delete") << QByteArray("1.2\x7f");
        // Some characters outside ASCII also count as line ends or controls. The two rows after
        // this one show that a harmless looking blank or letter outside ASCII is refused as well.
        QTest::newRow("C1 control and line separator") << QByteArray("2.0.0\u0085X\u2028Y");
        QTest::newRow("no-break space") << QByteArray("2.0.0\u00a0beta");
        QTest::newRow("letter outside ASCII") << QByteArray("2.0.\u00e9");
    }
    void aSocReleaseThatWouldAddCommandsIsRefused()
    {
        QFETCH(QByteArray, release);
        Rig rig;
        auto answers = std::make_shared<Answers>();
        kivotest::SimTransmitter tx;
        tx.setLineResponder([answers](const QString &line) { return answers->answer(line); });
        // A version of unknown does not end the run. It is shown as "Not installed", and the run
        // goes on to the release file, which is the part under test.
        answers->set("SOC_VER", {"SOC_VER:unknown"});
        rig.release.set("/soc/VERSION.md", release);
        QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        QCOMPARE(rig.act("software")["success"].toBool(), true);
        QTRY_VERIFY(rig.ended());
        // The refusal is reported with the same message as a release file that could not be
        // fetched.
        QVERIFY(waitFor([&] { return rig.lastMessage() == CheckFailed; }));
        QCOMPARE(rig.pushes()[1]["message"].toString(), QStringLiteral("Current version: Not installed"));
        // Goes through all lines the transmitter received: neither the update command nor one of
        // the commands hidden in the release text may be among them.
        for (const QString &l : tx.lineTexts())
            QVERIFY2(!l.startsWith("SOC_UPDATE_AUTO") && l != "DFU" && l != "SOC_OTA_REBOOT", qPrintable(l));
        tx.setLineResponder({});
    }

    void nothingStartsWhileTransmitting()
    {
        // Uses the controller rig directly because a transmission needs the input devices and the
        // transmitter connected.
        kivotest::ControllerRig cr;
        QVERIFY(cr.connectAll());
        VelarcController &c = cr.controller();
        c.startTransmission();
        // Starting may take a moment, and a request sent before that would not meet a running
        // transmission.
        QTRY_VERIFY(c.isRunning());
        WebSocketServer server(&c);
        WsFirmwareHandler handler(&c, &server);
        // Counts pushes at the handler itself, since there is no client here.
        QSignalSpy pushes(&handler, &WsHandler::pushEvent);
        for (const char *device : {"transmitter", "soc"}) {
            for (const char *event : {"action_check_firmware", "action_update_firmware"})
                QCOMPARE(handler.handle(event, {{"device", device}}),
                         (QJsonObject{{"event", event}, {"success", false}, {"message", "Stop transmission first"}}));
        }
        // The port check comes first, and the kind is kept.
        QCOMPARE(handler.handle("action_check_firmware", {{"device", "receiver"}})["message"].toString(),
                 QStringLiteral("Device not connected: ORN Receiver"));
        // The transmitter port is open, so this request passes the port check and is stopped by
        // the running transmission.
        QCOMPARE(handler.handle("action_check_firmware", {{"device", "soc"}})["message"].toString(),
                 QStringLiteral("Stop transmission first"));
        // The label is that of the last refused request, while the state is still idle.
        QCOMPARE(handler.handle("get_firmware_status", {})["data"].toObject(),
                 (QJsonObject{{"state", "idle"}, {"device", "ORN Transmitter Software"}}));
        QCOMPARE(pushes.count(), 0);
        QCOMPARE(handler.state(), WsFirmwareHandler::Idle);
        // Ends the transmission before the server, the handler and the rig are destroyed.
        c.stopTransmission();
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWsFirmwareHandler)
#include "tst_wsfirmwarehandler.moc"
