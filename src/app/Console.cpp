#include "app/Console.h"

#include "app/AppUtils.h"
#include "app/DoorPhoneSetup.h"
#include "app/EightBitText.h"
#include "app/FirstStart.h"
#include "app/LanguageModule.h"
#include "app/LogMailDialog.h"
#include "app/Logger.h"
#include "app/MainWindow.h"
#include "app/MissedRingsDialog.h"
#include "app/SettingsCheck.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "desk/DesktopNotifier.h"
#include "desk/FolderWatch.h"
#include "desk/HealthMonitor.h"
#include "desk/MissedRings.h"
#include "desk/RingTracker.h"
#include "desk/ui/HealthSign.h"
#include "doorphone/GuardPanel.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/Sound.h"
#include "platform/SystemFacts.h"
#include "platform/Worker.h"
#include "sip/ClientHome.h"
#include "sip/PortCheck.h"
#include "sip/SipController.h"
#include "video/AviRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <system_error>

namespace {
// The SIP client's private home in the data folder.
constexpr const char* ClientHomeName = "linphone-home";

// A door phone as the desk knows it: the caption from its settings, else its device name.
QString shownName(const GuardPanel& panel) {
    const std::string& name = panel.caption().empty() ? panel.deviceName() : panel.caption();
    return QString::fromStdString(eightbit::shownText(name));
}

QTimer* makeTimer(QObject* owner, int intervalMs) {
    auto* t = new QTimer(owner);
    t->setInterval(intervalMs);
    return t;
}
} // namespace

std::string ensureDataFolder() {
    // The shared application-data folder, created when missing. It never moves
    // to another folder: once something created the missing one, the next
    // start would read an empty folder and the settings would look lost.
    const std::string folder = platform::ensureCommonAppDataFolder() + "/VELNORA Manager";
    platform::createDirectories(folder, 0700);
    return folder;
}

