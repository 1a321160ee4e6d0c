/*
 * Rebuilds a finished dialog as a frameless rounded card and then runs it from an event filter.
 * applyDialogChrome moves the dialog's own layout into a content widget, stacks a header above it
 * and creates a DialogChrome that the dialog owns. From then on events drive the work: a show puts
 * a dim over the parent's window and starts the fade, each fade step moves window and dim
 * together, a paint copies a cached card picture, and a hide dismisses the dim. The dialog's
 * layout has to be in place before applyDialogChrome runs.
 */
#include "kivoui/dialogchrome.h"

#include "kivoui/bandrepaint.h"
#include "kivoui/dimoverlay.h"
#include "kivoui/shellmotion.h"
#include "kivoui/softshadow.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivo {

namespace {

// Qt's value for a side without a limit, so growing a size must not go past it.
constexpr int kMaxSize = QWIDGETSIZE_MAX;

// 400 x 300 becomes 456 x 424, while an unlimited side stays unlimited.
QSize grown(const QSize &size)
{
    return QSize(std::min(kMaxSize, size.width() + DialogChrome::kExtraWidth),
                 std::min(kMaxSize, size.height() + DialogChrome::kExtraHeight));
}

QColor shadowAlpha(double alpha)
{
    QColor c = theme::shadow;
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

QIcon dialogCloseIcon()
{
    // Built on the first call, which has to come after the application object exists because
    // pixmaps need it.
    static const QIcon icon = [] {
        QIcon result;
        for (int ratio : {1, 2}) {
            const int side = int(std::lround(12.0 * ratio));
            QPixmap pixmap(side, side);
            // Set before painting, so both passes draw in the same 12 x 12 coordinates, on 12 and
            // then 24 real pixels.
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(theme::inkSecondary, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(2, 2), QPointF(10, 10));
            p.drawLine(QPointF(10, 2), QPointF(2, 10));
            // Ended by hand, so no painter is active on the pixmap when the icon copies it.
            p.end();
            result.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        }
        return result;
    }();
    return icon;
}

void applyDialogChrome(QWidget *dialog, const QString &subtitle)
{
    if (!dialog || dialog->property("kivoDialog").toBool())
        return;
    // Marks the dialog for the check above; onShow also reads it on the parent's window, to keep a
    // dialog from being dimmed.
    dialog->setProperty("kivoDialog", true);

    // Read before the flags and layouts change, and grown at the end so the content keeps the room
    // it was given.
    const bool wasResized = dialog->testAttribute(Qt::WA_Resized);
    const QSize oldSize = dialog->size();
    const QSize oldMin = dialog->minimumSize();
    const QSize oldMax = dialog->maximumSize();

    // Frameless takes away the system's title bar, so the header built below has to supply the
    // title, the dragging and the close button.
    const Qt::WindowFlags flags =
        (dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::FramelessWindowHint | Qt::Dialog;
    // Before its window exists the flags are only read when it is made:
    // setWindowFlags would re-parent the dialog and so re-style everything
    // built in it so far.
    if (dialog->testAttribute(Qt::WA_WState_Created) || dialog->windowType() != Qt::Dialog)
        dialog->setWindowFlags(flags);
    else
        dialog->overrideWindowFlags(flags);
    // Lets the desktop show through the shadow margins and outside the rounded corners.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    setPropertyAndRepolish(dialog, "kivoChrome", true);

    auto *content = new QWidget(dialog);
    content->setObjectName(QStringLiteral("kivoDialogContent"));
    if (QLayout *own = dialog->layout())
        content->setLayout(own); // takes the layout and its widgets off the dialog

    auto *header = new QWidget(dialog);
    header->setObjectName(QStringLiteral("kivoDialogHeader"));
    header->setCursor(Qt::SizeAllCursor);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 20, 18, 6);
    headerLayout->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *title = new QLabel(dialog->windowTitle(), header);
    title->setFont(uiFont(19, 600));
    title->setCursor(Qt::SizeAllCursor);
    auto *sub = new kivo::WrapLabel(subtitle, header);
    sub->setProperty("role", QStringLiteral("muted"));
    // A hidden label takes no room in the column, nor the spacing above it.
    if (subtitle.isEmpty())
        sub->hide();
    column->addWidget(title);
    column->addWidget(sub);
    headerLayout->addLayout(column, 1);

    auto *close = new QPushButton(header);
    close->setIcon(dialogCloseIcon());
    close->setIconSize(QSize(12, 12));
    close->setProperty("iconRound", true);
    close->setToolTip(QCoreApplication::translate("kivo", "Close"));
    close->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press this one.
    close->setAutoDefault(false);
    // reject() gives a QDialog its Rejected result and ends exec(); a plain widget can only be
    // closed.
    if (auto *asDialog = qobject_cast<QDialog *>(dialog))
        QObject::connect(close, &QPushButton::clicked, asDialog, &QDialog::reject);
    else
        QObject::connect(close, &QPushButton::clicked, dialog, &QWidget::close);
    headerLayout->addWidget(close, 0, Qt::AlignTop);

    // Possible only because the old layout has moved to the content widget: a widget takes no
    // second layout.
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(DialogChrome::kMarginLeft, DialogChrome::kMarginTop, DialogChrome::kMarginRight,
                              DialogChrome::kMarginBottom);
    outer->setSpacing(0);
    outer->addWidget(header, 0);
    outer->addWidget(content, 1);

    // Owned by the dialog through its parent, so no pointer is kept here.
    new DialogChrome(dialog, header, title, sub);

    // Searches all levels, since the boxes now sit inside the content widget. Boxes added after
    // this call are not styled.
    const auto boxes = dialog->findChildren<QDialogButtonBox *>();
    for (QDialogButtonBox *box : boxes) {
        for (QAbstractButton *button : box->buttons()) {
            button->setCursor(Qt::PointingHandCursor);
            const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
            if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole
                || role == QDialogButtonBox::ApplyRole)
                setPropertyAndRepolish(button, "primary", true);
        }
    }

    // A limit never set is left alone: a minimum of 0 x 0 would otherwise turn into 56 x 124. A
    // real one of 300 x 200 becomes 356 x 324.
    if (oldMin.width() > 0 || oldMin.height() > 0)
        dialog->setMinimumSize(grown(oldMin));
    // With only the width limited, to 500 say, the width becomes 556 and the height stays at
    // kMaxSize.
    if (oldMax.width() < kMaxSize || oldMax.height() < kMaxSize)
        dialog->setMaximumSize(grown(oldMax));
    // Without an explicit size Qt picks one from the layout when the dialog is first shown.
    if (wasResized)
        dialog->resize(grown(oldSize));

    // The header and content lie over the card, so an opaque background from the dialog's own
    // sheet would hide it. The rules go last to win over earlier ones of equal specificity.
    const QString sheet = dialog->styleSheet();
    if (!sheet.isEmpty()) {
        dialog->setStyleSheet(sheet
                              + QStringLiteral("\nQDialog { background: transparent; }\n"
                                               "#kivoDialogHeader, #kivoDialogContent { background: transparent; }"));
    }
}

DialogChrome::DialogChrome(QWidget *dialog, QWidget *header, QLabel *title, QLabel *subtitle)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_header(header)
    , m_title(title)
    , m_subtitle(subtitle)
    , m_fade(new QVariantAnimation(this))
{
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(kitEasing());
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { onFadeStep(v.toDouble()); });
    // Faded in: the window behind is live again under the dim.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // Null when nothing was dimmed, or when the dialog was hidden during the fade.
        if (m_overlay)
            m_overlay->thaw();
    });
    dialog->installEventFilter(this);
    // The title label ignores mouse presses, so Qt passes them on to the header and the title
    // drags the window too.
    header->installEventFilter(this);
}

