/*
 * MainWindow builds a frameless window by hand: four door-phone panels in a two-by-two grid, a log
 * view beneath the lower right panel, and a drawn title bar carrying click areas, a mode label, a
 * health sign and a missed-rings counter. It also builds a first-start hint and a tray icon with
 * its menu. Most clicks only become signals (settings, health sign, missed rings, folders,
 * closing) for a listener to act on. The window itself handles moving, the panel layout,
 * minimising to the tray and restoring, where minimised_ and videoShownBeforeMinimise_ carry each
 * panel's video state across the pause. closing_ silences the settings, health-sign and hint
 * signals once close has begun, and the tray picture and tooltip are redrawn from healthShown_ and
 * missedShown_.
 */
#include "app/MainWindow.h"

#include "app/LanguageModule.h"
#include "common/Version.h"
#include "desk/ui/HealthSign.h"
#include "doorphone/GuardPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QWindow>

// FramelessWindowHint removes the system title bar, so moving, minimising and closing all go
// through the drawn title bar below.
MainWindow::MainWindow(LanguageModule& language, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), language_(language) {
    setWindowTitle("VELNORA Manager " VN_VERSION);
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    resize(917, 727);

    logView_ = new QPlainTextEdit(this);
    // The log view occupies nearly the same rectangle as panel 4 (459,374 459x351), so it is seen
    // only while that panel is hidden by logToggleClick.
    logView_->setGeometry(464, 381, 450, 344);
    logView_->setReadOnly(true);
    logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView_->setAccessibleName("Log");

    // Two columns starting at x -1/0 and 459, two rows at y 24 and 374/375, each 459x351; index 3
    // is the one covering the log view.
    const QRect panelRects[4] = {
        {-1, 24, 459, 351}, {459, 24, 459, 351}, {0, 375, 459, 351}, {459, 374, 459, 351}};
    for (int i = 0; i < 4; ++i) {
        auto* p = new GuardPanel(this);
        p->setGeometry(panelRects[i]);
        // The default device names run YOX1 to YOX4, for example i = 0 gives "YOX1".
        p->setDeviceName("YOX" + std::to_string(i + 1));
        p->setAccessibleName("Door phone " + QString::number(i + 1));
        // Panels start unmonitored, with AVI recording on and JPG snapshots off.
        p->setMonitored(false);
        p->setAviEnabled(true);
        p->setJpgEnabled(false);
        panels_[static_cast<size_t>(i)] = p;
    }

    titleBar_ = new QWidget(this);
    titleBar_->setGeometry(0, 0, 917, 25);
    titleBar_->setCursor(Qt::PointingHandCursor);
    titlePicture_ = new QLabel(titleBar_);
    titlePicture_->setGeometry(-3, -1, 922, 26);
    titlePicture_->setPixmap(QPixmap("title_bar.png"));
    // Presses on the title picture reach eventFilter, which starts a window move and consumes
    // them.
    titlePicture_->installEventFilter(this);
    titleButtons_ = new QLabel(titleBar_);
    titleButtons_->setPixmap(QPixmap("title_buttons.png"));
    titleButtons_->setGeometry(388, 0, 70, 26);
    // This second picture is shown only by the one-panel design in setDesign.
    titleButtons_->hide();

    // Each click area is an ImageButton child of the title bar placed over the pictured button it
    // stands for.
    auto clickArea = [this](int left, int top, int w, int h) {
        auto* a = new ImageButton(titleBar_, false);
        a->setGeometry(left, top, w, h);
        return a;
    };
    // These x positions fit the wide title bar; setDesign moves the first three for the one-panel
    // width and back.
    settingsButton_ = clickArea(848, 1, 27, 25);
    minimizeButton_ = clickArea(874, 1, 23, 25);
    closeButton_ = clickArea(898, 1, 21, 25);
    logToggleButton_ = clickArea(92, 3, 17, 25);
    settingsButton_->setActionName("Settings");
    minimizeButton_->setActionName("Minimize");
    closeButton_->setActionName("Close");
    logToggleButton_->setActionName("Show or hide the log");
    titleBar_->setAccessibleName("Title bar");
    titlePicture_->setAccessibleName("VELNORA Manager");
    // Once closeEvent has set closing_, a click here emits nothing.
    connect(settingsButton_, &ImageButton::clicked, this, [this] {
        if (!closing_) emit settingsClicked();
    });
    connect(minimizeButton_, &ImageButton::clicked, this, [this] { minimizeClick(); });
    connect(closeButton_, &ImageButton::clicked, this, [this] { closeClick(); });
    connect(logToggleButton_, &ImageButton::clicked, this, [this] { logToggleClick(); });

    // "Mode P2P" is only the design caption; showSipMode replaces it with the lexicon text for the
    // current mode.
    modeLabel_ = new QLabel("Mode P2P", titleBar_);
    modeLabel_->setObjectName("SIPModeLabel");
    modeLabel_->setGeometry(240, 4, 153, 16);
    modeLabel_->setAlignment(Qt::AlignCenter);
    QFont lf("Tahoma");
    lf.setPixelSize(13);
    lf.setBold(true);
    modeLabel_->setFont(lf);
    QPalette lp = modeLabel_->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    modeLabel_->setPalette(lp);

    // Hidden while all is well; left of the mode label.
    healthSign_ = new HealthSign(titleBar_);
    // From left to right the title bar holds the health sign at 150, the missed counter at 192 and
    // the mode label at 240.
    healthSign_->move(150, 1);
    QPalette sp = healthSign_->palette(); // its count, light on the dark title bar
    sp.setColor(QPalette::WindowText, Qt::white);
    healthSign_->setPalette(sp);
    healthSign_->hide();
    connect(healthSign_, &HealthSign::clicked, this, [this] {
        if (!closing_) emit healthSignClicked();
    });

    // Missed rings not yet looked at: a small red counter beside the sign.
    missedCounter_ = new QPushButton(titleBar_);
    missedCounter_->setGeometry(192, 3, 30, 19);
    missedCounter_->setCursor(Qt::PointingHandCursor);
    missedCounter_->setStyleSheet("QPushButton { background: #c62828; color: white; border: none;"
                                  " border-radius: 9px; font-size: 11px; font-weight: bold; }");
    missedCounter_->hide();
    connect(missedCounter_, &QPushButton::clicked, this, [this] { emit missedRingsClicked(); });

    // Hidden unless this is the first start; above the panels.
    firstStartHint_ = new QPushButton("First start: click here to set up your door phones", this);
    firstStartHint_->setGeometry(8, 32, 443, 30);
    firstStartHint_->setCursor(Qt::PointingHandCursor);
    firstStartHint_->setStyleSheet(
        "QPushButton { background: #fff3c4; color: #202020; border: 1px solid #c8a200;"
        " border-radius: 4px; font-size: 12px; font-weight: bold; padding: 2px 8px; }");
    firstStartHint_->hide();
    connect(firstStartHint_, &QPushButton::clicked, this, [this] {
        if (!closing_) emit firstStartHintClicked();
    });

    // The tray's right-click menu; a left click keeps bringing the window back.
    trayMenu_ = new QMenu(this);
    // Adds a menu entry with Latin-1 text and an object name, connects its trigger to the handler
    // and returns the action so its text can be reused.
    const auto trayAction = [this](const char* name, const char* text, auto handler) {
        QAction* a = trayMenu_->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    trayAction("TrayShowAction", "Show", [this] { bringToFront(); });
    trayAction("TraySettingsAction", "Settings", [this] {
        if (!closing_) emit settingsClicked();
    });
    // Kept so its text, which follows the language, can name the counter and its tooltip line.
    missedRingsAction_ =
        trayAction("TrayMissedRingsAction", "Missed rings", [this] { emit missedRingsClicked(); });
    trayMenu_->addSeparator();
    trayAction("TrayRecordingsAction", "Open recordings folder", [this] { emit openRecordingsClicked(); });
    trayAction("TraySnapshotsAction", "Open snapshots folder", [this] { emit openSnapshotsClicked(); });
    trayMenu_->addSeparator();
    trayAction("TrayQuitAction", "Quit", [this] { quitApplication(); });

    trayIcon_ = new QSystemTrayIcon(QIcon("app_icon.png"), this);
    trayIcon_->setContextMenu(trayMenu_);
    trayIcon_->setToolTip("VELNORA Manager");
    // Each activation kind is mapped to a numeric code, but trayMessage acts only on 513, so only
    // Trigger (a left click) restores the window; the context menu is shown by the tray itself.
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
        case QSystemTrayIcon::Trigger:
            trayMessage(513);
            break; // left button
        case QSystemTrayIcon::Context:
            trayMessage(516);
            break; // right button
        case QSystemTrayIcon::MiddleClick:
            trayMessage(519);
            break;
        case QSystemTrayIcon::DoubleClick:
            trayMessage(515);
            break;
        default:
            break;
        }
    });

    // Object names are set before the translator below records the window as designed.
    nameComponents();
    // The window as designed, recorded before its start-up changes any text.
    lingoClient_ = new lingo::WindowTranslator(this, language.engine());
    // Texts that program code shows follow the language too.
    connect(lingoClient_, &lingo::WindowTranslator::languageChanged, this, [this] {
        showSipMode();
        showMissedRings(missedShown_); // its name and the tray's tooltip in the new language
        emit languageChanged();
    });
    move(100, 100);
    lingoClient_->ownerCreated();
}

