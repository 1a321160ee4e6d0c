// The page stack of the main window: building the pages and moving between them.

#include "app/mainwindow.h"

#include "app/changelog.h"
#include "app/disclaimerdialog.h"
#include "app/pagebuilders.h"
#include "core/appversion.h"
#include "core/velarccontroller.h"
#include "heli/helicoptersetupwidget.h"
#include "kivoui/brandlogo.h"
#include "kivoui/card.h"
#include "kivoui/kithelpers.h"
#include "kivoui/motion.h"
#include "kivoui/pageheader.h"
#include "kivoui/pagestack.h"
#include "kivoui/pill.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/sidebar.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"
#include "kivoui/toggle.h"
#include "kivoui/wraprow.h"
#include "motion/motionsystemcontroller.h"
#include "motion/ui/motionsystemwidget.h"
#include "profiles/profilemanager.h"
#include "race/racecontrol.h"
#include "race/ui/racecontrolpage.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>

// Each page's position in the stack comes from the order of these addWidget calls, and showPage
// passes its page constant straight to the stack as an index. The order therefore has to agree
// with the values of HomePage, CarPage, InfoPage and the rest. A page inserted in the middle
// shifts those after it, and navigation would then open the wrong one.
void MainWindow::buildPages()
{
    m_stack->addWidget(buildHomePage());
    m_stack->addWidget(buildCarPage());
    m_stack->addWidget(buildInfoPage());
    m_stack->addWidget(buildVehiclesPage());
    // The stack receives the scroll area wrapped around this widget, not the widget itself. The
    // pointer is kept because openProduct reloads the page through it after switching the profile.
    m_heliPage = new velarc::HelicopterSetupWidget(m_controller);
    m_stack->addWidget(velarc::wrapInScrollArea(m_heliPage));
    // Firmware updates are requested by signal and handled in the window's slots, so the page
    // needs no call back into MainWindow for them.
    connect(m_heliPage, &velarc::HelicopterSetupWidget::updateReceiverFirmwareRequested, this,
            &MainWindow::onUpdateReceiverFirmware);
    connect(m_heliPage, &velarc::HelicopterSetupWidget::updateTransmitterFirmwareRequested, this,
            &MainWindow::onUpdateTransmitterFirmware);
    connect(m_heliPage, &velarc::HelicopterSetupWidget::updateTransmitterSocFirmwareRequested, this,
            &MainWindow::onUpdateTransmitterSocFirmware);
    m_stack->addWidget(buildMotionChooserPage());
    m_stack->addWidget(buildMotionPage());
    // The race control object is a child of the window, which therefore deletes it; the page is
    // handed a pointer to it.
    m_raceControl = new velarc::RaceControl(this);
    m_stack->addWidget(new velarc::RaceControlPage(m_raceControl));

    // These four calls come after the last page is added, so they can rely on the widgets the
    // builders above create. Moved higher, they could run before those members are set.
    wireCarPage();
    refreshSerialPortCombos();
    refreshInputDeviceCombos();
    updateUiState();

    // Parented to the window instead of a page, so that it can stay in view whichever page the
    // stack shows. It starts hidden, and is raised so that it lies above its siblings once it is
    // shown.
    m_pitBadge = new QLabel(tr("Pit limiter on"), this);
    m_pitBadge->setObjectName(QStringLiteral("pitLimiterBadge"));
    m_pitBadge->setAlignment(Qt::AlignCenter);
    m_pitBadge->setFont(kivo::uiFont(16, 600));
    m_pitBadge->setStyleSheet(QStringLiteral("QLabel { background: rgba(18, 166, 106, 0.94); color: white; "
                                             "border: none; border-radius: 14px; padding: 0 24px; }"));
    // Clicks fall through to the page beneath, which would otherwise have a dead area while the
    // badge is up.
    m_pitBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pitBadge->hide();
    m_pitBadge->raise();
}

// ---- navigation ----

