#include "app/Console.h"

#include "app/AppUtils.h"
#include "app/DoorPhoneSetup.h"
#include "app/EightBitText.h"
#include "app/LanguageModule.h"
#include "app/LogMailDialog.h"
#include "app/Logger.h"
#include "app/MainWindow.h"
#include "app/SettingsCheck.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "doorphone/GuardPanel.h"
#include "platform/Folders.h"
#include "platform/SystemFacts.h"
#include "sip/ClientHome.h"
#include "sip/PortCheck.h"
#include "sip/SipController.h"
#include "video/AviRecorder.h"

#include <QCoreApplication>
#include <cstdio>
#include <QMessageBox>
#include <QTimer>
#include <system_error>

namespace {
// The SIP client's private home in the data folder.
constexpr const char* ClientHomeName = "linphone-home";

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
    timeBeforeCallTimer_ = makeTimer(this, 10000);

    portCheck_ = std::make_unique<PortCheck>();
    // The SIP controller; its own start (the client, 700 ms from now) begins here.
    // Its questions are the window's.
    sip_ = new SipController(window_.get());
    // Stale SIP client settings: the client runs with a private home in the
    // data folder; its settings file there is removed before the client starts.
    const std::string clientHome = folder + "/" + ClientHomeName;
    RemoveStaleClientSettings(clientHome);
    sip_->ClientHome = clientHome;

    connectParts();
    writeBanner();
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
    timeBeforeCallTimer_->start();

