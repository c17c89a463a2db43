#pragma once
#include "common/ImageButton.h"
#include "common/SharedTypes.h"
#include "doorphone/CameraPicture.h"
#include "doorphone/EventsChannel.h"
#include "doorphone/LockSender.h"
#include "doorphone/PingMonitor.h"
#include "doorphone/RepeatFolder.h"
#include "video/AviCollection.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MjpegClient;
class GuardPanel;
namespace doorphone {
struct EventEffect;
enum class Button;
} // namespace doorphone

using NotifyHandler = std::function<void(QObject* sender)>;
using AviReadyHandler =
    std::function<void(QObject* sender, AviCollection collection, const std::string& guardName)>;

// The one log sink shared by all panels (the main window's log).
TextSink& GuardPanelLogEvent();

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
    // A video client that ends while the events channel has brought nothing for
    // this long means the device's web server may hold dead connections: the
    // events channel is opened anew too (it would otherwise wait on one forever).
    int eventsQuietMs = 4000;
    LockTimings lock;
    int cameraReleaseWaitMs = 500; // the camera button shows its pressed picture this long
    PingTimings ping;
    EventsTimings events;
};

// The wait before the next attempt after `failures` ends in a row (1 for the first).
int ChannelRetryWaitMs(int failures, const PanelTimings& t);

// One door phone: its name, live picture and button strip, and the three
// channels that watch it (reachability, events, video).
class GuardPanel : public QFrame {
    Q_OBJECT
public:
    explicit GuardPanel(QWidget* owner = nullptr, PanelTimings timings = {});
    ~GuardPanel() override;

    // Properties.
    bool GuardEnable() const { return enabled_; }
    void SetGuardEnable(bool v) { enabled_ = v; }
    const std::string& GuardIP() const { return ip_; }
    void SetGuardIP(const std::string& v);
    const std::string& GuardPort() const { return port_; }
    void SetGuardPort(const std::string& v);
    const std::string& GuardName() const { return name_; }
    void SetGuardName(const std::string& v) { name_ = v; }
    const std::string& GuardCaption() const { return caption_; }
    void SetGuardCaption(const std::string& v);
    bool BringVideo() const { return bringVideo_; }
    void SetBringVideo(bool v);
    const std::string& GuardPassword() const { return password_; }
    void SetGuardPassword(const std::string& v);
    bool AVIEnable() const { return aviEnabled_; }
    void SetAVIEnable(bool v) { aviEnabled_ = v; }
    bool JPGEnable() const { return jpgEnabled_; }
    void SetJPGEnable(bool v) { jpgEnabled_ = v; }
    const std::string& JPGDirectory() const { return jpgDirectory_; }
    void SetJPGDirectory(const std::string& v) { jpgDirectory_ = v; }

    NotifyHandler OnCallButtonClick;
    NotifyHandler OnPopUpActive;
    NotifyHandler OnPopUpDeActive;
    AviReadyHandler AVIReady;

    // Operations.
    void Restart();
    void StopVideo();
    // False when the placeholder picture cannot be loaded (the camera keeps what it showed).
    bool ChangeVisibilityButtons(bool state, uint16_t group);
    void CallButtonClick(QObject* sender);
    void PopUpActive(QObject* sender);
    void PopUpDeActive(QObject* sender);
    void IncomingCall(QObject* sender);
    void Lock1ButtonClick(QObject* sender);
    void Lock2ButtonClick(QObject* sender);
    void CameraImageClick(QObject* sender);
    void AVIRecordStart();
    void AVIRecordStop();
    void PanelLog(const std::string& text);

    // Channel sinks (run on the window thread).
    void PingStateChanged(ChannelState state, uint64_t channel, const std::string& ip);
    void EventsStateChanged(ChannelState state, uint64_t channel);
    void VideoStateChanged(ChannelState state, uint64_t channel);
    void EventsMessage(const std::string& chunk);

    // State, readable by the main window and by tests.
    uint16_t deviceState = 0;
    uint16_t lastDeviceState = 0x8000;
    bool sensor1Enabled = false, sensor2Enabled = false, door1Open = false, door2Open = false;
    std::string SIPNumber;
    int32_t TimeBeforeCall = 25;
    // Channels started so far (repeated attempts fold their log lines).
    int EventsStarts = 0, VideoStarts = 0;
    std::string PathExeFile;