Console::Console(QObject* parent) : QObject(parent) {
    const std::string folder = ensureDataFolder();
    dataFolder_ = folder + "/";

    logger_ = std::make_unique<Logger>(dataFolder_);
    language_ = std::make_unique<LanguageModule>();
    connect(language_->engine(), &lingo::LingoEngine::logged, this,
            [log = logger_.get()](const QString& line) { log->writeFile(line.toStdString()); });
    // The desk's own languages live in the data folder.
    language_->engine()->setBaseDirectory(QString::fromStdString(folder));

    window_ = std::make_unique<MainWindow>(*language_);

    startTimer_ = makeTimer(this, 1000);
    sipRegisterTimer_ = makeTimer(this, 2000);
    portCheckTimer_ = makeTimer(this, 5000);

    portCheck_ = std::make_unique<PortCheck>();
    health_ = std::make_unique<HealthMonitor>();
    folderWatch_ = std::make_unique<FolderWatch>();
    healthTimer_ = makeTimer(this, 1000);
    missedRings_ = std::make_unique<MissedRings>(QString::fromStdString(folder));
    ringTracker_ = std::make_unique<RingTracker>();
    notifier_ = std::make_unique<DesktopNotifier>();
    // The SIP controller; its own start (the client, 700 ms from now) begins here.
    // Its questions are the window's.
    sip_ = new SipController(window_.get());
    // Stale SIP client settings: the client runs with a private home in the
    // data folder; its settings file there is removed before the client starts.
    const std::string clientHome = folder + "/" + ClientHomeName;
    removeStaleClientSettings(clientHome);
    sip_->setClientHome(clientHome);

    connectParts();
    writeBanner();
    // The missed rings of earlier runs (what is wrong with their file is logged).
    missedRings_->load();
    checkSoundDevice();
    // The data folder holds the settings with their passwords, the log and the
    // SIP client's home: it is the user's alone. A folder made wider (by an
    // older version, by hand) is narrowed once, and the log says so.
    if (const auto was = platform::narrowToOwner(folder)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", *was);
        logger_->log("Data folder made private (owner only; it was " + std::string(mode) + "): " + folder);
    }
    window_->setDesign(1);
    startTimer_->start();
    portCheckTimer_->start();
    healthTimer_->start();

    settings_ = std::make_unique<SettingsStore>(folder);
    settings_->log = logger_->sink();
    // No settings file yet: a newcomer's first start. The console speaks the
    // desktop's language when it has it, until a Save stores the choice, and
    // the main window points at the settings dialog.
    firstStart_ = !QFileInfo::exists(QString::fromStdString(settings_->iniFileName()));
    settings_->load();
    if (firstStart_) {
        const QStringList desktop = QLocale::system().uiLanguages();
        settings_->value().language = languageForUiLanguages(desktop).toUtf8().toStdString();
        logger_->log("First start: no settings file yet; language " + settings_->value().language +
                     " (the desktop's languages: " + desktop.join(", ").toStdString() + ")");
        window_->showFirstStartHint(true);
    }
    // The settings dialog edits the live configuration; the log e-mail dialog
    // is opened from it.
    settingsDialog_ = std::make_unique<SettingsDialog>(*settings_, *language_, window_.get());
    logMailDialog_ = std::make_unique<LogMailDialog>(*language_, *settings_, settingsDialog_.get());
    missedRingsDialog_ = std::make_unique<MissedRingsDialog>(*language_, window_.get());
    connect(missedRingsDialog_.get(), &MissedRingsDialog::clearRequested, this, [this] {
        missedRings_->clear();
        missedRingsDialog_->setRings(missedRings_->rings());
    });
    connect(settingsDialog_.get(), &SettingsDialog::logLine, logger_.get(), &Logger::log);
    connect(logMailDialog_.get(), &LogMailDialog::logLine, logger_.get(), &Logger::log);
    connect(settingsDialog_.get(), &SettingsDialog::sendLogClicked, this, &Console::openLogMail);
    connect(settingsDialog_.get(), &SettingsDialog::saved, this, [this](const Settings& before) {
        // A console closed while the dialog was up (a signal) starts nothing again.
        if (!window_->isClosing()) applySettings(before);
        // The settings file exists now: the first start's hint has done its work.
        window_->showFirstStartHint(false);
    });

    // The language engine's first activation, at the loop's first turn: the
    // default language (the design language here, so a rescan); windows made
    // from then on come up in the current language. About a second later the
    // configured language comes on screen.
    QTimer::singleShot(0, this, [this] { language_->engine()->firstActivation(); });
    const QString configured = QString::fromStdString(eightbit::shownText(settings_->value().language));
    QTimer::singleShot(1000, this, [this, configured] { language_->engine()->translate(configured); });
}

Console::~Console() {
    // A look at the sound device that still runs is joined off this thread.
    platform::retire(std::move(soundCheck_));
    // The health sign's sources say nothing more while the parts go. (Only
    // these signals: a watch's destroyed() must still reach its workers' hand-off.)
    disconnect(health_.get(), &HealthMonitor::changed, nullptr, nullptr);
    disconnect(health_.get(), &HealthMonitor::logLine, nullptr, nullptr);
    disconnect(folderWatch_.get(), &FolderWatch::folderOk, nullptr, nullptr);
    disconnect(folderWatch_.get(), &FolderWatch::folderFailed, nullptr, nullptr);
    healthTimer_->stop();
    // Nothing may log while the parts go: the SIP controller shuts its client
    // down (and would log) before the log goes.
    disconnect(sip_, &SipController::logLine, nullptr, nullptr);
    // The panels outlive the console's recorders: a recording they hand over
    // from now on has nowhere to go (the close has taken every one already),
    // and no line of theirs reaches the log.
    disconnectPanels();
    logMailDialog_.reset();
    settingsDialog_.reset();
    missedRingsDialog_.reset();
    disconnect(missedRings_.get(), nullptr, window_.get(), nullptr);
    delete sip_;
    sip_ = nullptr;
    window_.reset();
    settings_.reset();
    language_.reset();
}

