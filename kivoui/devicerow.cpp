/*
 * Lays out labels, combo box, status pill and button in a row and turns clicks on the button into
 * signals. State, combo index, lock and ready check all lead to refreshButton(), which derives the
 * button's text and look from them. Entry 0 of the combo is the placeholder, so a choice is an
 * index above 0. The combo's width takes a path of its own: fitPlaceholder() measures the
 * placeholder and spreads the widest result over the group, then applyComboMinimum() cuts it to
 * what each row can spare. Crossing kWideWidth rebuilds the grid with the combo in the first line
 * or below it.
 */
#include "kivoui/devicerow.h"

#include "kivoui/monogram.h"
#include "kivoui/pill.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kivo {

namespace {

// Sets a property only when its value changes, repolishing the widget.
void setRoleProperty(QWidget *widget, const char *name, bool value)
{
    // A property that was never set also reads as false, so the validity check lets a first false
    // through and style rules find a real value.
    if (widget->property(name).toBool() != value || !widget->property(name).isValid())
        setPropertyAndRepolish(widget, name, value);
}

// Empties a layout without deleting the widgets it managed.
void clearLayout(QLayout *layout)
{
    // takeAt() hands the item over, so it must be deleted here. A nested layout is its own item:
    // it is emptied first, then deleted once.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *nested = item->layout()) {
            clearLayout(nested);
            delete nested;
        } else {
            delete item;
        }
    }
}

} // namespace

DeviceRow::DeviceRow(const QString &monogramText, const QString &title, const QString &subtitle, QWidget *parent)
    : QFrame(parent)
    , m_title(new QLabel(title, this))
    , m_subtitle(new QLabel(subtitle, this))
    , m_combo(new QComboBox(this))
    , m_pill(new Pill(this, Pill::Tag))
    , m_button(new QPushButton(tr("Connect"), this))
    , m_grid(new QGridLayout(this))
{
    setProperty("row", true);
    m_grid->setContentsMargins(14, 14, 14, 14);
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(12);

    if (!monogramText.isEmpty()) {
        m_monogram = new Monogram(monogramText, Monogram::Outline, 40, this);
        m_monogram->setColor(theme::dangerText);
    }
    m_title->setFont(uiFont(14.5, 600));
    m_subtitle->setFont(uiFont(12.5, 400));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(theme::inkMuted)));

    m_combo->setCursor(Qt::PointingHandCursor);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setMinimumWidth(kMinComboWidth);
    m_combo->setMinimumContentsLength(18);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    m_pill->setHeight(26);

    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumWidth(104);

    connect(m_combo, &QComboBox::currentIndexChanged, this, &DeviceRow::refreshButton);
    QAbstractItemModel *model = m_combo->model();
    // The owner may fill the combo at any time, so each change to its entries measures again. The
    // connections are to the model the combo has now, not to one set later.
    connect(model, &QAbstractItemModel::rowsInserted, this, &DeviceRow::fitPlaceholder);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DeviceRow::fitPlaceholder);
    connect(model, &QAbstractItemModel::dataChanged, this, &DeviceRow::fitPlaceholder);
    connect(model, &QAbstractItemModel::modelReset, this, &DeviceRow::fitPlaceholder);
    connect(m_button, &QPushButton::clicked, this, &DeviceRow::onButtonClicked);

    setState(NotConnected, QString());
    rebuildLayout();
}

bool DeviceRow::isReady() const
{
    // A ready check replaces the combo's rule altogether. Without one, an empty combo (index -1)
    // and the placeholder are not ready, while a locked row is ready with its single entry at
    // index 0.
    if (m_readyCheck)
        return m_readyCheck();
    return m_combo->currentIndex() > 0 || (m_locked && m_combo->count() >= 1);
}

void DeviceRow::setSelectionLocked(bool locked)
{
    m_locked = locked;
    m_combo->setEnabled(!locked);
    refreshButton();
}

void DeviceRow::setReadyCheck(std::function<bool()> check)
{
    // The row cannot see what the check depends on: the owner calls refreshButton() when that
    // changes.
    m_readyCheck = std::move(check);
    refreshButton();
}

void DeviceRow::refreshButton()
{
    const bool ready = isReady();
    switch (m_state) {
    case Connected: m_button->setText(tr("Disconnect")); break;
    case Connecting: m_button->setText(tr("Connecting")); break;
    default: m_button->setText(tr("Connect")); break;
    }
    const bool primary = m_state != Connecting && m_state != Connected && ready;
    setRoleProperty(m_button, "primary", primary);

    if (m_state == Connected || ready) {
        if (qobject_cast<QGraphicsOpacityEffect *>(m_button->graphicsEffect()))
            m_button->setGraphicsEffect(nullptr);
    } else if (!m_button->graphicsEffect()) {
        // Faded but not disabled, so a click without a choice still reaches onButtonClicked() and
        // gets an answer.
        auto *effect = new QGraphicsOpacityEffect(m_button);
        effect->setOpacity(0.5);
        m_button->setGraphicsEffect(effect);
    }
    setRoleProperty(m_combo, "placeholder", !ready && !m_locked);
}

void DeviceRow::setState(State state, const QString &text)
{
    m_state = state;
    switch (state) {
    case NotConnected:
        m_pill->setTone(Tone::Neutral);
        m_pill->setText(text.isEmpty() ? tr("Not connected") : text);
        m_pill->setPulsing(false);
        break;
    case Connecting:
        m_pill->setTone(Tone::Warning);
        m_pill->setText(text.isEmpty() ? tr("Connecting") : text);
        m_pill->setPulsePeriod(900);
        m_pill->setPulsing(true);
        break;
    case Connected:
        m_pill->setTone(Tone::Success);
        m_pill->setText(text.isEmpty() ? tr("Connected") : text);
        m_pill->setPulsing(false);
        break;
    }
    if (m_monogram)
        m_monogram->setColor(state == Connected ? theme::successText : theme::dangerText);
    setRoleProperty(this, "connected", state == Connected);
    refreshButton();
}

