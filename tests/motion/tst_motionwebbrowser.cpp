// The phone page in a real headless browser, on a panel on loopback in front
// of a controller on a simulated board.

#include "sim/headlessbrowser.h"
#include "webpanelrig.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <memory>

using kivotest::HeadlessBrowser;
using kivotest::WebPanelRig;
using kivotest::waitUntil;

namespace {

constexpr int PhoneWidth = 390;
constexpr int PhoneHeight = 844;

// Turns text into a JavaScript string literal, quotes included, so callers insert it without
// adding their own. A JSON document can't hold a bare string, so the text goes into a one-element
// array and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b". Compact output
// matters, as indented output would leave whitespace and line breaks around the literal.
QString js(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

// The tests share one panel, one browser and, from the pill test on, one loaded page. Qt Test runs
// the slots in the order they are declared, and later ones build on what earlier ones left: the
// connected board, the 600 s sleep delay, the accepted settings. Moving a test or running one
// alone can therefore fail for reasons outside it. The restart test has to stay last, because it
// leaves the page with an outdated token.
class TestMotionWebBrowser : public QObject
{
    Q_OBJECT
private:
    // Declared before the browser so that, if cleanup ends early, the browser is still destroyed
    // first and the panel it talks to last.
    std::unique_ptr<WebPanelRig> rig;
    std::unique_ptr<HeadlessBrowser> browser;
    QString shots;

    // The address without the token. It asks the running panel for its port, so it is usable only
    // while the rig exists.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(rig->panel.port()); }

    // A failed check in here returns from this helper only: the test is marked failed, but the
    // caller carries on. A screenshot from an earlier run under the same name is overwritten.
    void shoot(const QString &name)
    {
        const QByteArray png = browser->screenshot();
        QFile f(QDir(shots).filePath(name + QStringLiteral(".png")));
        QVERIFY(!png.isEmpty());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(png);
    }

    // The id is pasted into the script unescaped, so pass plain element ids. The value is read
    // once, without waiting; after a change that arrives by polling, use waitFor first.
    QString text(const QString &id) { return browser->eval(QStringLiteral("document.getElementById('%1').textContent").arg(id)).toString(); }

    // Request URLs the page sent, with the browser's monotonic send times.
    QList<QPair<double, QString>> requests(const QString &path)
    {
        // Goes through the events since the browser started, so tests take the list size as a mark
        // and look at what lies beyond it. Times are in seconds.
        QList<QPair<double, QString>> out;
        for (const auto &e : browser->events(QStringLiteral("Network.requestWillBeSent"))) {
            const QString url = e.params.value("request").toObject().value("url").toString();
            // Only the path is compared, because the query carries the token and the arguments and
            // differs between requests.
            if (QUrl(url).path() == path)
                out.append({e.params.value("timestamp").toDouble(), url});
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // Screenshots go next to the test binary, so they don't depend on the directory the test
        // is started from.
        shots = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("motion-web-browser"));
        QVERIFY(QDir().mkpath(shots));
        rig = std::make_unique<WebPanelRig>();
        QVERIFY(rig->start());
        browser = std::make_unique<HeadlessBrowser>();
        QString why;
        // Never skipped: a browser that does not start fails the test.
        QVERIFY2(browser->start(PhoneWidth, PhoneHeight, &why), qPrintable(why));
    }

    void cleanupTestCase()
    {
        // Everything the page loaded came from the panel, with its token.
        const auto sent = browser->events(QStringLiteral("Network.requestWillBeSent"));
        // Without this an empty event list would pass the loop below without checking anything.
        QVERIFY(!sent.isEmpty());
        for (const auto &e : sent) {
            // Data URLs carry their content within themselves and cause no request to a server, so
            // they are left out.
            const QString url = e.params.value("request").toObject().value("url").toString();
            if (url.startsWith(QLatin1String("data:")))
                continue;
            // The prefix includes the port the panel has now. Requests made before the restart
            // test match as well, because that test starts the panel on the same port again. This
            // also has to run before the rig is reset.
            QVERIFY2(url.startsWith(base()), qPrintable(url));
        }
        browser.reset();
        rig.reset();
    }

    void withoutTheTokenThePageIsRefused()
    {
        // Leaves the browser on the refusal page; the next test loads the real one through the
        // panel's full URL.
        QVERIFY(browser->navigate(base()));
        QCOMPARE(browser->eval(QStringLiteral("document.body.innerText")).toString(), QStringLiteral("forbidden"));
    }

    void thePillReadsReadyAfterTheHeartbeat()
    {
        QVERIFY(browser->navigate(rig->panel.url()));
        // The board has not connected yet, so the page must first show the offline state. This is
        // what makes the later change to Ready mean something.
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('pill').textContent === 'Offline'")));
        QVERIFY(browser->waitFor(QStringLiteral("!document.getElementById('banner').classList.contains('hidden')")));
        QVERIFY(browser->eval(QStringLiteral("document.getElementById('estop').disabled")).toBool());
        shoot(QStringLiteral("offline"));

        // From here on the board stays connected, and the tests below rely on that.
        QVERIFY(rig->connectAndGreet());
        QVERIFY2(browser->waitFor(QStringLiteral("document.getElementById('pill').textContent === 'Ready'")),
                 qPrintable(text("pill")));
        QVERIFY(browser->waitFor(QStringLiteral("!document.getElementById('run').disabled")));
        // Read directly instead of waited for: by the time the run button is enabled, the banner
        // must already be gone.
        QVERIFY(browser->eval(QStringLiteral("document.getElementById('banner').classList.contains('hidden')")).toBool());
        QCOMPARE(text("kindpill"), QStringLiteral("5DOF"));
        // The 5DOF kind has six actuators, so six bars and, later on, six slot pickers.
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('#bars .bx').length")).toInt(), 6);
        QVERIFY(browser->waitFor(QStringLiteral("document.querySelector('#bars .mm').textContent === '75 mm'")));
        shoot(QStringLiteral("ready"));
    }

    void runTestSendsTheFramesAndPollingSpeedsUp()
    {
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('pill').textContent === 'Ready'")));
        // Empties the recorded frames so that the command awaited below can only come from this
        // test's click.
        rig->board.takeFrames();
        // Marks where the idle polls end. Gaps before this index are measured as idle, gaps after
        // it as the test run.
        const int pollsBefore = int(requests(QStringLiteral("/status")).size());
        // Three seconds of Pitch.
        browser->eval(QStringLiteral("(() => { const r = tDur.input; r.value = 3; r.dispatchEvent(new Event('input')); })()"));
        QCOMPARE(text("runlabel"), QStringLiteral("Run test"));
        browser->eval(QStringLiteral("document.getElementById('run').click()"));
        QVERIFY(rig->board.waitForCommand('6'));
        QVERIFY2(browser->waitFor(QStringLiteral("document.getElementById('runlabel').textContent.startsWith('Running · ')")),
                 qPrintable(text("runlabel")));
        QCOMPARE(text("hint"), QStringLiteral("Test running — Release stops it"));
        shoot(QStringLiteral("test-running"));
        // The longer limit covers the three-second run itself plus the polls the page needs to
        // notice its end.
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('runlabel').textContent === 'Run test'"), 30000));

        const auto test = rig->request("GET", "/cfg"); // keeps the panel busy a moment, harmless
        Q_UNUSED(test);
        const auto polls = requests(QStringLiteral("/status"));
        // Idle polls come 400 ms apart; while the test ran some came at 250 ms.
        double fastest = 1e9, idleFastest = 1e9;
        // Uses only pairs in which both polls came before the mark, so the faster rate can't lower
        // the idle minimum.
        for (int i = 1; i < pollsBefore; ++i)
            idleFastest = std::min(idleFastest, polls.at(i).first - polls.at(i - 1).first);
        // Starts one past the mark to leave out the gap that straddles the start. Polls after the
        // run has ended are included too, which is why the minimum counts and not an average.
        for (int i = pollsBefore + 1; i < polls.size(); ++i)
            fastest = std::min(fastest, polls.at(i).first - polls.at(i - 1).first);
        // 0.39 s lies between the two rates: 10 ms below the idle interval to allow for timer
        // jitter, and far above the 0.25 s of a running test.
        QVERIFY2(idleFastest >= 0.39, qPrintable(QString::number(idleFastest)));
        QVERIFY2(fastest < 0.39, qPrintable(QString::number(fastest)));
        for (const auto &p : polls)
            QVERIFY(p.second.contains(QStringLiteral("k=") + rig->panel.token()));
    }

    void theEStopSendsRelease()
    {
        // The button is disabled while the controller is offline, and a click on a disabled button
        // does nothing, so wait until it can be pressed.
        QVERIFY(browser->waitFor(QStringLiteral("!document.getElementById('estop').disabled")));
        rig->board.takeFrames();
        browser->eval(QStringLiteral("document.getElementById('estop').click()"));
        // The frame shows that the board was told; the toast is checked separately, as the page
        // could show it without a frame having gone out.
        QVERIFY(rig->board.waitForCommand('R'));
        QVERIFY(browser->waitFor(
            QStringLiteral("document.getElementById('toast').textContent === 'Motors released — Auto home to resume'")));
    }

    void aDraggedSliderMovesAtMostEvery120Ms()
    {
        QVERIFY(browser->waitFor(QStringLiteral("!document.querySelector('#moves input').disabled")));
        rig->board.takeFrames();
        // The drag below lasts about 600 ms and steps from 40 to 40 + 59 = 99. At one request per
        // 120 ms that makes around half a dozen instead of 60.
        const int before = int(requests(QStringLiteral("/move")).size());
        // 60 changes, 10 ms apart, while held.
        browser->eval(QStringLiteral(R"((() => new Promise(done => {
            const s = document.querySelector('#moves input');
            s.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
            let i = 0;
            const t = setInterval(() => {
                s.value = 40 + i; s.dispatchEvent(new Event('input', { bubbles: true }));
                if (++i === 60) { clearInterval(t); window.dispatchEvent(new PointerEvent('pointerup')); done(true); }
            }, 10);
        }))())"));
        // Waits until no throttle timer is pending, so the delayed last value has gone out before
        // the requests are counted.
        QVERIFY(browser->waitFor(QStringLiteral("Object.values(moveTimer).every(t => !t)")));
        // Network events can reach the test a little after the page has sent the request, hence
        // the wait before taking the list.
        QVERIFY(waitUntil([&] { return requests(QStringLiteral("/move")).size() > before; }));
        const auto moves = requests(QStringLiteral("/move")).mid(before);
        // One request alone has no gap to measure, so the loop below would check nothing.
        QVERIFY2(moves.size() >= 2, qPrintable(QString::number(moves.size())));
        // The 1 ms of slack allows for rounding in the send times; a request that bypassed the
        // throttle would come much closer than that.
        for (int i = 1; i < moves.size(); ++i)
            QVERIFY2(moves.at(i).first - moves.at(i - 1).first >= 0.119,
                     qPrintable(QString::number(moves.at(i).first - moves.at(i - 1).first)));
        // The last value held is the last one sent; the board got each move.
        QVERIFY(moves.last().second.contains(QStringLiteral("mm=99")));
        QVERIFY(moves.last().second.contains(QStringLiteral("axis=0")));
        // One M frame per request: the panel neither merges moves nor repeats them. The frames
        // were emptied at the start of the test, so the counts match one to one.
        QVERIFY(waitUntil([&] { return rig->board.framesOf('M').size() == moves.size(); }));
    }