void Console::connectParts() {
    // The one log: file and screen.
    connect(logger_.get(), &Logger::lineLogged, window_.get(), &MainWindow::appendLogLine);
    connect(logger_.get(), &Logger::fileFailed, window_.get(), &MainWindow::showLogFileFailure);
    connect(window_.get(), &MainWindow::logLine, logger_.get(), &Logger::log);

    // The window.
    connect(window_.get(), &MainWindow::settingsClicked, this, &Console::openSettings);
    connect(window_.get(), &MainWindow::firstStartHintClicked, this, &Console::openSettings);
    connect(window_.get(), &MainWindow::closing, this, &Console::stop);

    // The panels: their lines go to the log, their calls and rings to the
    // SIP controller and the window, their recordings to a recorder. Only door
    // phone 1 says how long an incoming call rings.
    for (size_t i = 0; i < window_->panels().size(); ++i) {
        GuardPanel* p = window_->panels()[i];
        connect(p, &GuardPanel::logLine, logger_.get(), &Logger::log);
        connect(p, &GuardPanel::popUpRequested, this, &Console::popUp);
        connect(p, &GuardPanel::popDownRequested, this, &Console::popDown);
        connect(p, &GuardPanel::recordingReady, this, &Console::recordingReady);
        connect(p, &GuardPanel::callButtonClicked, this, [this, i] { callFrom(static_cast<int>(i)); });
        // Rings: missed or dealt with, and announced on the desktop while the console is away.
        const int n = static_cast<int>(i);
        connect(p, &GuardPanel::popUpRequested, this, [this, n] { ringStarted(n); });
        connect(p, &GuardPanel::popDownRequested, this, [this, n] { ringEnded(n); });
        connect(p, &GuardPanel::callButtonClicked, this, [this, n] {
            ringTracker_->callTaken(n);
            ringDealtWith(n);
        });
        connect(p, &GuardPanel::lockClicked, this, [this, n] {
            ringTracker_->lockOpened(n);
            ringDealtWith(n);
        });
        connect(p, &GuardPanel::snapshotSaved, this,
                [this, n](const std::string& file) { ringSnapshot_[static_cast<size_t>(n)] = file; });
    }
    connect(window_->panel(0), &GuardPanel::ringTimeChanged, this, &Console::applyRingTime);

    // The SIP port check (who holds UDP port 5060): its lines go to the log file only.
    const auto portTexts = [this] {
        portCheck_->setMessageTexts(language_->text(Lexicon::PortBlockedBefore).toStdString(),
                                    language_->text(Lexicon::PortBlockedAfter).toStdString());
    };
    portTexts();
    connect(window_.get(), &MainWindow::languageChanged, this, portTexts);
    connect(portCheck_.get(), &PortCheck::logLine, this,
            [this](const std::string& line) { logger_->writeFile(line); });
    connect(portCheck_.get(), &PortCheck::blocked, this, [this](const std::string& text) {
        QMessageBox::critical(window_.get(), "VELNORA Manager", QString::fromStdString(text),
                              QMessageBox::Ok);
    });

    // The SIP controller.
    connect(sip_, &SipController::logLine, logger_.get(), &Logger::log);
    connect(sip_, &SipController::initialized, this,
            [this] { window_->appendLogLine("linphone initialization successful."); });
    connect(sip_, &SipController::incomingCall, window_.get(), &MainWindow::bringToFront);
    connect(sip_, &SipController::incomingCallAccepted, this, &Console::incomingCallAccepted);
    connect(sip_, &SipController::error, this, [this](const std::string& s) {
        if (s.find("Could not start UDP transport on port 5060") != std::string::npos)
            portCheck_->check(false);
    });
    connect(sip_, &SipController::sipEvent, this, &Console::sipEvent);
    // Another program on the SIP port before the client's start: said as a port error is.
    connect(sip_, &SipController::portConflict, portCheck_.get(), &PortCheck::report);
    // The call button while calls are unavailable says why, without holding the window.
    connect(sip_, &SipController::callsUnavailable, this, [this](const std::string& text) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VELNORA Manager"),
                                    QString::fromStdString(text), QMessageBox::Ok, window_.get());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    // Missed rings: remembered in the data folder, counted in the title bar
    // and on the tray icon, listed from either.
    connect(ringTracker_.get(), &RingTracker::ringMissed, missedRings_.get(), &MissedRings::add);
    connect(missedRings_.get(), &MissedRings::logMessage, this,
            [this](const QString& line) { logger_->log(line.toStdString()); });
    connect(missedRings_.get(), &MissedRings::countChanged, window_.get(), &MainWindow::showMissedRings);
    connect(window_.get(), &MainWindow::missedRingsClicked, this, &Console::showMissedRings);
    connect(window_.get(), &MainWindow::openRecordingsClicked, this,
            [this] { openFolder(settings_->value().recording.aviFolder); });
    connect(window_.get(), &MainWindow::openSnapshotsClicked, this,
            [this] { openFolder(settings_->value().recording.jpgFolder); });

    // A ring while the console is away: a desktop notification with the picture.
    const auto notifierTexts = [this] { notifier_->setActionText(language_->text(Lexicon::ShowConsole)); };
    notifierTexts();
    connect(window_.get(), &MainWindow::languageChanged, this, notifierTexts);
    connect(notifier_.get(), &DesktopNotifier::activated, window_.get(), [this] { window_->bringToFront(); });
    connect(notifier_.get(), &DesktopNotifier::unavailable, this,
            [this](const QString& reason) { logger_->log(reason.toStdString()); });

    // What costs the desk rings, calls or recordings: the sign in the title
    // bar and on the tray icon, a log line as each comes and goes.
    connect(health_.get(), &HealthMonitor::logLine, this,
            [this](const QString& line) { logger_->log(line.toStdString()); });
    connect(health_.get(), &HealthMonitor::changed, this,
            [this] { window_->showHealth(health_->shownTexts()); });
    const auto healthTexts = [this] { health_->setTexts(language_->healthTexts()); };
    healthTexts();
    connect(window_.get(), &MainWindow::languageChanged, this, healthTexts);
    connect(window_.get(), &MainWindow::healthSignClicked, this, &Console::showHealthDetails);
    connect(sip_, &SipController::availabilityChanged, this, [this](const std::string& reason) {
        if (reason.empty())
            health_->clearCallsUnavailable();
        else
            health_->setCallsUnavailable(QString::fromStdString(reason));
    });
    connect(logger_.get(), &Logger::writeStateChanged, this, [this](bool writable, const QString& reason) {
        if (writable)
            health_->clearLogNotWritten();
        else
            health_->setLogNotWritten(reason);
    });
    connect(folderWatch_.get(), &FolderWatch::folderFailed, health_.get(),
            &HealthMonitor::setRecordingFailed);
    connect(folderWatch_.get(), &FolderWatch::folderOk, health_.get(), &HealthMonitor::clearRecordingFailed);
    connect(healthTimer_, &QTimer::timeout, this, &Console::checkDoorPhones);

    // The timers.
    connect(startTimer_, &QTimer::timeout, this, &Console::applyStartSettings);
    connect(portCheckTimer_, &QTimer::timeout, this, [this] {
        portCheckTimer_->stop();
        portCheck_->check(true);
    });
    connect(sipRegisterTimer_, &QTimer::timeout, this, [this] {
        sipRegisterTimer_->stop();
        sipRegister();
    });
}

