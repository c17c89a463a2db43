#pragma once
#include "common/ImageButton.h"
#include "doorphone/CameraPicture.h"
#include "doorphone/EventInterpreter.h"
#include "doorphone/EventsChannel.h"
#include "doorphone/LockSender.h"
#include "doorphone/PingMonitor.h"
#include "doorphone/RepeatFolder.h"
#include "platform/Worker.h"
#include "video/AviCollection.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MjpegClient;

// Waits and hold times of the panel and of the channels it starts; tests may shorten them.
struct PanelTimings {
    int stateTimerMs = 200;
    // An events or video channel that ends while the device answers ping is
    // opened again at once; when it fails again, after retryFirstMs, then twice
    // as long each time up to retryMaxMs. The longest wait stays short: a ring
    // during a wait is lost. A channel that stayed up for channelStableMs, and
    // a device that answers ping again, start the sequence afresh.
    int retryFirstMs = 250;
    int retryMaxMs = 1000;
    int channelStableMs = 5000;
    // An events channel that was replaced keeps delivering this long after its
    // successor is up: a report the device handed to the old connection just
    // before (a ring) still reaches the panel.
    int retiringGraceMs = 3000;
    LockTimings lock;
    int cameraReleaseWaitMs = 500; // the camera button shows its pressed picture this long
    PingTimings ping;
    EventsTimings events;
};

// The wait before the next attempt after `failures` ends in a row (1 for the first).
int channelRetryWaitMs(int failures, const PanelTimings& t);

// Hooks for tests and benchmarks; the program sets none of them.
struct PanelTestHooks {
    using JpegBytes = std::shared_ptr<const std::vector<uint8_t>>;
    // Replaces the echo of the reachability monitors started from now on.
    PingMonitor::EchoFunction echo;
    // Handed to the video clients started from now on: runs on their worker for each frame received.
    std::function<void(const JpegBytes&, std::chrono::steady_clock::time_point)> frameReceived;
    // Runs on the window thread when a picture is shown.
    std::function<void(const JpegBytes&)> pictureShown;
    // Runs on a snapshot's worker before it writes (a test holds it there, as
    // a dead network mount would).
    std::function<void(const std::string& file)> snapshotWrite;
};

// One door phone: its name, live picture and button strip, and the three
// channels that watch it (reachability, events, video).
class GuardPanel : public QFrame {
    Q_OBJECT
public:
    explicit GuardPanel(QWidget* owner = nullptr, PanelTimings timings = {});
    ~GuardPanel() override;