void DeviceRow::onButtonClicked()
{
    if (m_state == Connected) {
        emit disconnectRequested();
        return;
    }
    // Connecting comes this way too, so the owner may get connectRequested() again during an
    // attempt.
    if (isReady() || m_ownerAnswersNoChoice) {
        emit connectRequested();
        return;
    }
    showToast(this, tr("Choose a device first"));
}

void DeviceRow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const bool wide = width() >= kWideWidth;
    // The grid is rebuilt only when the width crosses 640, but the combo's minimum depends on the
    // exact width and is worked out at each resize.
    if (wide != m_wide) {
        m_wide = wide;
        rebuildLayout();
    }
    applyComboMinimum();
}

void DeviceRow::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // A size given while hidden arrived before the row was visible.
    applyComboMinimum();
}

QSize DeviceRow::minimumSizeHint() const
{
    // The fitted prompt's extra width is asked for, not demanded: a window
    // too narrow for it still gets a row that fits, with the prompt elided.
    QSize size = QFrame::minimumSizeHint();
    // With the combo's minimum at 260, the hint shrinks by 80, as if the combo asked for just 180.
    if (m_wide)
        size.rwidth() -= m_combo->minimumWidth() - kMinComboWidth;
    return size;
}

void DeviceRow::applyComboMinimum()
{
    int width = m_askedComboWidth;
    if (isVisible() && m_wide) {
        // The grid's minimum includes the combo's current one, so the difference is what the other
        // columns and margins take. In a row 700 wide with 480 for the others, an asked 260
        // becomes 220; with 560 for the others, the 140 left is raised to 180. The clamp needs an
        // asked width of at least kMinComboWidth, which comboWidthNeeded() guarantees.
        const int others = m_grid->minimumSize().width() - m_combo->minimumWidth();
        width = std::clamp(this->width() - others, kMinComboWidth, width);
    }
    if (m_combo->minimumWidth() != width)
        m_combo->setMinimumWidth(width);
}

void DeviceRow::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fitPlaceholder();
}

void DeviceRow::fitPlaceholder()
{
    // The minimum contents length counts average characters, which a
    // placeholder in capitals outgrows; measure it instead. A locked combo
    // shows the connected device, not the prompt: keep the room it had.
    if (!m_locked && m_combo->count() > 0) {
        // Entry 0 is measured whatever is selected. The style adds its frame and arrow to the bare
        // text size.
        QStyleOptionComboBox option;
        option.initFrom(m_combo);
        option.frame = m_combo->hasFrame();
        option.currentText = m_combo->itemText(0);
        const QFontMetrics fm = m_combo->fontMetrics();
        const QSize text(fm.horizontalAdvance(option.currentText), fm.height());
        m_placeholderWidth = m_combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, m_combo).width();
    }
    int width = comboWidthNeeded();
    // Reads the widths the other rows stored, without measuring them again: 190, 240 and 210 make
    // all three ask for 240. A deleted row leaves a null pointer and is skipped.
    for (const QPointer<DeviceRow> &row : std::as_const(m_comboGroup)) {
        if (row)
            width = std::max(width, row->comboWidthNeeded());
    }
    m_askedComboWidth = width;
    applyComboMinimum();
    for (const QPointer<DeviceRow> &row : std::as_const(m_comboGroup)) {
        if (row) {
            row->m_askedComboWidth = width;
            row->applyComboMinimum();
        }
    }
}

int DeviceRow::comboWidthNeeded() const
{
    return std::max(kMinComboWidth, m_placeholderWidth);
}

void DeviceRow::shareComboWidth(const QList<DeviceRow *> &rows)
{
    // Each row lists the others but not itself, so a new placeholder in one reaches the whole
    // group. The rows must not be null.
    for (DeviceRow *row : rows) {
        row->m_comboGroup.clear();
        for (DeviceRow *other : rows) {
            if (other != row)
                row->m_comboGroup.append(other);
        }
    }
    // One call is enough, as it writes the shared width back to the rest of the group.
    if (!rows.isEmpty())
        rows.first()->fitPlaceholder();
}

void DeviceRow::rebuildLayout()
{
    clearLayout(m_grid);
    // A grid keeps its columns' stretch and minimum width after the items are gone; without this
    // reset, the wide layout's values would remain in the narrow one.
    for (int c = 0; c <= 5; ++c) {
        m_grid->setColumnStretch(c, 0);
        m_grid->setColumnMinimumWidth(c, 0);
    }
    auto *text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    // The labels' column: without a monogram everything moves one column to the left.
    const int m = m_monogram ? 1 : 0;
    if (m_monogram)
        m_grid->addWidget(m_monogram, 0, 0, Qt::AlignVCenter);
    m_grid->addLayout(text, 0, m);
    if (m_wide) {
        m_grid->addWidget(m_combo, 0, m + 1);
        m_grid->addWidget(m_pill, 0, m + 2, Qt::AlignVCenter);
        m_grid->addWidget(m_button, 0, m + 3);
        m_grid->setColumnMinimumWidth(m, 150);
        m_grid->setColumnStretch(m + 1, 1);
    } else {
        m_grid->addWidget(m_pill, 0, m + 1, Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(m_button, 0, m + 2);
        // Below the first line and across all its columns: 4 with a monogram, 3 without.
        m_grid->addWidget(m_combo, 1, 0, 1, m + 3);
        m_grid->setColumnStretch(m, 1);
    }
}

} // namespace kivo