void Console::disconnectPanels() {
    for (GuardPanel* p : window_->panels()) {
        disconnect(p, nullptr, this, nullptr);
        disconnect(p, &GuardPanel::logLine, logger_.get(), &Logger::log);
    }
}

void Console::writeBanner() {
    Logger& log = *logger_;
    log.log("----------------------------------------");
    log.log("---------- START NEW INSTANCE ----------");
    log.log(std::string("---------- ") + VersionName + " ----------");
    log.log("----------------------------------------");
    const std::string ip = getLocalIP();
    log.log(ip.empty() ? "No. IP Address" : "IP Address: " + ip);
    log.log("OS Version = " + platform::osVersionText());
    const platform::MemoryFacts m = platform::memoryFacts();
    log.log("TotalPhys = " + std::to_string(m.totalPhys));
    log.log("AvailPhys = " + std::to_string(m.availPhys));
    log.log("TotalVirtual = " + std::to_string(m.totalVirtual));
    log.log("AvailVirtual = " + std::to_string(m.availVirtual));
    log.log("DiskSize = " + std::to_string(platform::currentDiskSize()));
    log.log("DiskFree = " + std::to_string(platform::currentDiskFree()));
}

// --- Settings ------------------------------------------------------------------

void Console::applyStartSettings() {
    startTimer_->stop();
    const Settings& s = settings_->value();
    auto& panels = window_->panels();
    for (size_t i = 0; i < panels.size(); ++i)
        startDoorPhone(*panels[i], s.doorPhones[i], i == 0);
    applyRecording(s.recording);
    for (GuardPanel* p : panels)
        p->restart();
    // SIP start-up.
    sip_->setCallPrefix(s.sip.callPrefix);
    checkSipMode();
    window_->arrangePanels(s.layout());
}

