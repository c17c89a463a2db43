#include "app/MainWindow.h"

#include "app/LanguageModule.h"
#include "doorphone/GuardPanel.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMessageBox>
#include <QWindow>

MainWindow::MainWindow(LanguageModule& language, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), language_(language) {
    setWindowTitle("VELNORA Manager 3.6");
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    resize(917, 727);

    LogMemo = new QPlainTextEdit(this);
    LogMemo->setGeometry(464, 381, 450, 344);
    LogMemo->setReadOnly(true);
    LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogMemo->setAccessibleName("Log");

    const QRect panelRects[4] = {
        {-1, 24, 459, 351}, {459, 24, 459, 351}, {0, 375, 459, 351}, {459, 374, 459, 351}};
    for (int i = 0; i < 4; ++i) {
        auto* p = new TGuardPanel(this);
        p->setGeometry(panelRects[i]);
        p->SetGuardName("YOX" + std::to_string(i + 1));
        p->setAccessibleName("Door phone " + QString::number(i + 1));
        p->SetGuardEnable(false);
        p->SetAVIEnable(true);
        p->SetJPGEnable(false);
        GuardPanels[static_cast<size_t>(i)] = p;
    }
    GuardPanel1 = GuardPanels[0];
    GuardPanel2 = GuardPanels[1];
    GuardPanel3 = GuardPanels[2];
    GuardPanel4 = GuardPanels[3];

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, 917, 25);
    Panel1->setCursor(Qt::PointingHandCursor);
    Image1 = new QLabel(Panel1);
    Image1->setGeometry(-3, -1, 922, 26);
    Image1->setPixmap(QPixmap("title_bar.png"));
    Image1->installEventFilter(this);
    TitleButtons = new QLabel(Panel1);
    TitleButtons->setPixmap(QPixmap("title_buttons.png"));
    TitleButtons->setGeometry(388, 0, 70, 26);
    TitleButtons->hide();

    auto clickArea = [this](int left, int top, int w, int h) {
        auto* a = new ImageButton(Panel1, false);
        a->setGeometry(left, top, w, h);
        return a;
    };
    SettingsImage = clickArea(848, 1, 27, 25);
    MinimizeImage = clickArea(874, 1, 23, 25);
    CloseImage = clickArea(898, 1, 21, 25);
    LogImageSecretButton = clickArea(92, 3, 17, 25);
    SettingsImage->SetActionName("Settings");
    MinimizeImage->SetActionName("Minimize");
    CloseImage->SetActionName("Close");
    LogImageSecretButton->SetActionName("Show or hide the log");
    Panel1->setAccessibleName("Title bar");
    Image1->setAccessibleName("VELNORA Manager");
    connect(SettingsImage, &ImageButton::clicked, this, [this] {
        if (!closing_) emit settingsClicked();
    });
    connect(MinimizeImage, &ImageButton::clicked, this, [this] { MinimizeImageClick(); });
    connect(CloseImage, &ImageButton::clicked, this, [this] { CloseImageClick(); });
    connect(LogImageSecretButton, &ImageButton::clicked, this, [this] { LogImageSecretButtonClick(); });

    SIPModeLabel = new QLabel("Mode P2P", Panel1);
    SIPModeLabel->setObjectName("SIPModeLabel");
    SIPModeLabel->setGeometry(240, 4, 153, 16);
    SIPModeLabel->setAlignment(Qt::AlignCenter);
    QFont lf("Tahoma");
    lf.setPixelSize(13);
    lf.setBold(true);
    SIPModeLabel->setFont(lf);
    QPalette lp = SIPModeLabel->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    SIPModeLabel->setPalette(lp);

    TrayIcon = new QSystemTrayIcon(QIcon("app_icon.png"), this);
    TrayIcon->setToolTip("VELNORA Manager");
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
        case QSystemTrayIcon::Trigger:
            OnIconMessage(513);
            break; // left button
        case QSystemTrayIcon::Context:
            OnIconMessage(516);
            break; // right button
        case QSystemTrayIcon::MiddleClick:
            OnIconMessage(519);
            break;
        case QSystemTrayIcon::DoubleClick:
            OnIconMessage(515);
            break;
        default:
            break;
        }
    });

    nameComponents();
    // The window as designed, recorded before its start-up changes any text.
    LingoClient1 = new TLingoClient(this, language.engine());
    // Texts that program code shows follow the language too.
    LingoClient1->OnChangeLanguage = [this](QObject*) {
        ShowSIPMode();
        emit languageChanged();
    };
    move(100, 100);
    LingoClient1->OwnerCreated();
}