// Returns true only for a press handed to the system as a window move; the dialog still handles
// its own events after this filter.
bool DialogChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // There is no window handle until the native window has been created.
            if (QWindow *window = m_dialog->windowHandle()) {
                window->startSystemMove();
                return true;
            }
        }
        return false;
    }
    if (watched != m_dialog)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        paintCard(static_cast<QPaintEvent *>(event)->region());
        break;
    case QEvent::Show:
        onShow();
        break;
    case QEvent::Hide:
        // The overlay goes on shrinking and deletes itself. Forgetting it now lets a quick next
        // show make a new one.
        if (m_overlay) {
            m_overlay->dismiss();
            m_overlay = nullptr;
        }
        break;
    case QEvent::WindowTitleChange:
        m_title->setText(m_dialog->windowTitle());
        break;
    default:
        break;
    }
    return false;
}

void DialogChrome::prepareCard()
{
    const qreal ratio = m_dialog->devicePixelRatioF();
    const QSize pixels = (QSizeF(m_dialog->size()) * ratio).toSize();
    // Both are compared: 480 x 320 at ratio 1.5 and 720 x 480 at ratio 1 have the same 720 x 480
    // pixels but need different pictures.
    if (m_card.size() != pixels || m_card.devicePixelRatio() != ratio)
        m_card = cardPicture(m_dialog->size(), ratio);
}

void DialogChrome::paintCard(const QRegion &region)
{
    // The shadows of a large card take milliseconds; a repaint beneath a
    // child copies them from the picture instead.
    prepareCard();
    QPainter p(m_dialog);
    // Replaces the pixels with their alpha, so the translucent shadow does not grow darker with
    // each repaint.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    copyPicture(p, m_card, region);
}