void MainWindow::showPage(int index)
{
    // Recorded for goBack, which decides from it which chooser to return to.
    m_currentPage = index;
    m_stack->setCurrentIndexAnimated(index);

    // Title and back text start empty and are written to the header on each call, so a page that
    // sets no back text also clears the one left by the page before it.
    QString title;
    QString back;
    // Sidebar entry to highlight, the reverse of the mapping in onNavigate: 0 is the dashboard, 1
    // motion, 2 Velarc and 3 race control. Change both together, or the highlighted entry and the
    // page it opens will disagree.
    int item = 0;
    switch (index) {
    case HomePage:
        title = tr("Dashboard");
        break;
    case CarPage:
        title = tr("RC Car");
        back = tr("Velarc");
        item = 2;
        break;
    case InfoPage:
        title = tr("Info");
        // The info page belongs to no sidebar entry, so it uses an index that onNavigate has no
        // case for.
        item = -1;
        break;
    case VehiclesPage:
        title = tr("Velarc");
        item = 2;
        break;
    case HelicopterPage:
        title = tr("RC Helicopter");
        back = tr("Velarc");
        item = 2;
        break;
    case MotionChooserPage:
        title = tr("ORN Motion System");
        item = 1;
        break;
    case MotionPage:
        // The title is read from the motion widget at this moment, so the platform has to be set
        // before the page is shown, as openMotionPage does. With a platformDof of 3 it reads "3DOF
        // ORN Motion System"; without the widget the number is left out.
        title = m_motionPage ? tr("%1DOF ORN Motion System").arg(m_motionPage->platformDof())
                             : tr("ORN Motion System");
        back = tr("Motion System");
        item = 1;
        break;
    case RacePage:
        title = tr("Race control");
        item = 3;
        break;
    default:
        break;
    }
    m_header->setTitle(title);
    m_header->setBackText(back);
    m_sidebar->setCurrentIndex(item, true);

    // The transmitter and web pills belong to the vehicle chooser and both vehicle pages, while
    // the profile pill leaves out the chooser. A new vehicle page has to be added to these
    // conditions as well as to the switch above, or it opens with its pills hidden.
    const bool drivePills = index == CarPage || index == VehiclesPage || index == HelicopterPage;
    m_txPill->setVisible(drivePills);
    m_webPill->setVisible(drivePills);
    m_profilePill->setVisible(index == CarPage || index == HelicopterPage);
    m_controllerPill->setVisible(index == MotionChooserPage || index == MotionPage);
    // Emitted last, so that a receiver finds the stack, header, sidebar and pills already set for
    // the new page.
    emit pageShown(index);
}

// Turns a sidebar entry into a page. Entries 1 and 2 lead to a chooser, not to the platform or
// vehicle opened last. The home cards call this too, with the same numbers, and an index outside 0
// to 3 leaves the current page in place.
void MainWindow::onNavigate(int sidebarIndex)
{
    switch (sidebarIndex) {
    case 0:
        showPage(HomePage);
        break;
    case 1:
        showPage(MotionChooserPage);
        break;
    case 2:
        showPage(VehiclesPage);
        break;
    case 3:
        showPage(RacePage);
        break;
    default:
        break;
    }
}

// The info page has no sidebar entry, so the button goes to showPage directly instead of through
// onNavigate.
void MainWindow::onInfoButtonClicked()
{
    showPage(InfoPage);
}

// Goes up one level in a fixed hierarchy; no history is kept. From MotionPage it returns to the
// motion chooser and from anywhere else to the vehicle chooser, which suits the car and helicopter
// pages. A new page with back text and a different parent needs its own case here.
void MainWindow::goBack()
{
    showPage(m_currentPage == MotionPage ? MotionChooserPage : VehiclesPage);
}