void MainWindow::nameComponents() {
    setObjectName("Form2");
    LogMemo->setObjectName("LogMemo");
    lingo::KeepUserText(LogMemo); // the log
    Panel1->setObjectName("Panel1");
    Image1->setObjectName("Image1");
    TitleButtons->setObjectName("TitleButtons");
    SettingsImage->setObjectName("SettingsImage");
    MinimizeImage->setObjectName("MinimizeImage");
    CloseImage->setObjectName("CloseImage");
    LogImageSecretButton->setObjectName("LogImageSecretButton");
    // The mode label shows a lexicon text chosen by the mode, never its design caption.
    lingo::KeepUserText(SIPModeLabel);
    TrayIcon->setObjectName("TrayIcon");
    for (size_t i = 0; i < GuardPanels.size(); ++i) {
        GuardPanels[i]->setObjectName(QStringLiteral("GuardPanel%1").arg(i + 1));
        lingo::MarkComposite(GuardPanels[i]);
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::appendLogLine(const QString& line) {
    LogMemo->appendPlainText(line);
    if (LogMemo->blockCount() > 4000) LogMemo->clear(); // the list holds at most 4000 lines
}

void MainWindow::ShowLogFileFailure(const QString& reason) {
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

void MainWindow::log(const std::string& text) {
    emit logLine(text);
}

void MainWindow::SetDesign(int n) {
    int height = 725, width = 920;
    const char* line = "DESIGN: set 4 windows";
    if (n == 1) {
        TitleButtons->show();
        SettingsImage->move(386, SettingsImage->y());
        MinimizeImage->move(412, MinimizeImage->y());
        CloseImage->move(434, CloseImage->y());
        height = 375;
        width = 460;
        line = "DESIGN: set 1 window";
    } else {
        TitleButtons->hide();
        SettingsImage->move(848, SettingsImage->y());
        MinimizeImage->move(874, MinimizeImage->y());
        CloseImage->move(898, CloseImage->y());
        if (n == 2) {
            height = 375;
            line = "DESIGN: set 2 windows";
        }
    }
    // Click areas lie above the pictures they sit on.
    for (QWidget* w : {static_cast<QWidget*>(SettingsImage), static_cast<QWidget*>(MinimizeImage),
                       static_cast<QWidget*>(CloseImage), static_cast<QWidget*>(LogImageSecretButton)})
        w->raise();
    setFixedSize(width, height);
    Panel1->setGeometry(0, 0, width, 25);
    log(line);
}

void MainWindow::SetLayout(Layout layout) {
    SetDesign(layout == Layout::FourPanels ? 3 : (layout == Layout::TwoPanels ? 2 : 1));
}

void MainWindow::startMove() {
    ++SystemMovesStarted;
    if (QWindow* w = windowHandle()) w->startSystemMove();
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
    startMove();
    QWidget::mousePressEvent(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Image1 && e->type() == QEvent::MouseButtonPress) {
        startMove();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindow::MinimizeImageClick() {
    OnMinimizeApplication();
}

void MainWindow::CloseImageClick() {
    close();
}

void MainWindow::LogImageSecretButtonClick() {
    GuardPanel4->setVisible(!GuardPanel4->isVisible());
}

void MainWindow::OnMinimizeApplication() {
    if (minimised_) return;
    log("Minimize Application");
    for (size_t i = 0; i < 4; ++i)
        videoShownBeforeMinimise_[i] = GuardPanels[i]->BringVideo();
    for (TGuardPanel* p : GuardPanels)
        p->SetBringVideo(false);
    minimised_ = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        TrayIcon->show();
    } else {
        // Without a tray the window would be lost if hidden: use the task bar.
        showMinimized();
    }
}

void MainWindow::OnRestoreApplication() {
    if (!minimised_) return;
    log("Restore Application");
    TrayIcon->hide();
    minimised_ = false;
    showNormal();
    raise();
    activateWindow();
    for (size_t i = 0; i < 4; ++i)
        GuardPanels[i]->SetBringVideo(videoShownBeforeMinimise_[i]);
}

void MainWindow::OnIconMessage(int mouseMessage) {
    if (mouseMessage != 513) return;
    OnRestoreApplication();
    raise();
    activateWindow();
}

void MainWindow::ShowOnRequest() {
    log("Started again: the running console comes to the front");
    if (minimised_) OnRestoreApplication();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || closing_) return;
    if ((windowState() & Qt::WindowMinimized) && !minimised_) {
        // Minimised by the window manager: the same path as the title bar button.
        QTimer::singleShot(0, this, [this] { OnMinimizeApplication(); });
    } else if (!(windowState() & Qt::WindowMinimized) && minimised_ && isVisible()) {
        // Restored from the task bar (no tray available).
        QTimer::singleShot(0, this, [this] { OnRestoreApplication(); });
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    closing_ = true;
    emit closing();
    TrayIcon->hide();
    e->accept();
}

void MainWindow::BringToFront() {
    if (minimised_) OnRestoreApplication();
    raise();
    activateWindow();
}

void MainWindow::ShowSIPMode(bool sipServer) {
    sipServer_ = sipServer;
    ShowSIPMode();
}

void MainWindow::ShowSIPMode() {
    SIPModeLabel->setText(language_.text(sipServer_ ? Lexicon::SipServerMode : Lexicon::P2PMode));
}