    settings_ = std::make_unique<SettingsStore>(folder);
    settings_->log = logger_->sink();
    settings_->load();
    // The settings dialog edits the live configuration; the log e-mail dialog
    // is opened from it.
    settingsDialog_ = std::make_unique<SettingsDialog>(*settings_, *language_, window_.get());
    logMailDialog_ = std::make_unique<LogMailDialog>(*language_, *settings_, settingsDialog_.get());
    connect(settingsDialog_.get(), &SettingsDialog::logLine, logger_.get(), &Logger::log);
    connect(logMailDialog_.get(), &LogMailDialog::logLine, logger_.get(), &Logger::log);
    connect(settingsDialog_.get(), &SettingsDialog::sendLogClicked, this, &Console::openLogMail);
    connect(settingsDialog_.get(), &SettingsDialog::saved, this, [this](const Settings& before) {
        // A console closed while the dialog was up (a signal) starts nothing again.
        if (!window_->isClosing()) applySettings(before);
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
    // Nothing may log while the parts go: the SIP controller shuts its client
    // down (and would log) before the log goes.
    sip_->LogEvent = nullptr;
    GuardPanelLogEvent() = nullptr;
    logMailDialog_.reset();
    settingsDialog_.reset();
    // The panels outlive the console's recorders: a recording they hand over
    // from now on has nowhere to go (the close has taken every one already).
    for (GuardPanel* p : window_->panels()) {
        p->AVIReady = nullptr;
        p->OnPopUpActive = nullptr;
        p->OnPopUpDeActive = nullptr;
        p->OnCallButtonClick = nullptr;
    }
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
    GuardPanelLogEvent() = logger_->sink();
    sip_->LogEvent = logger_->sink();

    // The window.
    connect(window_.get(), &MainWindow::settingsClicked, this, &Console::openSettings);
    connect(window_.get(), &MainWindow::closing, this, &Console::stop);
    connect(window_.get(), &MainWindow::languageChanged, this, [this] {
        portCheck_->MessageBefore = language_->text(Lexicon::PortBlockedBefore).toStdString();
        portCheck_->MessageAfter = language_->text(Lexicon::PortBlockedAfter).toStdString();
    });

    // The panels.
    for (size_t i = 0; i < window_->panels().size(); ++i) {
        GuardPanel* p = window_->panels()[i];
        p->OnPopUpActive = [this](QObject*) { popUp(); };
        p->OnPopUpDeActive = [this](QObject*) { popDown(); };
        p->AVIReady = [this](QObject*, AviCollection c, const std::string& name) {
            recordingReady(std::move(c), name);
        };
        p->OnCallButtonClick = [this, i](QObject*) { callFrom(static_cast<int>(i)); };
    }

    // The SIP port check (who holds UDP port 5060).
    portCheck_->WriteLog = [log = logger_.get()](const std::string& line) { log->writeFile(line); };
    portCheck_->MessageBefore = language_->text(Lexicon::PortBlockedBefore).toStdString();
    portCheck_->MessageAfter = language_->text(Lexicon::PortBlockedAfter).toStdString();
    portCheck_->ShowError = [this](const std::string& text) {
        QMessageBox::critical(window_.get(), "VELNORA Manager", QString::fromStdString(text),
                              QMessageBox::Ok);
    };

    // The SIP controller.
    sip_->onInitialized = [this] { window_->appendLogLine("linphone initialization successful."); };
    sip_->OnIncomingCall = [this] { window_->bringToFront(); };
    sip_->onIncomingCallAccepted = [this](const std::string& s) { incomingCallAccepted(s); };
    sip_->OnError = [this](const std::string& s) {
        if (s.find("Could not start UDP transport on port 5060") != std::string::npos)
            portCheck_->Check(false);
    };
    sip_->OnSIPEvent = [this](const std::string& s) { sipEvent(s); };
    // Another program on the SIP port before the client's start: said as a port error is.
    sip_->OnPortConflict = [this](const std::string& owner) { portCheck_->Report(owner); };

    // The timers.
    connect(startTimer_, &QTimer::timeout, this, &Console::applyStartSettings);
    connect(portCheckTimer_, &QTimer::timeout, this, [this] {
        portCheckTimer_->stop();
        portCheck_->Check(true);
    });
    connect(timeBeforeCallTimer_, &QTimer::timeout, this, &Console::copyTimeBeforeCall);
    connect(sipRegisterTimer_, &QTimer::timeout, this, [this] {
        sipRegisterTimer_->stop();
        sipRegister();
    });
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
        StartDoorPhone(*panels[i], s.doorPhones[i], i == 0);
    applyRecording(s.recording);
    for (GuardPanel* p : panels)
        p->Restart();
    // SIP start-up.
    sip_->CallPrefix = s.sip.callPrefix;
    checkSipMode();
    window_->arrangePanels(s.layout());
}

void Console::applySettings(const Settings& before) {
    const Settings& s = settings_->value();
    const SettingsChanges changed = changesBetween(before, s);
    auto& panels = window_->panels();
    for (size_t i = 0; i < panels.size(); ++i)
        if (changed.doorPhone[i]) ApplyDoorPhone(*panels[i], before.doorPhones[i], s.doorPhones[i], i == 0);
    if (changed.connection) {
        if (before.sip.connection == PhoneConnection::SipServer) {
            try {
                sip_->PSendCommandToLinphone("unregister");
            } catch (...) {
                // the client is not up; nothing is reported
            }
        }
        checkSipMode();
    }
    if (changed.layout) window_->arrangePanels(s.layout());
    applyRecording(s.recording);
    sip_->CallPrefix = s.sip.callPrefix;
}

void Console::applyRecording(const RecordingSettings& r) {
    for (GuardPanel* p : window_->panels()) {
        p->SetAVIEnable(r.saveToAvi);
        p->SetJPGEnable(r.saveToJpg);
        p->SetJPGDirectory(r.jpgFolder);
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
    try {
        sip_->PSendCommandToLinphone("register sip:" + s.identity + "@" + SipAddressHost(s.serverAddress) +
                                     " " + s.proxyAddress + " " + s.password);
    } catch (...) {
        // the client is not up; nothing is reported
    }
}

void Console::callFrom(int panelIndex) {
    GuardPanel* p = window_->panels()[static_cast<size_t>(panelIndex)];
    try {
        if (sipServerMode_)
            sip_->panelSipNumber = p->SIPNumber;
        else
            sip_->panelIp = p->GuardIP().substr(0, 255);
        sip_->CallButtonClick();
    } catch (...) {
        // the controller logs its own failures
    }
}

void Console::incomingCallAccepted(const std::string& output) {
    try {
        // The caller's address only: other output around the announcing line
        // (time stamps, the desk's own address) must not pick a panel.
        const auto caller = IncomingCallerFrom(output);
        if (!caller) return;
        for (GuardPanel* p : window_->panels())
            if (CallerIsPanel(*caller, p->GuardIP(), p->SIPNumber)) p->IncomingCall(p);
    } catch (...) {
    }
}

void Console::sipEvent(const std::string& text) {
    if (text.find("failed") != std::string::npos) logger_->log("s");
}

void Console::copyTimeBeforeCall() {
    // Logged when it changes: the ring time of the next incoming call.
    const int seconds = window_->panel(0)->TimeBeforeCall;
    if (sip_->TimeBeforeCall == seconds) return;
    sip_->TimeBeforeCall = seconds;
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
        // A call still ringing ends as its ring time would end it.
        if (sip_->RingTimer->isActive()) sip_->OnRingTimer();
        window_->minimizeApplication();
    }
}

// --- Recordings ---------------------------------------------------------------------

void Console::recordingReady(AviCollection collection, const std::string& guardName) {
    logger_->log("AVICollection available");
    auto creator = std::make_shared<AviRecorder>();
    creator->AVICollection = std::move(collection);
    creator->AVIDirectory = settings_ ? settings_->value().recording.aviFolder : std::string();
    creator->GuardName = guardName;
    creator->Receiver = this;
    creator->LogEvent = logger_->sink();
    recorder_ = creator; // the previous recorder runs on by itself
    try {
        // The one failure a start reports: its thread could not be made.
        AviRecorder::Start(creator);
    } catch (const std::system_error&) {
        logger_->log("ERROR on create AVI Compressor");
    }
}

void Console::finishRecordings() {
    // A call being recorded is written as far as it got: stopping a panel's
    // video hands its frames over, as at the end of a call.
    for (GuardPanel* p : window_->panels())
        p->StopVideo();
    // Recorders still writing would otherwise be cut off by the exit and leave
    // a file whose sizes are still zero.
    const std::vector<std::string> left = AviRecorder::WaitForAll(recorderFinishWaitMs);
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
    sip_->LogEvent = nullptr;
    GuardPanelLogEvent() = nullptr;
    logger_->log("");
    logger_->log("*************  STOP  *******************");
    logger_->log("");
}