// Opens a product from the id its card carries. Ids starting with "motion_" are passed on whole to
// openMotionPage, which picks the platform. The two vehicles also switch to a profile of their
// type, and both have to pass the disclaimer before their page is shown.
void MainWindow::openProduct(const QString &id)
{
    if (id.startsWith(QLatin1String("motion_"))) {
        openMotionPage(id);
        return;
    }
    // Without a controller there is no profile to activate, but the pages below can still open.
    velarc::ProfileManager *pm = m_controller ? m_controller->profileManager() : nullptr;
    if (id == QLatin1String("rc_car")) {
        // Made active before the gate, so it stays active when the user declines.
        if (pm)
            pm->activateProfileForVehicleType(velarc::Profile::VehicleRcCar, tr("Default"));
        openRcCarPage();
        return;
    }
    if (id == QLatin1String("rc_helicopter")) {
        // Unlike the car, the helicopter passes the disclaimer first, so declining it leaves the
        // active profile and the current page as they were.
        if (!velarc::DisclaimerDialog::ensureAccepted(this))
            return;
        if (pm)
            pm->activateProfileForVehicleType(velarc::Profile::VehicleRcHelicopter, tr("RC Helicopter"));
        // The reload follows the profile switch, so that the page takes over the helicopter
        // profile's values and not those of the profile active before.
        if (m_heliPage)
            m_heliPage->reloadFromController();
        showPage(HelicopterPage);
        return;
    }
    // Reached by "rc_airplane" and by an id that none of the branches above knows.
    kivo::showToast(this, tr("RC Airplane support is coming soon"));
}

void MainWindow::openRcCarPage()
{
    // Read before ensureAccepted, because accepting there changes the answer. The saved value is
    // what tells a first acceptance from a later visit.
    const bool acceptedBefore = velarc::DisclaimerDialog::isAccepted();
    if (!velarc::DisclaimerDialog::ensureAccepted(this))
        return;
    // The setup guide follows the first acceptance. The zero timer leaves it to the event loop, so
    // the showPage call below runs first and the guide opens over the car page instead of the page
    // the user came from.
    if (!acceptedBefore)
        QTimer::singleShot(0, this, &MainWindow::onOpenOnboarding);
    showPage(CarPage);
}

// The ids here have to match those given to the cards in buildMotionChooserPage. An unknown id
// returns without moving, so the page is not opened with a leftover platform.
void MainWindow::openMotionPage(const QString &id)
{
    int dof = 0;
    if (id == QLatin1String("motion_2dof"))
        dof = 2;
    else if (id == QLatin1String("motion_3dof"))
        dof = 3;
    else if (id == QLatin1String("motion_5dof"))
        dof = 5;
    else
        return;
    // Set before showPage, which builds the header title from the platform. In the other order the
    // title would still name the previous one.
    if (m_motionPage)
        m_motionPage->setPlatformDof(dof);
    showPage(MotionPage);
}

// ---- page builders ----

QWidget *MainWindow::buildHomePage()
{
    // Created without a parent, because the finished content is handed to wrapInScrollArea at the
    // end and the stack gets the result of that call.
    auto *content = new QWidget;
    content->setMaximumWidth(1336);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(16);
    QLabel *intro = kivo::makeLabel(tr("Choose a product to get started"), "subline", content);
    intro->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(intro);

    auto *grid = new kivo::ResponsiveGrid(340, 16);
    // Two cards: a third column would only stay empty.
    grid->setMaxColumns(2);
    layout->addLayout(grid);
    // The helper is given the address of m_bridgeCardPill, so it can store the card's pill in that
    // member for later status updates.
    kivo::Card *bridge = velarc::makeHomeCard(
        content, grid, QStringLiteral("VL"), 0, tr("Tessaro Velarc"), tr("Corvale transmitter"),
        tr("Drive real RC cars and fly RC helicopters with your sim racing wheel, pedals or joystick. Works with "
           "Moza, Fanatec and Logitech on Windows; Logitech on Linux."),
        {tr("RC Car"), tr("RC Helicopter")}, &m_bridgeCardPill);
    bridge->setObjectName(QStringLiteral("homeCard_bridge"));
    // The card goes through onNavigate with a sidebar index, so it and sidebar entry 2 lead to the
    // same page.
    connect(bridge, &kivo::Card::clicked, this, [this] { onNavigate(2); });
    kivo::Card *motion = velarc::makeHomeCard(
        content, grid, QStringLiteral("MS"), 1, tr("ORN Motion System"), tr("Motion platforms"),
        tr("Connect the motion controller over USB, test each movement and tune intensity, travel, speed, "
           "smoothness and park position. One controller drives every platform."),
        {tr("2DOF"), tr("3DOF"), tr("5DOF")}, &m_motionCardPill);
    motion->setObjectName(QStringLiteral("homeCard_motion"));
    connect(motion, &kivo::Card::clicked, this, [this] { onNavigate(1); });
    // Takes up the spare height, so the cards stay at the top of a tall window.
    layout->addStretch(1);
    return velarc::wrapInScrollArea(content);
}