QImage DialogChrome::cardPicture(const QSize &size, qreal ratio)
{
    // A dialog opens again at the size it had: the last few pictures are
    // kept for the next one (shared, they cost no copy).
    static std::vector<std::pair<bool, QImage>> recent;
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    // Part of the key, since drawCard picks the shadow's strength by theme.
    const bool dark = isDarkTheme();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->first == dark && it->second.size() == pixels && it->second.devicePixelRatio() == ratio) {
            // Moves the hit to the front and keeps the order of the rest: A, B, C with a hit on C
            // becomes C, A, B.
            std::rotate(recent.begin(), it, it + 1);
            return recent.front().second;
        }
    }
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        // The block ends this painter before the picture is copied into the list; copying an image
        // under an active painter makes a deep copy.
        QPainter p(&picture);
        // A 480 x 320 dialog gets a card of 424 x 258 at (28, 18).
        drawCard(p, QRectF(QPointF(0, 0), QSizeF(size)).adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom));
    }
    constexpr std::size_t kKept = 3;
    recent.insert(recent.begin(), {dark, picture});
    // The back holds the picture unused for longest.
    if (recent.size() > kKept)
        recent.pop_back();
    return picture;
}

void DialogChrome::drawCard(QPainter &p, const QRectF &card)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Inside its rounded corners the card is opaque.
    const QRectF opaque = card.adjusted(20, 20, -20, -20);
    // Shadows first, as the card is painted over them.
    drawSoftShadow(p, card, 20, 20, 44, -14, shadowAlpha(isDarkTheme() ? 0.6 : 0.3), opaque);
    drawSoftShadow(p, card, 20, 1, 3, 0, shadowAlpha(0.06), opaque);
    p.setPen(QPen(theme::border, 1));
    p.setBrush(theme::surface);
    // The half pixel puts the 1 px pen in the middle of a pixel row, so the border is sharp and
    // stays within the card.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

void DialogChrome::prepareShadows()
{
    // The image is thrown away; going through drawCard makes sure the shadows are asked for with
    // the values real cards use.
    QImage scratch(160, 160, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    drawCard(p, QRectF(40, 40, 80, 80));
}

void DialogChrome::onShow()
{
    QWidget *behind = m_dialog->parentWidget() ? m_dialog->parentWidget()->window() : nullptr;
    // No dim without a parent, none over another chromed dialog, and no second one if a show comes
    // without a hide before it.
    if (behind && !behind->property("kivoDialog").toBool() && !m_overlay) {
        // The dim of a dialog just closed is still on its way out: the new
        // dim would take it into its picture of the window.
        for (DimOverlay *leaving : behind->findChildren<DimOverlay *>(Qt::FindDirectChildrenOnly)) {
            // Deleted at once, not later, so it is gone before freezeBehind runs. The loop walks
            // its own list, which the deletion leaves intact.
            if (leaving->isDismissing())
                delete leaving;
        }
        auto *overlay = new DimOverlay(behind);
        overlay->setOpacity(0.0);
        overlay->setGeometry(behind->rect());
        behind->installEventFilter(overlay);
        overlay->show();
        overlay->raise();
        m_overlay = overlay;
    }
    if (shellAnimationsEnabled()) {
        if (m_overlay)
            m_overlay->freezeBehind();
        m_dialog->setWindowOpacity(0.0);
        // A fade left from an earlier show would go on moving the dialog around its old position.
        // Stopping it early does not emit finished, so nothing thaws.
        m_fade->stop();
        // A dialog centres itself over its parent in its own showEvent, which
        // runs after this filter: slide in from the place it took then, or
        // the fade would move it to the screen's corner.
        QTimer::singleShot(0, this, [this] {
            // The dialog may have been hidden again before the timer fired.
            if (!m_dialog->isVisible())
                return;
            m_shownPos = m_dialog->pos();
            m_fade->setDuration(kFadeMs);
            m_fade->start();
        });
        return;
    }
    m_shownPos = m_dialog->pos();
    if (m_overlay)
        m_overlay->setOpacity(1.0);
}

// At v = 0 the dialog is invisible and 12 px low, at 0.5 it is 6 px low, and at 1 it sits exactly
// at m_shownPos. Each step counts from that fixed position, so rounding never adds up.
void DialogChrome::onFadeStep(double v)
{
    m_dialog->setWindowOpacity(v);
    m_dialog->move(m_shownPos + QPoint(0, int(std::lround((1.0 - v) * kSlidePx))));
    if (m_overlay)
        m_overlay->setOpacity(v);
}

} // namespace kivo
