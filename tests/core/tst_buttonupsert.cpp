// Adding a mapping by its primary code: which row it replaces, and what it
// leaves alone.
#include "core/buttonmapping.h"

#include <QtTest>

using velarc::ButtonMapping;
using velarc::ButtonMappingSet;

namespace {

// Fills only the three fields that the row tests print; the rest keep their defaults.
ButtonMapping mapping(const QString &name, int button, const QList<int> &extras = {})
{
    ButtonMapping m;
    m.name = name;
    m.buttonIndex = button;
    m.extraButtons = extras;
    return m;
}

// "name:button:extra,extra" per row, so a failure shows the whole list.
QStringList rows(const QList<ButtonMapping> &mappings)
{
    // Fields other than name, primary code and extras do not appear in the text, so a difference
    // there goes unnoticed by this form. The test that overwrites every field compares whole
    // mappings instead.
    QStringList out;
    for (const ButtonMapping &m : mappings) {
        QStringList extras;
        for (int e : m.extraButtons)
            extras << QString::number(e);
        out << QStringLiteral("%1:%2:%3").arg(m.name).arg(m.buttonIndex).arg(extras.join(QLatin1Char(',')));
    }
    return out;
}

} // namespace

class TstButtonUpsert : public QObject
{
    Q_OBJECT

private slots:
    void upsertReplacesTheFirstSamePrimaryCodeElseAppends_data();
    void upsertReplacesTheFirstSamePrimaryCodeElseAppends();
    void upsertOverwritesEveryFieldAndKeepsTheRuntimeTables();
};

void TstButtonUpsert::upsertReplacesTheFirstSamePrimaryCodeElseAppends_data()
{
    QTest::addColumn<QList<ButtonMapping>>("before");
    QTest::addColumn<ButtonMapping>("added");
    QTest::addColumn<QStringList>("after");

    // The primary codes are 3, 128 and 7. Code 5 occurs only as an extra of "Lights", which the
    // row about extra codes relies on.
    const QList<ButtonMapping> three = {mapping("Horn", 3), mapping("Lights", 128, {5}), mapping("Gear", 7)};

    QTest::newRow("empty list appends") << QList<ButtonMapping>{} << mapping("Horn", 3)
                                        << QStringList{"Horn:3:"};
    QTest::newRow("new code appends at the end")
        << three << mapping("Winch", 9) << QStringList{"Horn:3:", "Lights:128:5", "Gear:7:", "Winch:9:"};
    QTest::newRow("same code replaces in its row")
        << three << mapping("Beam", 128) << QStringList{"Horn:3:", "Beam:128:", "Gear:7:"};
    QTest::newRow("other extras still replace")
        << three << mapping("Beam", 128, {6, 300}) << QStringList{"Horn:3:", "Beam:128:6,300", "Gear:7:"};
    // The search stops at its first match: C takes A's row, and B stays although its code is 4 as
    // well.
    QTest::newRow("only the first of two equal codes")
        << QList<ButtonMapping>{mapping("A", 4), mapping("B", 4)} << mapping("C", 4)
        << QStringList{"C:4:", "B:4:"};
    QTest::newRow("an extra code is no key")
        << three << mapping("Aux", 5) << QStringList{"Horn:3:", "Lights:128:5", "Gear:7:", "Aux:5:"};
    // -1, the mark for no button, is compared like any other code, so D takes over B's row and C
    // is left alone.
    QTest::newRow("no code replaces the first other no code")
        << QList<ButtonMapping>{mapping("A", 3), mapping("B", -1), mapping("C", -1)} << mapping("D", -1, {8})
        << QStringList{"A:3:", "D:-1:8", "C:-1:"};
    QTest::newRow("no code without another appends")
        << three << mapping("D", -1) << QStringList{"Horn:3:", "Lights:128:5", "Gear:7:", "D:-1:"};
    QTest::newRow("a code of another device is its own key")
        << three << mapping("Throttle", 163) << QStringList{"Horn:3:", "Lights:128:5", "Gear:7:", "Throttle:163:"};
}

void TstButtonUpsert::upsertReplacesTheFirstSamePrimaryCodeElseAppends()
{
    QFETCH(QList<ButtonMapping>, before);
    QFETCH(ButtonMapping, added);
    QFETCH(QStringList, after);

    ButtonMappingSet set;
    set.mappings = before;
    set.upsertMapping(added);
    QCOMPARE(rows(set.mappings), after);
}

// Replacing a row swaps the whole mapping but must not reset the state of a running set, so the
// four runtime tables are compared with a copy made beforehand.
void TstButtonUpsert::upsertOverwritesEveryFieldAndKeepsTheRuntimeTables()
{
    ButtonMappingSet set;
    // The old row has an extra button and the pit limiter flag, and the new one has neither. Both
    // would survive if the fields were merged instead of replaced.
    ButtonMapping old = mapping("Old", 2, {9});
    old.activatesPitLimiter = true;
    set.mappings = {old};
    set.rateValues.insert(4, 512.0);
    set.toggleStates.insert(5, true);
    set.positionValues.insert(6, 300);
    // Key 2 is the primary code of the very row being replaced, and even that entry has to stay.
    set.previousButtonStates.insert(2, true);
    const ButtonMappingSet tables = set;

    // The fields get different numbers, so a value copied into the wrong field would make the
    // comparison fail.
    ButtonMapping fresh = mapping("New", 2);
    fresh.channel = 7;
    fresh.mode = ButtonMapping::HoldLower;
    fresh.outputValue = 11;
    fresh.rateUnitsPerSec = 22;
    fresh.minValue = 33;
    fresh.maxValue = 44;
    fresh.startValue = 40;
    set.upsertMapping(fresh);

    QCOMPARE(set.mappings.size(), 1);
    QVERIFY(set.mappings.first() == fresh);
    QCOMPARE(set.rateValues, tables.rateValues);
    QCOMPARE(set.toggleStates, tables.toggleStates);
    QCOMPARE(set.positionValues, tables.positionValues);
    QCOMPARE(set.previousButtonStates, tables.previousButtonStates);
}

QTEST_GUILESS_MAIN(TstButtonUpsert)
#include "tst_buttonupsert.moc"