QWidget *MainWindow::buildVehiclesPage()
{
    QWidget *content = nullptr;
    kivo::ResponsiveGrid *grid = nullptr;
    // The helper returns the scroll area and sets content and grid through the two pointers, so
    // both are usable only after this call.
    QScrollArea *page = velarc::buildScrollPage(tr("What are you driving?"),
                                                tr("Pick a vehicle type. You can switch at any time."), &content, &grid);
    const struct
    {
        // Monogram and id are converted with QLatin1String below, so they have to stay plain
        // Latin-1 text. Title and description are QString because they are translated.
        const char *monogram;
        int variant;
        QString title;
        QString description;
        bool enabled;
        // Passed to openProduct when the card is opened, so it has to be spelled exactly as the
        // comparison there.
        const char *id;
    } cards[] = {
        {"RC", 0, tr("RC Car"),
         tr("Use your wheel, pedals and shifter to drive an RC car. The original Velarc experience."), true,
         "rc_car"},
        {"RH", 1, tr("RC Helicopter"),
         tr("Fly an RC helicopter with a joystick, throttle and pedals. Set up inputs, channels and calibration."),
         true, "rc_helicopter"},
        {"RA", 2, tr("RC Airplane"), tr("Fixed-wing RC airplane support is on the way."), false, "rc_airplane"},
    };
    // One callback serves the three cards; the id passed to it tells them apart.
    const velarc::OpenById open = [this](const QString &id) { openProduct(id); };
    for (const auto &c : cards) {
        kivo::Card *card = velarc::makeVehicleCard(this, QLatin1String(c.monogram), c.variant, c.title, c.description,
                                                   c.enabled, QLatin1String(c.id), open);
        // The card is created with the window as its parent and moved to the page's content before
        // the grid lays it out, so that it scrolls with the page and is deleted with it.
        card->setParent(content);
        grid->addWidget(card);
    }
    return page;
}

QWidget *MainWindow::buildMotionChooserPage()
{
    QWidget *content = nullptr;
    kivo::ResponsiveGrid *grid = nullptr;
    QScrollArea *page = velarc::buildScrollPage(tr("Which platform do you have?"),
                                                tr("One controller drives every platform — pick yours to see its tests."),
                                                &content, &grid);
    grid->setMaxColumns(3);
    // Goes straight to openMotionPage, since the ids below are all motion platforms and need
    // neither a vehicle profile nor the disclaimer.
    const velarc::OpenById open = [this](const QString &id) { openMotionPage(id); };
    velarc::makeMotionCard(content, grid, QStringLiteral("2D"), tr("2DOF ORN Motion System"),
                           tr("Two degrees of freedom — yaw and surge motion platform."), QStringLiteral("motion_2dof"),
                           this, open);
    velarc::makeMotionCard(content, grid, QStringLiteral("3D"), tr("3DOF ORN Motion System"),
                           tr("Three degrees of freedom — pitch, roll and heave motion platform."),
                           QStringLiteral("motion_3dof"), this, open);
    velarc::makeMotionCard(content, grid, QStringLiteral("5D"), tr("5DOF ORN Motion System"),
                           tr("Five degrees of freedom — pitch, roll, heave, yaw and surge motion platform."),
                           QStringLiteral("motion_5dof"), this, open);
    return page;
}

