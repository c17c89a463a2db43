#pragma once
#include "app/Settings.h"
#include "video/AviCollection.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <chrono>
#include <memory>
#include <string>

class Logger;
class LanguageModule;
class LogMailDialog;
class MainWindow;
class QTimer;
class SettingsDialog;
class SettingsStore;
class AviRecorder;
class GuardPanel;
class SipController;
class PortCheck;
class HealthMonitor;
class FolderWatch;
class MissedRings;
class RingTracker;
class MissedRingsDialog;
class DesktopNotifier;
namespace platform {
class Worker;
}

// The data folder (without a trailing '/'): the shared application-data
// folder's "VELNORA Manager", created when missing.
std::string ensureDataFolder();

// The desk console as a whole: it makes the data folder and owns the log, the
// configuration, the language engine, the main window with its door-phone
// panels, the SIP controller, the dialogs and the recorders, and connects
// them here, in one place. Nothing in it is a window of its own.
class Console : public QObject {
    Q_OBJECT
public:
    // Makes the data folder, writes the banner and reads the configuration.
    // The configuration reaches the panels and the SIP controller a second
    // later (startTimer), and the configured language comes on screen.
    explicit Console(QObject* parent = nullptr);
    ~Console() override;

    Logger& logger() { return *logger_; }
    LanguageModule& language() { return *language_; }
    SettingsStore& settings() { return *settings_; }
    MainWindow& window() { return *window_; }
    SettingsDialog& settingsDialog() { return *settingsDialog_; }
    LogMailDialog& logMailDialog() { return *logMailDialog_; }
    SipController& sip() { return *sip_; }
    PortCheck& portCheck() { return *portCheck_; }
    HealthMonitor& health() { return *health_; }
    MissedRings& missedRings() { return *missedRings_; }
    MissedRingsDialog& missedRingsDialog() { return *missedRingsDialog_; }
    DesktopNotifier& notifier() { return *notifier_; }

    // The data folder with a trailing '/': the log file, the settings file, the SIP client's home.
    const std::string& dataFolder() const { return dataFolder_; }

    // The configuration reaches every part (the start timer's job; tests call it at once).
    void applyStartSettings();
    // What changed in the live configuration since before reaches the part it belongs to.
    void applySettings(const Settings& before);

    // Whether calls go through the SIP server.
    bool sipServerMode() const { return sipServerMode_; }
    // No settings file was found at start.
    bool firstStart() const { return firstStart_; }

    // Timers of the start and of SIP (tests read them).
    QTimer* startTimer() const { return startTimer_; }
    QTimer* sipRegisterTimer() const { return sipRegisterTimer_; }
    QTimer* portCheckTimer() const { return portCheckTimer_; }

    // How long an enabled door phone may go without answering ping before the
    // health sign says so (a cycle of unanswered echoes takes about 12 s).
    int unreachableAfterMs = 15000;

    // How long the close waits for AVI recorders still writing (a hundred
    // frames take well under a second; a slow disk gets ample time).
    int recorderFinishWaitMs = 10000;

    // SIP controller events (public for tests that feed client output).
    void incomingCallAccepted(const std::string& output);
    void sipEvent(const std::string& text);

private:
    void connectParts();
    void disconnectPanels();
    void writeBanner();
    void checkSipMode();
    void sipRegister();
    void callFrom(int panelIndex);
    void popUp();
    void popDown();
    // Door phone 1's ring time reaches the SIP controller at once, logged when it changes.
    void applyRingTime(int seconds);
    void recordingReady(const std::shared_ptr<AviCollection>& frames, const std::string& caption);
    void applyRecording(const RecordingSettings& recording);
    void openSettings();
    void openLogMail();
    void finishRecordings();
    void stop();
    // The health sign's door phones: enabled ones that have not answered ping for a while.
    void checkDoorPhones();
    // The folders a recording or a snapshot goes to, watched while in use.
    void watchFolders(const RecordingSettings& recording);
    void showHealthDetails();
    // A door phone rings, its ring ends, the desk deals with it (a call taken, a lock opened).
    void ringStarted(int panel);
    void ringEnded(int panel);
    void ringDealtWith(int panel);
    // The desktop notification of a ring, with the door phone's picture when there is one.
    void notifyRing(int panel);
    // A ring's notification without a picture is sent again once the first
    // picture is there (the video of a minimised console is paused: it is
    // brought for the ring).
    void waitForRingPicture(int panel);
    void nameRingingPanels();
    void showMissedRings();
    void openFolder(const std::string& folder);
    // Whether rings can be heard: looked at on a worker at start, and again
    // every minute while there is no sound device.
    void checkSoundDevice();

    std::string dataFolder_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<LanguageModule> language_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<SettingsDialog> settingsDialog_;
    std::unique_ptr<LogMailDialog> logMailDialog_;
    SipController* sip_ = nullptr; // a child of the window (its questions are the window's), deleted first
    std::unique_ptr<PortCheck> portCheck_;
    std::shared_ptr<AviRecorder> recorder_;
    std::unique_ptr<HealthMonitor> health_;
    std::unique_ptr<FolderWatch> folderWatch_;
    QStringList watchedFolders_;
    QTimer* healthTimer_ = nullptr;
    std::unique_ptr<MissedRings> missedRings_;
    std::unique_ptr<RingTracker> ringTracker_;
    std::unique_ptr<MissedRingsDialog> missedRingsDialog_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::array<std::string, 4> ringSnapshot_; // the snapshot a ring left, per door phone
    std::array<bool, 4> ringing_{};
    std::array<bool, 4> videoForRing_{}; // video brought for a ring while minimised
    std::unique_ptr<platform::Worker> soundCheck_;
    bool soundChecking_ = false;
    std::array<std::chrono::steady_clock::time_point, 4> silentSince_{};
    QTimer* startTimer_ = nullptr;
    QTimer* sipRegisterTimer_ = nullptr;
    QTimer* portCheckTimer_ = nullptr;
    bool sipServerMode_ = false;
    bool stopped_ = false;
    bool firstStart_ = false;
};