// Gives every child a fixed object name (Form2, LogMemo, Panel1 and so on) and tells the language
// layer which texts it must leave alone and which widgets are composites.
void MainWindow::nameComponents() {
    setObjectName("Form2");
    logView_->setObjectName("LogMemo");
    lingo::keepUserText(logView_); // the log
    titleBar_->setObjectName("Panel1");
    titlePicture_->setObjectName("Image1");
    titleButtons_->setObjectName("TitleButtons");
    settingsButton_->setObjectName("SettingsImage");
    minimizeButton_->setObjectName("MinimizeImage");
    closeButton_->setObjectName("CloseImage");
    logToggleButton_->setObjectName("LogImageSecretButton");
    // The mode label shows a lexicon text chosen by the mode, never its design caption.
    lingo::keepUserText(modeLabel_);
    trayIcon_->setObjectName("TrayIcon");
    trayMenu_->setObjectName("TrayMenu");
    firstStartHint_->setObjectName("FirstStartHint");
    healthSign_->setObjectName("HealthSign");
    missedCounter_->setObjectName("MissedRingsCounter");
    lingo::keepUserText(missedCounter_); // a number
    for (size_t i = 0; i < panels_.size(); ++i) {
        // For example, index 0 is named GuardPanel1.
        panels_[i]->setObjectName(QStringLiteral("GuardPanel%1").arg(i + 1));
        lingo::markComposite(panels_[i]);
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::appendLogLine(const QString& line) {
    logView_->appendPlainText(line);
    // Once the document exceeds 4000 blocks the view is emptied completely, including the line
    // just added, rather than trimmed from the top.
    if (logView_->blockCount() > 4000) logView_->clear(); // the list holds at most 4000 lines
}

// The reason goes both into the on-screen log and into a non-modal warning that deletes itself
// when closed, so the window stays usable meanwhile.
void MainWindow::showLogFileFailure(const QString& reason) {
    const QString text = QStringLiteral("The log file cannot be written: %1.\nEntries are kept only in the "
                                        "on-screen log until it can be written again.")
                             .arg(reason);
    appendLogLine(text);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VELNORA Manager: log file"), text,
                                QMessageBox::Ok, this);
    box->setObjectName("LogFileNotice");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Writes nothing itself; whoever is connected to logLine decides where the line goes.
void MainWindow::log(const std::string& text) {
    emit logLine(text);
}

// n == 1 gives 460x375 with the buttons moved left and their picture shown; n == 2 gives 920x375,
// so only the top row of panels fits; any other value, 3 included, gives 920x725. The log toggle
// button is never moved.
void MainWindow::setDesign(int n) {
    int height = 725, width = 920;
    const char* line = "DESIGN: set 4 windows";
    if (n == 1) {
        titleButtons_->show();
        settingsButton_->move(386, settingsButton_->y());
        minimizeButton_->move(412, minimizeButton_->y());
        closeButton_->move(434, closeButton_->y());
        height = 375;
        width = 460;
        line = "DESIGN: set 1 window";
    } else {
        titleButtons_->hide();
        settingsButton_->move(848, settingsButton_->y());
        minimizeButton_->move(874, minimizeButton_->y());
        closeButton_->move(898, closeButton_->y());
        if (n == 2) {
            height = 375;
            line = "DESIGN: set 2 windows";
        }
    }
    // Click areas lie above the pictures they sit on.
    for (QWidget* w : {static_cast<QWidget*>(settingsButton_), static_cast<QWidget*>(minimizeButton_),
                       static_cast<QWidget*>(closeButton_), static_cast<QWidget*>(logToggleButton_)})
        w->raise();
    // A fixed size keeps the frameless window from being resized, and the title bar is stretched
    // to the same width.
    setFixedSize(width, height);
    titleBar_->setGeometry(0, 0, width, 25);
    log(line);
}

void MainWindow::showFirstStartHint(bool shown) {
    firstStartHint_->setVisible(shown);
    if (shown) firstStartHint_->raise();
}

void MainWindow::showHealth(const QStringList& problems) {
    // An unchanged list returns early, so the sign and the tray picture are not redrawn for
    // nothing.
    if (problems == healthShown_) return;
    healthShown_ = problems;
    healthSign_->setProblems(problems);
    // The sign's size follows its problems, so it is resized to its new hint.
    healthSign_->resize(healthSign_->sizeHint());
    healthSign_->setVisible(!problems.isEmpty());
    updateTray();
}

// There is no early return here: the language change calls this with the same count just to
// refresh the texts.
void MainWindow::showMissedRings(int unseen) {
    missedShown_ = unseen;
    missedCounter_->setText(QString::number(unseen));
    missedCounter_->setAccessibleName(missedRingsAction_->text() + ": " + QString::number(unseen));
    missedCounter_->setVisible(unseen > 0);
    updateTray();
}

// Starts from the 64x64 application icon, adds the warning badge when problems are shown, then
// paints the count. Example: 64 * 0.55 = 35.2 px disc with a 21 px font; counts above 99 read
// "99+". A null picture, such as a missing icon file, skips the painting.
void MainWindow::updateTray() {
    const QIcon base("app_icon.png");
    QPixmap picture = base.pixmap(QSize(64, 64));
    if (!healthShown_.isEmpty()) picture = withWarningBadge(picture);
    if (missedShown_ > 0 && !picture.isNull()) {
        // The count in a red disc in the upper left corner.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(0, 0, picture.width() * 0.55, picture.height() * 0.55);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xc6, 0x28, 0x28));
        painter.drawEllipse(disc);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(static_cast<int>(disc.height() * 0.6));
        painter.setFont(f);
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter,
                         missedShown_ > 99 ? QStringLiteral("99+") : QString::number(missedShown_));
    }
    trayIcon_->setIcon(QIcon(picture));
    QStringList tip{QStringLiteral("VELNORA Manager")};
    tip += healthShown_;
    if (missedShown_ > 0) tip << missedRingsAction_->text() + ": " + QString::number(missedShown_);
    // The tooltip reads the name, then one line per problem, then the missed-rings line when there
    // are any.
    trayIcon_->setToolTip(tip.join('\n'));
}

void MainWindow::arrangePanels(Layout layout) {
    // FourPanels maps to design 3, TwoPanels to 2 and every other layout to 1.
    setDesign(layout == Layout::FourPanels ? 3 : (layout == Layout::TwoPanels ? 2 : 1));
}

void MainWindow::startMove() {
    // Counted even when there is no native window yet, so the counter tells requests, not moves.
    ++systemMovesStarted_;
    if (QWindow* w = windowHandle()) w->startSystemMove();
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
    startMove();
    QWidget::mousePressEvent(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    // Returning true keeps the press from reaching anything else.
    if (watched == titlePicture_ && e->type() == QEvent::MouseButtonPress) {
        startMove();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindow::minimizeClick() {
    minimizeApplication();
}

void MainWindow::closeClick() {
    close();
}

void MainWindow::logToggleClick() {
    // The log lies under panel 4.
    panels_[3]->setVisible(!panels_[3]->isVisible());
}

void MainWindow::minimizeApplication() {
    // The guard keeps a second call from overwriting the saved video states with the already
    // paused ones.
    if (minimised_) return;
    log("Minimize Application");
    for (size_t i = 0; i < 4; ++i)
        videoShownBeforeMinimise_[i] = panels_[i]->bringVideo();
    for (GuardPanel* p : panels_)
        p->setBringVideo(false);
    minimised_ = true;
    // With a tray the window is hidden and only the tray icon remains to bring it back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        trayIcon_->show();
    } else {
        // Without a tray the window would be lost if hidden: use the task bar.
        showMinimized();
    }
}

void MainWindow::restoreApplication() {
    if (!minimised_) return;
    log("Restore Application");
    trayIcon_->hide();
    // Cleared before showNormal so the state change this causes finds neither branch of
    // changeEvent true and queues nothing.
    minimised_ = false;
    showNormal();
    raise();
    activateWindow();
    // The panels get back the video states saved by minimizeApplication, last, once the window is
    // shown.
    for (size_t i = 0; i < 4; ++i)
        panels_[i]->setBringVideo(videoShownBeforeMinimise_[i]);
}

void MainWindow::trayMessage(int mouseMessage) {
    // Any other code returns here; for 513, restoreApplication does nothing when not minimised,
    // but the window is still raised and activated.
    if (mouseMessage != 513) return;
    restoreApplication();
    raise();
    activateWindow();
}

void MainWindow::showOnRequest() {
    log("Started again: the running console comes to the front");
    if (minimised_) restoreApplication();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // State changes during closing are ignored, so the close does not start a minimise or restore.
    if (e->type() != QEvent::WindowStateChange || closing_) return;
    // The minimise or restore is queued to run after this event returns, not inside it.
    if ((windowState() & Qt::WindowMinimized) && !minimised_) {
        // Minimised by the window manager: the same path as the title bar button.
        QTimer::singleShot(0, this, [this] { minimizeApplication(); });
    } else if (!(windowState() & Qt::WindowMinimized) && minimised_ && isVisible()) {
        // Restored from the task bar (no tray available).
        QTimer::singleShot(0, this, [this] { restoreApplication(); });
    }
}

// closing_ is set first so the guarded signals stop; listeners get closing, the tray icon goes,
// and the close is never refused.
void MainWindow::closeEvent(QCloseEvent* e) {
    closing_ = true;
    emit closing();
    trayIcon_->hide();
    e->accept();
}

void MainWindow::quitApplication() {
    // Closing first makes the closing signal reach listeners before the event loop ends.
    close();
    QCoreApplication::quit();
}

void MainWindow::bringToFront() {
    if (minimised_) restoreApplication();
    raise();
    activateWindow();
}

void MainWindow::showSipMode(bool sipServer) {
    // Stored so the parameterless overload can show the mode again when the language changes.
    sipServer_ = sipServer;
    showSipMode();
}

void MainWindow::showSipMode() {
    modeLabel_->setText(language_.text(sipServer_ ? Lexicon::SipServerMode : Lexicon::P2PMode));
}