// Creates the motion controller together with the page that shows it. The controller is a child of
// the window, so the status pills can follow it while another page is open.
QWidget *MainWindow::buildMotionPage()
{
    m_motionController = new velarc::MotionSystemController(this);
    m_motionPage = new velarc::MotionSystemWidget(m_motionController);
    // Both signals lead to the same slot: one reports the connection, the other a change of state
    // while connected or not, and the pills have to be redrawn for either.
    connect(m_motionController, &velarc::MotionSystemController::connectedChanged, this,
            &MainWindow::updateStatusPills);
    connect(m_motionController, &velarc::MotionSystemController::controllerStateChanged, this,
            &MainWindow::updateStatusPills);
    return velarc::wrapInScrollArea(m_motionPage);
}

namespace {

// The font is set on the label and the style sheet names nothing but the colour, so the two do not
// override each other.
QLabel *styledLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(colour)));
    return label;
}

// One line of the system information card, with the name on the left and the value pushed to the
// right by the stretch.
QFrame *infoRow(const QString &name, const QString &value, QWidget *parent)
{
    auto *row = new QFrame(parent);
    // A dynamic property that style sheets can select on, so the look of the row is not fixed
    // here.
    row->setProperty("tile", true);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(kivo::makeLabel(name, "secondary", row));
    layout->addStretch(1);
    auto *v = new QLabel(value, row);
    v->setObjectName(QStringLiteral("infoValue"));
    v->setFont(kivo::monoFont(12.5, 400));
    // Lets the user select and copy a value such as the version, which a plain label does not
    // allow.
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(v);
    return row;
}

} // namespace