    void aLongStoredSleepDelayShowsAsItIs()
    {
        // Changed in the controller, not in the page, so the value has to arrive by polling.
        auto s = rig->ctrl.settings();
        s.sleepEnabled = true;
        s.sleepSeconds = 600;
        rig->ctrl.applySettings(s);
        // A range input cuts its value to its maximum, so reading 600 back shows that the slider's
        // range takes in the stored delay. With a smaller maximum the page would show, and later
        // save, a different number.
        QVERIFY(browser->waitFor(QStringLiteral("document.querySelector('#sleepslider input').value === '600'")));
        QCOMPARE(text("savestate"), QStringLiteral("All changes saved"));
        // Taking over a stored value must not count as an edit, or the page would offer to save
        // something nobody changed.
        QVERIFY(browser->eval(QStringLiteral("document.getElementById('save').disabled")).toBool());
    }

    void saveSendsTheForm()
    {
        // Setting a value from script fires no event, so the input event is sent by hand; without
        // it the form would not notice the edit.
        browser->eval(QStringLiteral("(() => { fI.input.value = 60; fI.input.dispatchEvent(new Event('input')); })()"));
        QCOMPARE(text("savestate"), QStringLiteral("Unsaved changes"));
        rig->board.takeFrames();
        browser->eval(QStringLiteral("document.getElementById('save').click()"));
        QVERIFY(waitUntil([&] { return rig->ctrl.settings().intensity == 60; }));
        // Saving sends the whole form, not just the edited field, so the delay from the previous
        // test must come back unchanged.
        QCOMPARE(rig->ctrl.settings().sleepSeconds, 600);
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('savestate').textContent === 'All changes saved'")));
        const auto saves = requests(QStringLiteral("/cfg"));
        QVERIFY(!saves.isEmpty());
        // Of these values i=60 is the edit made here, and sl=1 with ss=600 come from the previous
        // test. The comparison stops at map=, leaving the slot list out.
        QVERIFY2(QUrl(saves.last().second).query().startsWith(QStringLiteral("st=150&i=60&t=140&s=100&a=100&p=75&sl=1&ss=600&map=")),
                 qPrintable(saves.last().second));
    }