void Console::applySettings(const Settings& before) {
    const Settings& s = settings_->value();
    const SettingsChanges changed = changesBetween(before, s);
    auto& panels = window_->panels();
    for (size_t i = 0; i < panels.size(); ++i)
        if (changed.doorPhone[i]) applyDoorPhone(*panels[i], before.doorPhones[i], s.doorPhones[i], i == 0);
    if (changed.connection) {
        // A client that is not up is given no registration again, so nothing is reported.
        if (before.sip.connection == PhoneConnection::SipServer) sip_->sendCommand("unregister");
        checkSipMode();
    }
    if (changed.layout) window_->arrangePanels(s.layout());
    applyRecording(s.recording);
    sip_->setCallPrefix(s.sip.callPrefix);
}

void Console::watchFolders(const RecordingSettings& r) {
    QStringList wanted;
    if (r.saveToAvi && !r.aviFolder.empty()) wanted << QString::fromStdString(r.aviFolder);
    if (r.saveToJpg && !r.jpgFolder.empty()) wanted << QString::fromStdString(r.jpgFolder);
    for (const QString& folder : watchedFolders_)
        if (!wanted.contains(folder)) {
            folderWatch_->forget(folder);
            health_->clearRecordingFailed(folder);
        }
    watchedFolders_ = wanted;
    for (const QString& folder : wanted)
        folderWatch_->check(folder);
}

void Console::checkDoorPhones() {
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        const GuardPanel* p = window_->panel(i);
        auto& since = silentSince_[static_cast<size_t>(i)];
        const bool silent = p->isMonitored() && !p->answersPing();
        if (!silent) {
            since = {};
            health_->setDoorPhoneReachable(i, {}, true);
            continue;
        }
        if (since == std::chrono::steady_clock::time_point{}) since = now;
        if (now - since < std::chrono::milliseconds(unreachableAfterMs)) continue;
        health_->setDoorPhoneReachable(i, shownName(*p), false);
    }
}

void Console::nameRingingPanels() {
    for (int i = 0; i < 4; ++i) {
        ringTracker_->setPanelName(i, shownName(*window_->panel(i)));
    }
}

void Console::ringStarted(int panel) {
    const auto i = static_cast<size_t>(panel);
    ringSnapshot_[i].clear();
    ringing_[i] = true;
    nameRingingPanels();
    ringTracker_->ringStarted(panel);
    notifyRing(panel);
    GuardPanel* p = window_->panel(panel);
    if (!p->lastPictureBytes().empty()) return;
    if (window_->isMinimised() && !p->bringVideo()) {
        videoForRing_[i] = true;
        p->setBringVideo(true);
    }
    waitForRingPicture(panel);
}