    // Settings. The address, port and password are logged when set (the
    // password as stars); the caption is shown at once.
    bool isMonitored() const { return monitored_; }
    void setMonitored(bool v) { monitored_ = v; }
    const std::string& address() const { return address_; }
    void setAddress(const std::string& v);
    const std::string& port() const { return port_; }
    void setPort(const std::string& v);
    // The name at the start of each of the panel's log lines ("YOX1").
    const std::string& deviceName() const { return deviceName_; }
    void setDeviceName(const std::string& v) { deviceName_ = v; }
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& v);
    bool bringVideo() const { return bringVideo_; }
    void setBringVideo(bool v);
    const std::string& password() const { return password_; }
    void setPassword(const std::string& v);
    bool aviEnabled() const { return aviEnabled_; }
    void setAviEnabled(bool v) { aviEnabled_ = v; }
    bool jpgEnabled() const { return jpgEnabled_; }
    void setJpgEnabled(bool v) { jpgEnabled_ = v; }
    const std::string& jpgFolder() const { return jpgFolder_; }
    void setJpgFolder(const std::string& v) { jpgFolder_ = v; }

    // Operations.
    void restart();
    void stopVideo();
    void callButtonClick();
    void incomingCall();
    void lock1ButtonClick();
    void lock2ButtonClick();
    void takeSnapshot();
    void startRecording();
    void stopRecording();
    // Writes one line, prefixed with the device name, to logLine.
    void log(const std::string& text);

    // Channel sinks (run on the window thread).
    void handlePingState(ChannelState state, uint64_t channel, const std::string& ip);
    void handleEventsState(ChannelState state, uint64_t channel);
    void handleVideoState(ChannelState state, uint64_t channel);
    void handleEventsChunk(const std::string& chunk);

    // State, readable by the console and by tests.
    uint16_t deviceState() const { return deviceState_; }
    // The door phone answers ping (its reachability channel says so).
    bool answersPing() const;
    const doorphone::DoorState& doors() const { return doors_; }
    const std::string& sipNumber() const { return sipNumber_; }
    int ringTimeSeconds() const { return ringTimeSeconds_; }
    // Channels started so far (repeated attempts fold their log lines).
    int eventsStarts() const { return eventsStarts_; }
    int videoStarts() const { return videoStarts_; }

    // Child controls.
    CameraPicture* cameraImage() const { return cameraImage_; }
    QWidget* buttonPanel() const { return buttonPanel_; }
    QLabel* buttonPanelImage() const { return buttonPanelImage_; }
    CaptionLabel* captionLabel() const { return captionLabel_; }
    ImageButton* doorPhoneButton() const { return doorPhoneButton_; }
    ImageButton* cameraButton() const { return cameraButton_; }
    ImageButton* incomingCallButton() const { return incomingCallButton_; }
    ImageButton* lock1Button() const { return lock1Button_; }
    ImageButton* lock2Button() const { return lock2Button_; }

    // Channels held now (null when none).
    const PingMonitor* pingMonitor() const { return pingMonitor_.get(); }
    const EventsChannel* eventsChannel() const { return events_.get(); }
    MjpegClient* videoClient() const { return video_.get(); }

    PanelTestHooks& testHooks() { return testHooks_; }
    // The last video picture as received (JPEG bytes), empty while video is down.
    const std::vector<uint8_t>& lastPictureBytes() const;
    // True while a lock command is still on its way (its hold included).
    bool lockCommandRunning() const { return lockSender_ && lockSender_->busy(); }
    // True while the camera button shows its pressed picture (a click's snapshot follows it).
    bool cameraReleasePending() const { return cameraRelease_->isActive(); }
    // True while a snapshot is being written (its log line and snapshotSaved follow).
    bool snapshotWriting() const { return !snapshotWriters_.empty(); }