    // Child controls.
    CameraPicture* CameraImage = nullptr;
    QWidget* ButtonPanel = nullptr;
    QLabel* ButtonPanelImage = nullptr;
    ImageButton* doorPhoneButton = nullptr;
    ImageButton* CameraButton = nullptr;
    ImageButton* IncomingCallButton = nullptr;
    ImageButton* Lock1Button = nullptr;
    ImageButton* Lock2Button = nullptr;
    QTimer* CheckStateTimer = nullptr;
    CaptionLabel* GuardNameLabel = nullptr;

    // Channels held now (null when none).
    const PingMonitor* pingMonitor() const { return pingMonitor_.get(); }
    const EventsChannel* eventsChannel() const { return events_.get(); }
    MjpegClient* videoClient() const { return video_.get(); }

    // Tests: replace the echo used by new reachability monitors.
    std::function<bool(const std::string&, int)> PingEchoOverride;
    // Tests and benchmarks: passed to new video clients, and called when a picture is shown.
    std::function<void(const std::shared_ptr<const std::vector<uint8_t>>&,
                       std::chrono::steady_clock::time_point)>
        VideoFrameHook;
    std::function<void(const std::shared_ptr<const std::vector<uint8_t>>&)> PictureShown;
    // The last video picture as received (JPEG bytes), empty while video is down.
    const std::vector<uint8_t>& LastPictureBytes() const;
    // True while a lock command is still on its way (its hold included).
    bool LockCommandRunning() const { return lockSender_ && lockSender_->busy(); }
    // True while the camera button shows its pressed picture (a click's snapshot follows it).
    bool CameraReleasePending() const { return cameraRelease_->isActive(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CheckStateTimerTimer();
    void ResponseToNewState();
    void StartPingThread();
    void StartEventsThread();
    void StartVideoThread();
    void EndVideoThread();
    void EndEventsThread();
    void EndPingThread();
    // A video client about to be stopped hands its running recording over as AVIRecordStop does.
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
    void retireEventsThread();
    // Stops the channel kept until its successor is up, off the window thread.
    void dropRetiringEvents();
    void scheduleRetry(int bit, ChannelRetry& retry, uint64_t channel);
    void retryNow(int bit, uint64_t channel);
    bool retryPending(const ChannelRetry& retry, uint64_t current) const;
    bool showPlaceholder();
    // Writes the picture shown (or the placeholder) to name, or to name with a
    // suffix when it exists; false when it cannot.
    bool writeSnapshot(std::string& name);
    void showPicture(const QImage& picture, const std::shared_ptr<const std::vector<uint8_t>>& jpeg);
    bool applyEffect(const doorphone::EventEffect& e);
    ImageButton* buttonOf(doorphone::Button b) const;
    void lockClick(int relay);
    void cameraReleased();

    bool enabled_ = false;
    std::string ip_, port_, name_ = "YOX1", password_;
    bool aviEnabled_ = false, jpgEnabled_ = false;
    std::string jpgDirectory_;
    bool bringVideo_ = true;
    std::string caption_;

    PanelTimings timings_;
    uint64_t nextChannel_ = 0;
    uint64_t pingId_ = 0, eventsId_ = 0, videoId_ = 0;
    ChannelRetry eventsRetry_, videoRetry_;
    std::chrono::steady_clock::time_point lastEventsTraffic_;
    std::unique_ptr<PingMonitor> pingMonitor_;
    std::unique_ptr<EventsChannel> events_;
    std::unique_ptr<EventsChannel> retiringEvents_;
    std::unique_ptr<MjpegClient> video_;
    uint64_t retiringEventsId_ = 0;
    uint64_t suspectEvents_ = 0; // an events channel that may wait on a dead connection
    // A call's recording: wanted from its start to its end, whichever video
    // clients run meanwhile; the frames handed over so far.
    bool recording_ = false;
    int recordingHanded_ = 0;
    std::shared_ptr<const std::vector<uint8_t>> lastPicture_;
    std::unique_ptr<LockSender> lockSender_;
    QTimer* cameraRelease_ = nullptr; // the camera button's pressed picture stays until it fires
    bool snapshotPending_ = false;    // a click on the camera button, taken once its picture is back
};