void Console::notifyRing(int panel) {
    // Seen only when shown and the active one: a window manager may leave a
    // minimised window's application active (nothing else took the focus).
    notifier_->setConsoleActive(QGuiApplication::applicationState() == Qt::ApplicationActive &&
                                window_->isVisible() && !window_->isMinimised());
    const GuardPanel* p = window_->panel(panel);
    QImage picture;
    if (const auto& jpeg = p->lastPictureBytes(); !jpeg.empty())
        picture.loadFromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG");
    notifier_->ring(panel, language_->text(Lexicon::DoorPhoneRings).arg(shownName(*p)),
                    QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")), picture);
}

void Console::waitForRingPicture(int panel) {
    // A few seconds at most: a door phone whose video does not come is
    // announced without its picture.
    auto* poll = new QTimer(this);
    poll->setInterval(100);
    connect(poll, &QTimer::timeout, this, [this, poll, panel, tries = 0]() mutable {
        const auto i = static_cast<size_t>(panel);
        const bool pictured = !window_->panel(panel)->lastPictureBytes().empty();
        if (!ringing_[i] || pictured || ++tries >= 50) {
            if (ringing_[i] && pictured) notifyRing(panel);
            poll->deleteLater();
            poll->stop();
        }
    });
    poll->start();
}

void Console::ringEnded(int panel) {
    const auto i = static_cast<size_t>(panel);
    ringing_[i] = false;
    ringTracker_->ringEnded(panel, QString::fromStdString(ringSnapshot_[i]));
    notifier_->withdraw(panel);
    if (videoForRing_[i]) {
        videoForRing_[i] = false;
        // Paused again if the console is still minimised (a restore brought back what was shown).
        if (window_->isMinimised()) window_->panel(panel)->setBringVideo(false);
    }
}

void Console::ringDealtWith(int panel) {
    notifier_->withdraw(panel);
}

void Console::checkSoundDevice() {
    if (soundChecking_) return;
    soundChecking_ = true;
    platform::retire(std::move(soundCheck_));
    soundCheck_ = std::make_unique<platform::Worker>();
    soundCheck_->start([receiver = platform::Receiver(this), this](std::stop_token) {
        const bool present = platform::SoundPlayer::instance().deviceAvailable();
        receiver.post([this, present] {
            soundChecking_ = false;
            health_->setSoundDevice(present);
            if (!present && !stopped_) QTimer::singleShot(60000, this, &Console::checkSoundDevice);
        });
    });
}

void Console::showMissedRings() {
    missedRingsDialog_->setRings(missedRings_->rings());
    missedRings_->markSeen();
    missedRingsDialog_->show();
    missedRingsDialog_->raise();
    missedRingsDialog_->activateWindow();
}

void Console::openFolder(const std::string& folder) {
    if (folder.empty()) return;
    // The desktop's file manager; the folder is made first, as a recording would.
    folderWatch_->check(QString::fromStdString(folder));
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(eightbit::shownText(folder))));
}