signals:
    // The telephone button: a call to this door phone.
    void callButtonClicked();
    // The door phone rings, or its call has ended.
    void popUpRequested();
    void popDownRequested();
    // A call's recording is complete: the frames are the receiver's to take
    // (moved out, never copied), with the caption shown for the file name.
    void recordingReady(std::shared_ptr<AviCollection> frames, const std::string& caption);
    // One line for the log, the device name in front.
    void logLine(const std::string& line);
    // The door phone set a new time for an incoming call to ring (25 s until it says).
    void ringTimeChanged(int seconds);
    // A lock button was clicked (relay 1 or 2).
    void lockClicked(int relay);
    // A snapshot was written to this file.
    void snapshotSaved(const std::string& file);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void stateTick();
    void respondToNewState();
    // The buttons that work while the device answers ping, while its events
    // channel is up, and while its video is.
    enum class ButtonGroup { Call, Locks, Camera };
    // False when the placeholder picture cannot be loaded (the camera keeps what it showed).
    bool showButtons(ButtonGroup group, bool shown);
    void popUp();
    void popDown();
    void startPing();
    void startEvents();
    void startVideo();
    void endVideo();
    void endEvents();
    void endPing();
    // A video client about to be stopped hands its running recording over as stopRecording does.
    void handOverRecording();
    // Restarts of one kind of channel (events or video) after it ended.
    struct ChannelRetry {
        QTimer* timer = nullptr;       // pending attempt, made on first use
        QTimer* stableTimer = nullptr; // ends a run of failures once a channel stayed up
        uint64_t channel = 0;          // the ended channel the pending attempt replaces
        int failures = 0;              // ends in a row without a stable channel
        std::chrono::steady_clock::time_point upSince;
        bool up = false;
        bool ended = false;    // the channel held now has reported its end
        int loggedState = -1;  // the state its log lines last said (1 up, 0 down, -1 none yet)
        int loggedWaitMs = -1; // the wait last written to the log
        doorphone::RepeatFolder folder;
    };
    void foldReport(int bit, ChannelState state);
    void channelReport(int bit, ChannelRetry& retry, ChannelState state);
    // A line of a channel's own (from the channel, or about it), folded while it fails again and again.
    void channelLog(ChannelRetry& retry, const std::string& text);
    // The state line of a channel: written when it says something new.
    void stateLog(ChannelRetry& retry, const std::string& text, bool up);
    // The channel held now is stopped by the panel: its own last report will
    // not be heeded, so the log says here that it is down.
    void channelStopped(int bit, ChannelRetry& retry);
    // A run of failures is over: attempts start afresh, folded lines are summed up.
    void endRun(ChannelRetry& retry);
    void startStableTimer(int bit, ChannelRetry& retry);
    // Opens a new events channel while the one held now may still bring a
    // report: it keeps delivering until its successor is up, then stops.
    void retireEvents();
    // Stops the channel kept until its successor is up, off the window thread.
    void dropRetiringEvents();
    void scheduleRetry(int bit, ChannelRetry& retry, uint64_t channel);
    void retryNow(int bit, uint64_t channel);
    bool retryPending(const ChannelRetry& retry, uint64_t current) const;
    bool showPlaceholder();
    // The picture shown as received (or the placeholder when none); empty when neither can be had.
    std::string snapshotBytes() const;
    // Writes the bytes to name, or to name with a suffix when it exists; false
    // when it cannot. Runs on a worker.
    static bool writeSnapshot(std::string& name, const std::string& bytes);
    // A snapshot's worker is done: said, played and handed on here.
    void snapshotWritten(uint64_t id, const std::string& name, bool ok);
    void showPicture(const QImage& picture, const std::shared_ptr<const std::vector<uint8_t>>& jpeg);
    bool applyEffect(const doorphone::EventEffect& e);
    ImageButton* buttonOf(doorphone::Button b) const;
    void lockClick(int relay);
    void cameraReleased();

    bool monitored_ = false;
    std::string address_, port_, deviceName_ = "YOX1", password_;
    bool aviEnabled_ = false, jpgEnabled_ = false;
    std::string jpgFolder_;
    bool bringVideo_ = true;
    std::string caption_;

    uint16_t deviceState_ = 0;
    uint16_t lastDeviceState_ = 0x8000;
    doorphone::DoorState doors_;
    std::string sipNumber_;
    int ringTimeSeconds_ = 25;
    int eventsStarts_ = 0, videoStarts_ = 0;

    CameraPicture* cameraImage_ = nullptr;
    QWidget* buttonPanel_ = nullptr;
    QLabel* buttonPanelImage_ = nullptr;
    ImageButton* doorPhoneButton_ = nullptr;
    ImageButton* cameraButton_ = nullptr;
    ImageButton* incomingCallButton_ = nullptr;
    ImageButton* lock1Button_ = nullptr;
    ImageButton* lock2Button_ = nullptr;
    QTimer* stateTimer_ = nullptr;
    CaptionLabel* captionLabel_ = nullptr;
    PanelTestHooks testHooks_;

    PanelTimings timings_;
    uint64_t nextChannel_ = 0;
    uint64_t pingId_ = 0, eventsId_ = 0, videoId_ = 0;
    ChannelRetry eventsRetry_, videoRetry_;
    std::chrono::steady_clock::time_point lastEventsTraffic_;
    std::chrono::steady_clock::time_point lastPictureAt_; // the video's last picture shown
    std::unique_ptr<PingMonitor> pingMonitor_;
    std::unique_ptr<EventsChannel> events_;
    std::unique_ptr<EventsChannel> retiringEvents_;
    std::unique_ptr<MjpegClient> video_;
    uint64_t retiringEventsId_ = 0;
    QTimer* retiringEnd_ = nullptr; // ends the replaced channel's grace
    uint64_t suspectEvents_ = 0;    // an events channel that may wait on a dead connection
    // A call's recording: wanted from its start to its end, whichever video
    // clients run meanwhile; the frames handed over so far.
    bool recording_ = false;
    int recordingHanded_ = 0;
    std::shared_ptr<const std::vector<uint8_t>> lastPicture_;
    std::unique_ptr<LockSender> lockSender_;
    // Snapshots being written, by number.
    std::map<uint64_t, std::unique_ptr<platform::Worker>> snapshotWriters_;
    uint64_t nextSnapshot_ = 0;
    QTimer* cameraRelease_ = nullptr; // the camera button's pressed picture stays until it fires
    bool snapshotPending_ = false;    // a click on the camera button, taken once its picture is back
};
