// The wrapped label's remembered heights never outlive what they were
// computed from: after each change it answers as a plain QLabel does.
#include "kivoui/wraplabel.h"

#include <QtTest>

#include <functional>

using kivo::WrapLabel;

namespace {

using Change = std::function<void(QLabel &)>;

// Long enough to take several lines at narrow widths, so that the height really depends on the
// width asked for.
const QString Sentence = QStringLiteral("The receiver is found by itself while you transmit with the car on, "
                                        "or connect it by cable to change what the car does on the road.");

} // namespace

class TstWrapLabel : public QObject
{
    Q_OBJECT

private slots:
    void answersAsAPlainLabelAfterAChange_data();
    void answersAsAPlainLabelAfterAChange();
    void manyWidthsInTurn();
};

// Each row carries the change itself as a function on QLabel, so the very same code can be applied
// to the wrapped label and to the plain one it is compared with.
void TstWrapLabel::answersAsAPlainLabelAfterAChange_data()
{
    QTest::addColumn<Change>("change");
    // The control: with no change, the second round may be answered from the remembered heights
    // and must still be right.
    QTest::newRow("nothing") << Change([](QLabel &) {});
    QTest::newRow("longer text") << Change([](QLabel &l) { l.setText(Sentence + u' ' + Sentence); });
    QTest::newRow("empty text") << Change([](QLabel &l) { l.setText(QString()); });
    QTest::newRow("rich text") << Change([](QLabel &l) { l.setText(QStringLiteral("<b>Bold</b> ") + Sentence); });
    QTest::newRow("bigger font") << Change([](QLabel &l) {
        QFont f = l.font();
        f.setPointSize(f.pointSize() + 6);
        l.setFont(f);
    });
    // Sheet changes reach the font and the padding by way of polishing, not through a setter of
    // the label, so they need rows of their own.
    QTest::newRow("style sheet font") << Change([](QLabel &l) { l.setStyleSheet(QStringLiteral("font-size: 18pt;")); });
    QTest::newRow("style sheet padding")
        << Change([](QLabel &l) { l.setStyleSheet(QStringLiteral("padding: 4px 30px;")); });
    QTest::newRow("contents margins") << Change([](QLabel &l) { l.setContentsMargins(40, 2, 40, 2); });
    QTest::newRow("margin") << Change([](QLabel &l) { l.setMargin(12); });
    QTest::newRow("indent") << Change([](QLabel &l) { l.setIndent(50); });
    QTest::newRow("frame") << Change([](QLabel &l) {
        l.setFrameStyle(QFrame::Box | QFrame::Plain);
        l.setLineWidth(9);
    });
    QTest::newRow("no wrap") << Change([](QLabel &l) { l.setWordWrap(false); });
    QTest::newRow("minimum width") << Change([](QLabel &l) { l.setMinimumWidth(400); });
    QTest::newRow("minimum height") << Change([](QLabel &l) { l.setMinimumHeight(300); });
    QTest::newRow("plain format") << Change([](QLabel &l) {
        l.setTextFormat(Qt::PlainText);
        l.setText(QStringLiteral("<b>not bold</b> ") + Sentence);
    });
    // The label no longer shows text at all, so no height remembered for the sentence may survive.
    QTest::newRow("a picture") << Change([](QLabel &l) {
        QPixmap p(120, 90);
        p.fill(Qt::red);
        l.setPixmap(p);
    });
}

void TstWrapLabel::answersAsAPlainLabelAfterAChange()
{
    QFETCH(Change, change);
    WrapLabel wrapped(Sentence);
    QLabel plain(Sentence);
    // Only the plain label is told to wrap; the other one must do so from its construction.
    plain.setWordWrap(true);
    const int widths[] = {80, 200, 333};
    // Remember the heights first, then change both alike.
    for (int w : widths)
        QCOMPARE(wrapped.heightForWidth(w), plain.heightForWidth(w));
    change(wrapped);
    change(plain);
    // An unshown widget takes up its stylesheet only when polished. Both are brought to that
    // point, so that the comparison does not depend on which label was polished earlier.
    wrapped.ensurePolished();
    plain.ensurePolished();
    // The same three widths as before the change: a height kept too long would turn up here as a
    // difference from the plain label.
    for (int w : widths)
        QCOMPARE(wrapped.heightForWidth(w), plain.heightForWidth(w));
}

void TstWrapLabel::manyWidthsInTurn()
{
    // More widths than it keeps, asked round and round.
    WrapLabel wrapped(Sentence);
    QLabel plain(Sentence);
    plain.setWordWrap(true);
    // The inner loop asks for ten widths, 60, 97 and so on up to 393. The later rounds come back
    // to widths that may have been dropped meanwhile, so both reuse and recomputing are met.
    for (int round = 0; round < 3; ++round) {
        for (int w = 60; w < 400; w += 37)
            QCOMPARE(wrapped.heightForWidth(w), plain.heightForWidth(w));
    }
}

QTEST_MAIN(TstWrapLabel)
#include "tst_wraplabel.moc"