void Console::showHealthDetails() {
    const QStringList problems = health_->shownTexts();
    if (problems.isEmpty()) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VELNORA Manager"), problems.join('\n'),
                                QMessageBox::Ok, window_.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Console::applyRecording(const RecordingSettings& r) {
    watchFolders(r);
    for (GuardPanel* p : window_->panels()) {
        p->setAviEnabled(r.saveToAvi);
        p->setJpgEnabled(r.saveToJpg);
        p->setJpgFolder(r.jpgFolder);
    }
}

void Console::openSettings() {
    if (window_->isClosing()) return;
    settingsDialog_->exec();
}

void Console::openLogMail() {
    logMailDialog_->setLogFile(logger_->fileName());
    logMailDialog_->exec();
}

// --- SIP mode and calls --------------------------------------------------------

void Console::checkSipMode() {
    sipServerMode_ = settings_->value().sip.connection == PhoneConnection::SipServer;
    window_->showSipMode(sipServerMode_);
    if (sipServerMode_)
        sipRegisterTimer_->start();
    else
        sipRegisterTimer_
            ->stop(); // out of server mode before a registration that was due: it must not follow
}

void Console::sipRegister() {
    const SipSettings& s = settings_->value().sip;
    // A client that is not up gets it when it is started again; nothing is reported.
    sip_->sendCommand("register sip:" + s.identity + "@" + sipAddressHost(s.serverAddress) + " " +
                      s.proxyAddress + " " + s.password);
}

void Console::callFrom(int panelIndex) {
    const GuardPanel* p = window_->panel(panelIndex);
    if (sipServerMode_)
        sip_->setPanelSipNumber(p->sipNumber());
    else
        sip_->setPanelIp(p->address().substr(0, 255));
    sip_->callButtonClick(); // it logs its own failures
}

void Console::incomingCallAccepted(const std::string& output) {
    // The caller's address only: other output around the announcing line
    // (time stamps, the desk's own address) must not pick a panel.
    const auto caller = incomingCallerFrom(output);
    if (!caller) return;
    for (int i = 0; i < 4; ++i) {
        GuardPanel* p = window_->panel(i);
        if (!callerIsPanel(*caller, p->address(), p->sipNumber())) continue;
        p->incomingCall();
        ringTracker_->callTaken(i);
        ringDealtWith(i);
    }
}

void Console::sipEvent(const std::string& text) {
    if (text.find("failed") != std::string::npos) logger_->log("s");
}

void Console::applyRingTime(int seconds) {
    // The panel says only a change: the ring time of the next incoming call.
    if (sip_->ringTimeSeconds() == seconds) return;
    sip_->setRingTimeSeconds(seconds);
    logger_->log("Time before call set to " + std::to_string(seconds) + " s");
}

// --- Pop-up rules around door-phone calls ------------------------------------------

void Console::popUp() {
    const PopUpSettings& p = settings_->value().popUp;
    if (p.always && !p.onCall && window_->isMinimised()) window_->bringToFront();
}

void Console::popDown() {
    const PopUpSettings& p = settings_->value().popUp;
    if ((p.onCall || p.always) && !window_->isMinimised()) {
        sip_->endRingingQuestion();
        window_->minimizeApplication();
    }
}

// --- Recordings ---------------------------------------------------------------------

void Console::recordingReady(const std::shared_ptr<AviCollection>& frames, const std::string& caption) {
    logger_->log("AVICollection available");
    // A recording on its way: the folder it goes to is looked at again.
    if (const QString folder = QString::fromStdString(settings_->value().recording.aviFolder);
        watchedFolders_.contains(folder))
        folderWatch_->check(folder);
    auto creator = std::make_shared<AviRecorder>();
    creator->frames = std::move(*frames);
    creator->folder = settings_ ? settings_->value().recording.aviFolder : std::string();
    creator->caption = caption;
    creator->receiver = this;
    creator->logLine = logger_->sink();
    recorder_ = creator; // the previous recorder runs on by itself
    try {
        // The one failure a start reports: its thread could not be made.
        AviRecorder::start(creator);
    } catch (const std::system_error&) {
        logger_->log("ERROR on create AVI Compressor");
    }
}

void Console::finishRecordings() {
    // A call being recorded is written as far as it got: stopping a panel's
    // video hands its frames over, as at the end of a call.
    for (GuardPanel* p : window_->panels())
        p->stopVideo();
    // Recorders still writing would otherwise be cut off by the exit and leave
    // a file whose sizes are still zero.
    const std::vector<std::string> left = AviRecorder::waitForAll(recorderFinishWaitMs);
    // Their lines (the saved file, or an error) were posted to the console;
    // they belong in the log before its stop entries.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    for (const std::string& file : left)
        logger_->log("AVI: recording not finished at close: \"" + file + "\"");
}

// --- The end -------------------------------------------------------------------------

void Console::stop() {
    if (stopped_) return;
    stopped_ = true;
    finishRecordings();
    disconnect(sip_, &SipController::logLine, nullptr, nullptr);
    for (GuardPanel* p : window_->panels())
        disconnect(p, &GuardPanel::logLine, logger_.get(), &Logger::log);
    logger_->log("");
    logger_->log("*************  STOP  *******************");
    logger_->log("");
}