QWidget *MainWindow::buildInfoPage()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 28);
    layout->setSpacing(16);
    // Two columns share the page: the left takes the about and changelog cards, the right takes
    // system information, hardware and support.
    auto *columns = new kivo::WrapRow(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    auto *right = new QVBoxLayout;
    right->setSpacing(16);
    columns->addLayout(left, 2, 520);
    columns->addLayout(right, 1, 300);
    layout->addLayout(columns);
    layout->addStretch(1);

    // Composed once, so the brand row and the system information row show the same text.
    const QString version = QStringLiteral("v%1").arg(velarc::applicationVersion());

    // About card.
    auto *about = new kivo::Card(content, 2);
    QBoxLayout *aboutBody = about->bodyLayout();
    aboutBody->setContentsMargins(28, 28, 28, 28);
    aboutBody->setSpacing(18);
    auto *brandRow = new QHBoxLayout;
    brandRow->setSpacing(18);
    auto *logo = new QLabel(about);
    logo->setPixmap(kivo::brandLogo(170, false));
    brandRow->addWidget(logo, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(styledLabel(tr("Tessaro KIVO"), kivo::uiFont(20, 600), kivo::theme::ink, about));
    names->addWidget(styledLabel(version, kivo::monoFont(13, 400), kivo::theme::inkMuted, about));
    brandRow->addLayout(names);
    brandRow->addStretch(1);
    aboutBody->addLayout(brandRow);
    QLabel *blurb = styledLabel(
        tr("Tessaro KIVO is the central application for managing and configuring Tessaro hardware and software "
           "products. From sim racing bridges to motion platforms and other accessories, it gives you one place to "
           "set up, monitor and control all your Tessaro devices."),
        kivo::uiFont(14.5, 400), kivo::theme::inkSecondary, about);
    // Without wrapping, the label would ask for the width of the whole paragraph on one line and
    // push the column wide.
    blurb->setWordWrap(true);
    aboutBody->addWidget(blurb);

    auto *motionRow = new QFrame(about);
    motionRow->setProperty("row", true);
    auto *motionLayout = new QHBoxLayout(motionRow);
    motionLayout->setContentsMargins(14, 12, 14, 12);
    auto *motionText = new QVBoxLayout;
    motionText->setSpacing(2);
    auto *motionTitle = new QLabel(tr("Reduce motion"), motionRow);
    motionTitle->setFont(kivo::uiFont(14.5, 600));
    motionText->addWidget(motionTitle);
    motionText->addWidget(
        kivo::makeLabel(tr("Turns off the animated background and every looping animation"), "muted", motionRow));
    motionLayout->addLayout(motionText, 1);
    auto *reduce = new kivo::Toggle(motionRow);
    reduce->setObjectName(QStringLiteral("reduceMotionToggle"));
    // Set before the signal is connected, so loading the current state does not write it back
    // through setReduced.
    reduce->setChecked(kivo::Motion::instance()->isReduced());
    connect(reduce, &kivo::Toggle::toggled, kivo::Motion::instance(), &kivo::Motion::setReduced);
    motionLayout->addWidget(reduce);
    aboutBody->addWidget(motionRow);
    left->addWidget(about);

    // Changelog card.
    auto *changes = new kivo::Card(content, 1);
    changes->bodyLayout()->addLayout(kivo::sectionHeader(tr("Changelog"), tr("What's new in each release")));
    auto *notes = new QTextBrowser(changes);
    notes->setObjectName(QStringLiteral("changelogBrowser"));
    notes->setProperty("inset", true);
    // Web links in the notes go to the system browser; without this the widget would try to load
    // them in place of the changelog.
    notes->setOpenExternalLinks(true);
    notes->setMinimumHeight(360);
    notes->document()->setDocumentMargin(10);
    // The notes are written in light colours, like every inline style.
    notes->setHtml(kivo::remapStyleSheet(velarc::changelogHtml()));
    changes->bodyLayout()->addWidget(notes);
    left->addWidget(changes);
    left->addStretch(1);

    // System information.
    auto *system = new kivo::Card(content, 1);
    system->bodyLayout()->setSpacing(8);
    system->bodyLayout()->addLayout(kivo::sectionHeader(tr("System information")));
    system->bodyLayout()->addWidget(infoRow(tr("Version"), version, system));
    system->bodyLayout()->addWidget(infoRow(tr("Platform"), velarc::buildPlatformName(), system));
    system->bodyLayout()->addWidget(infoRow(tr("Build date"), velarc::buildDateText(), system));
    right->addWidget(system);

    auto *hardware = new kivo::Card(content, 1);
    hardware->bodyLayout()->setSpacing(10);
    hardware->bodyLayout()->addLayout(kivo::sectionHeader(tr("Hardware compatibility")));
    // These groups are fixed text. Nothing here looks at the devices that are plugged in.
    velarc::addInfoPillGroup(hardware, tr("Windows"),
                             {tr("Moza wheels & pedals"), tr("Fanatec wheels & pedals"),
                              tr("Logitech G29 / G920 / G923"), tr("Any DirectInput device")});
    velarc::addInfoPillGroup(hardware, tr("Linux"), {tr("Logitech wheels & pedals")});
    right->addWidget(hardware);

    auto *support = new kivo::Card(content, 1);
    support->bodyLayout()->addLayout(kivo::sectionHeader(tr("Support"), tr("Documentation, updates and help")));
    // The target and the visible text are separate strings, so a change of site has to be made in
    // both.
    const QString site = QStringLiteral("https://tessaro.example");
    auto *link = new QLabel(kivo::remapStyleSheet(QStringLiteral("<a href=\"%1\" style=\"color:#0B7FD0; text-decoration:none;\">%2 ↗</a>")
                                .arg(site, QStringLiteral("tessaro.example"))),
                            support);
    link->setObjectName(QStringLiteral("supportLink"));
    link->setTextFormat(Qt::RichText);
    // Without this a click would merely emit linkActivated, which nothing here listens to.
    link->setOpenExternalLinks(true);
    link->setFont(kivo::uiFont(14.5, 500));
    support->bodyLayout()->addWidget(link);
    QLabel *rights = kivo::makeWrapLabel(tr("© Tessaro. All rights reserved."), "muted", support);
    support->bodyLayout()->addWidget(rights);
    right->addWidget(support);
    right->addStretch(1);

    return velarc::wrapInScrollArea(content);
}