    void aPickedSlotSwapsAndRevertUndoesIt()
    {
        // The form must be clean first, because reverting goes back to the last stored state.
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('savestate').textContent === 'All changes saved'")));
        const QString pick = QStringLiteral(R"((() => { const s = document.querySelectorAll('#slots select')[0];
            s.value = '1'; s.dispatchEvent(new Event('change')); })())");
        browser->eval(pick);
        const QString values = QStringLiteral("[...document.querySelectorAll('#slots select')].map(s => s.value).join(',')");
        // Picking 1 in the first slot hands that slot's old 0 to the one that held 1, so each
        // channel stays assigned exactly once.
        QCOMPARE(browser->eval(values).toString(), QStringLiteral("1,0,2,3,4,5"));
        QCOMPARE(text("savestate"), QStringLiteral("Unsaved changes"));
        QVERIFY(!browser->eval(QStringLiteral("document.getElementById('revert').disabled")).toBool());
        // Polls leave an edited form alone.
        const int polls = int(requests(QStringLiteral("/status")).size());
        // Events mark requests being sent, not answered, so it waits for two more polls instead of
        // one before looking at the form again.
        QVERIFY(waitUntil([&] { return requests(QStringLiteral("/status")).size() >= polls + 2; }));
        QCOMPARE(browser->eval(values).toString(), QStringLiteral("1,0,2,3,4,5"));
        browser->eval(QStringLiteral("document.getElementById('revert').click()"));
        // Read straight after the click: reverting happens in the page, without waiting for the
        // panel.
        QCOMPARE(browser->eval(values).toString(), QStringLiteral("0,1,2,3,4,5"));
        QCOMPARE(text("savestate"), QStringLiteral("All changes saved"));
        QCOMPARE(text("toast"), QStringLiteral("Changes reverted"));
        // The controller must still hold the original order, as nothing was saved. The extra
        // parentheses keep the commas in the array type from splitting the macro's arguments.
        QCOMPARE(rig->ctrl.settings().actuatorSlots, (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
    }

    void aNewPlatformKindRebuildsTheCards()
    {
        rig->ctrl.setPlatformDof(2);
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('kindpill').textContent === '2DOF'")));
        // The expected texts are joined into one string, so a missing, additional or reordered
        // button fails the same comparison.
        QCOMPARE(browser->eval(QStringLiteral("[...document.querySelectorAll('#modes button')].map(b => b.textContent).join('|')")).toString(),
                 QStringLiteral("Surge|Traction loss|Single|Haptics"));
        QCOMPARE(browser->eval(QStringLiteral("[...document.querySelectorAll('#bars .bx > div:nth-child(2)')].map(d => d.textContent).join('|')")).toString(),
                 QStringLiteral("A1 CH1|A2 CH2"));
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('#moves input').length")).toInt(), 2);
        // The choices shrink with the platform: two actuators leave two channels to pick from.
        QCOMPARE(browser->eval(QStringLiteral("[...document.querySelectorAll('#slots select')[0].options].map(o => o.textContent).join('|')")).toString(),
                 QStringLiteral("Sim channel 1|Sim channel 2"));
        // Puts back the kind the rig started with and checks that the cards grow again from two to
        // six.
        rig->ctrl.setPlatformDof(5);
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('kindpill').textContent === '5DOF'")));
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('#slots select').length")).toInt(), 6);
    }

    void clearEmptiesTheLog()
    {
        browser->eval(QStringLiteral("document.getElementById('clear').click()"));
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('#log li').length")).toInt(), 0);
        // With the list empty, the placeholder has to become visible.
        QVERIFY(!browser->eval(QStringLiteral("document.getElementById('nolog').classList.contains('hidden')")).toBool());
        // Later polls bring back nothing older than the clear.
        const int polls = int(requests(QStringLiteral("/status")).size());
        // If polls handed the cleared lines back, the list would fill again here. The count must
        // stay at zero, so the board must not send a line that gets logged in the meantime.
        QVERIFY(waitUntil([&] { return requests(QStringLiteral("/status")).size() >= polls + 2; }));
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('#log li').length")).toInt(), 0);
    }

    void aBoardLineWithMarkupShowsAsText()
    {
        // Two probes in one line: the image would raise a dialog if it were parsed as HTML, and
        // the bold tag would leave an element inside the log.
        const QString line = QStringLiteral("<img src=x onerror=alert(1)><b>bold</b>");
        rig->board.sendLine(line.toLatin1());
        QVERIFY(browser->waitFor(
            QStringLiteral("[...document.querySelectorAll('#log li span')].some(s => s.textContent === %1)").arg(js(line))));
        // Images are searched for in the whole document, so this also relies on the page using no
        // img element of its own.
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('img, #log b').length")).toInt(), 0);
        QVERIFY(browser->events(QStringLiteral("Page.javascriptDialogOpening")).isEmpty());
        browser->eval(QStringLiteral("document.getElementById('cfgsliders').scrollIntoView()"));
        shoot(QStringLiteral("settings"));
        browser->eval(QStringLiteral("document.getElementById('log').scrollIntoView()"));
        shoot(QStringLiteral("log"));
    }

    void aStateWithMarkupShowsAsText()
    {
        const QString state = QStringLiteral("<i>odd</i>");
        // Setting the state alone tells the controller nothing; the heartbeat after it carries the
        // change over.
        rig->board.setState(state);
        rig->board.sendHeartbeat();
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('pill').textContent === %1").arg(js(state))));
        // The refusal names the state; the toast shows it as text too.
        browser->eval(QStringLiteral("act('/test', { kind: 'dof', dof: 2 })"));
        // The page's own act() is called directly, so the request goes out whatever the buttons
        // allow in this state. The panel's refusal then quotes the state back, taking the markup
        // through a second path into the page.
        const QString refusal = QStringLiteral("controller is \"%1\" - needs \"ready\"").arg(state);
        QVERIFY2(browser->waitFor(QStringLiteral("document.getElementById('toast').textContent === %1").arg(js(refusal))),
                 qPrintable(text("toast")));
        // Covers pill and toast together, as the whole document must be without an i element.
        QCOMPARE(browser->eval(QStringLiteral("document.querySelectorAll('i').length")).toInt(), 0);
    }

    void aFaultShowsTheBanner()
    {
        rig->board.fail();
        rig->board.sendHeartbeat();
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('pill').textContent === 'Fault'")));
        // A fault has its own banner text and, unlike the restart case below, offers the Auto home
        // button.
        QCOMPARE(text("bannertext"), QStringLiteral("The controller stopped on a fault. Fix the cause, then run Auto home."));
        QVERIFY(browser->eval(QStringLiteral("document.getElementById('run').disabled")).toBool());
        QVERIFY(!browser->eval(QStringLiteral("document.getElementById('bannerhome').classList.contains('hidden')")).toBool());
        // An earlier test scrolled down to the log, so go back to the top to get the banner into
        // the picture.
        browser->eval(QStringLiteral("window.scrollTo(0, 0)"));
        shoot(QStringLiteral("fail"));
    }

    void aRestartWithANewTokenLeavesThePageWithoutTheApp()
    {
        // Read before stopping, so the panel can come back on the same port. The open page then
        // still reaches a panel, but with a token that is no longer accepted, which is a different
        // case from an unreachable one.
        const quint16 port = rig->panel.port();
        rig->panel.stop();
        QVERIFY(rig->panel.start(port));
        QCOMPARE(rig->panel.port(), port);
        QVERIFY(browser->waitFor(QStringLiteral("document.getElementById('pill').textContent === 'No app'")));
        // The page says why and what to do, and so does its E-stop.
        const QString restarted = QStringLiteral("The Kivo restarted its web panel. Scan the QR code in the Kivo again.");
        QVERIFY2(browser->waitFor(QStringLiteral("document.getElementById('bannertext').textContent === %1").arg(js(restarted))),
                 qPrintable(text("bannertext")));
        QVERIFY(!browser->eval(QStringLiteral("document.getElementById('banner').classList.contains('hidden')")).toBool());
        // Auto home could not get through with the old token, so the banner must not offer it.
        QVERIFY(browser->eval(QStringLiteral("document.getElementById('bannerhome').classList.contains('hidden')")).toBool());
        // The E-stop must answer with the same explanation and not claim that the motors were
        // released.
        browser->eval(QStringLiteral("document.getElementById('estop').click()"));
        QVERIFY2(browser->waitFor(QStringLiteral("document.getElementById('toast').textContent === %1").arg(js(restarted))),
                 qPrintable(text("toast")));
        browser->eval(QStringLiteral("window.scrollTo(0, 0)"));
        shoot(QStringLiteral("restarted"));
    }
};

// Creates the application object that initTestCase asks for its directory; the test has no windows
// of its own, so no GUI is needed.
QTEST_GUILESS_MAIN(TestMotionWebBrowser)
#include "tst_motionwebbrowser.moc"
