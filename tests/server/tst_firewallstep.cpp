#include "wstestsupport.h"

#include "platform/firewall.h"

#include <QtTest>

using namespace wstest;
using velarc::WebSocketServer;

// The firewall step runs on the first start of the run only; on Linux it runs
// no command and says that the rule could not be added.
class TestFirewallStep : public QObject
{
    Q_OBJECT
private slots:
    void oncePerRun()
    {
        const QString warning = QStringLiteral(
            "WebSocketServer: Could not add firewall rule (may need admin rights). Mobile devices may not be able to connect.");
        LogCapture log;
        {
            WebSocketServer first(nullptr);
            QVERIFY(startOnLoopback(first));
            QCOMPARE(log.count(warning), 1);
            QVERIFY(startOnLoopback(first));
            first.stop();
            QVERIFY(startOnLoopback(first));
            QVERIFY(first.isListening());
        }
        WebSocketServer second(nullptr);
        QVERIFY(startOnLoopback(second));
        QCOMPARE(log.count(warning), 1);
        QCOMPARE(log.matching("WebSocketServer: Firewall rule").size(), 0);
    }

    void standInReportsFailure()
    {
        QCOMPARE(velarc::Firewall::ensureInboundTcpRule(QStringLiteral("Tessaro Velarc"), 12345),
                 velarc::Firewall::RuleResult::Failed);
    }
};

QTEST_GUILESS_MAIN(TestFirewallStep)
#include "tst_firewallstep.moc"
