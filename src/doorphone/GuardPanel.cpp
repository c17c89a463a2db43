#include "doorphone/GuardPanel.h"

#include "common/SystemUtils.h"
#include "doorphone/DoorPhoneRequests.h"
#include "doorphone/EventInterpreter.h"
#include "doorphone/EventsChannel.h"
#include "doorphone/PingMonitor.h"
#include "platform/Folders.h"
#include "video/AviRecorder.h"
#include "video/MjpegClient.h"
#include "video/MjpegParser.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>

namespace {

constexpr int BitPing = 1;
constexpr int BitEvents = 2;
constexpr int BitVideo = 3;

constexpr const char* PlaceholderPicture = "camera_not present.png";

void loadSilently(QLabel* label, const char* file) {
    QPixmap pm;
    if (pm.load(QString::fromLatin1(file))) label->setPixmap(pm);
}

void loadButtonSilently(ImageButton* b, const char* file) {
    b->loadPicture(file);
}

} // namespace

TextSink& GuardPanelLogEvent() {
    static TextSink sink;
    return sink;
}

GuardPanel::GuardPanel(QWidget* owner, PanelTimings timings) : QFrame(owner), timings_(timings) {
    resize(386, 350);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(pal);

    CameraImage = new CameraPicture(this);
    CameraImage->setGeometry(40, 0, 384, 288);
    CameraImage->setScaledContents(true);
    if (QPixmap pm; pm.load(QString::fromLatin1(PlaceholderPicture))) CameraImage->showStill(pm);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setGeometry(0, height() - 62, width(), 62);
    ButtonPanelImage = new QLabel(ButtonPanel);
    ButtonPanelImage->setGeometry(0, 0, ButtonPanel->width(), 62);
    ButtonPanelImage->setScaledContents(true);
    loadSilently(ButtonPanelImage, "pozadi_male.png");

    GuardNameLabel = new CaptionLabel(this);
    GuardNameLabel->move(44, 10);
    // The caption is the name the device reports: shown letter for letter,
    // never read as markup (which could load files or show a link).
    GuardNameLabel->setTextFormat(Qt::PlainText);

    auto makeButton = [this](int left, int w, const char* picture, const char* action) {
        auto* b = new ImageButton(ButtonPanel);
        b->setGeometry(left, 20, w, 41);
        loadButtonSilently(b, picture);
        b->setActionName(QString::fromLatin1(action));
        return b;
    };
    doorPhoneButton = makeButton(24, 85, "button_Q7M_male.png", "Door phone");
    CameraButton = makeButton(110, 62, "button_fotak_maly.png", "Snapshot");
    IncomingCallButton = makeButton(174, 82, "button_telefon_maly.png", "Call");
    Lock1Button = makeButton(262, 90, "button_zamek1_maly.png", "Open lock 1");
    Lock2Button = makeButton(350, 90, "button_zamek2_maly.png", "Open lock 2");
    CameraImage->setAccessibleName("Camera picture");
    ButtonPanel->setAccessibleName("Buttons");
    // Names by which the window's translation finds the panel's parts; the
    // caption is the device's own name and never translated.
    doorPhoneButton->setObjectName("VratnikButton");
    CameraButton->setObjectName("CameraButton");
    IncomingCallButton->setObjectName("IncomingCallButton");
    Lock1Button->setObjectName("Lock1Button");
    Lock2Button->setObjectName("Lock2Button");
    GuardNameLabel->setObjectName("GuardNameLabel");
    CameraImage->setObjectName("CameraImage");
    ButtonPanel->setObjectName("ButtonPanel");
    GuardNameLabel->setProperty("lingoUserText", true);
    // A press anywhere on the panel belongs to the panel: it must not reach the
    // window behind it, where a press starts a window move.
    setAttribute(Qt::WA_NoMousePropagation);

    connect(IncomingCallButton, &ImageButton::clicked, this, [this] { CallButtonClick(IncomingCallButton); });
    connect(Lock1Button, &ImageButton::clicked, this, [this] { Lock1ButtonClick(Lock1Button); });
    connect(Lock2Button, &ImageButton::clicked, this, [this] { Lock2ButtonClick(Lock2Button); });
    connect(CameraButton, &ImageButton::pressed, this, [this](Qt::MouseButton) {
        if (!CameraButton->loadPicture("button_fotak_maly_foti.png"))
            PanelLog("ERROR: button_fotak_maly_foti.png not found ");
    });
    cameraRelease_ = new QTimer(this);
    cameraRelease_->setSingleShot(true);
    connect(cameraRelease_, &QTimer::timeout, this, [this] { cameraReleased(); });
    connect(CameraButton, &ImageButton::released, this,
            [this](Qt::MouseButton) { cameraRelease_->start(timings_.cameraReleaseWaitMs); });
    connect(CameraButton, &ImageButton::clicked, this, [this] {
        // The snapshot follows the button's picture coming back, as it always has.
        if (cameraRelease_->isActive())
            snapshotPending_ = true;
        else
            CameraImageClick(CameraButton);
    });

    CheckStateTimer = new QTimer(this);
    CheckStateTimer->setInterval(timings_.stateTimerMs);
    connect(CheckStateTimer, &QTimer::timeout, this, [this] { CheckStateTimerTimer(); });
    CheckStateTimer->start();

    lockSender_ = std::make_unique<LockSender>(timings_.lock, platform::Receiver(this),
                                               [this](const std::string& line) { PanelLog(line); });
}

GuardPanel::~GuardPanel() {
    // A lock request on its way ends off the window thread.
    platform::retire(std::move(lockSender_));
    handOverRecording();
    CheckStateTimer->stop();
    // Channels still running must never call into a destroyed panel: ask them
    // to stop; their queued calls to this object die with it.
    if (pingMonitor_) pingMonitor_->requestStop();
    platform::retire(std::move(pingMonitor_));
    EndEventsThread();
    EndVideoThread();
}

void GuardPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    ButtonPanel->setGeometry(0, height() - 62, width(), 62);
    ButtonPanelImage->setGeometry(0, 0, width(), 62);
}

void GuardPanel::PanelLog(const std::string& text) {
    const TextSink& sink = GuardPanelLogEvent();
    if (sink) sink(name_ + ": " + text);
}

void GuardPanel::SetGuardIP(const std::string& v) {
    ip_ = v;
    PanelLog("IP Changed to:" + v);
}

void GuardPanel::SetGuardPort(const std::string& v) {
    port_ = v;
    PanelLog("Port Changed to:" + v);
}

void GuardPanel::SetGuardPassword(const std::string& v) {
    password_ = v;
    // The log is e-mailed: never write the credential itself.
    PanelLog(std::string("Password Changed to:") + (v.empty() ? "" : "********"));
}

void GuardPanel::SetGuardCaption(const std::string& v) {
    caption_ = v;
    GuardNameLabel->setText(QString::fromStdString(" " + v + " "));
    QFont f = GuardNameLabel->font();
    f.setPixelSize(20);
    f.setBold(true);
    GuardNameLabel->setFont(f);
    QPalette pal = GuardNameLabel->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 34, 34));
    GuardNameLabel->setPalette(pal);
    GuardNameLabel->setAttribute(Qt::WA_TranslucentBackground);
    GuardNameLabel->setAutoFillBackground(false);
    GuardNameLabel->setVisible(true);
    GuardNameLabel->setEnabled(true);
    GuardNameLabel->adjustSize();
    GuardNameLabel->raise();
}

void GuardPanel::SetBringVideo(bool v) {
    bringVideo_ = v;
    EndVideoThread();
    if (v) ResponseToNewState();
    PanelLog(std::string("bring video changed to ") + (bringVideo_ ? "1" : "0"));
}

// --- state folding -------------------------------------------------------

void GuardPanel::foldReport(int bit, ChannelState state) {
    deviceState = state == ChannelState::Down ? clearBit(deviceState, bit) : setBit(deviceState, bit);
}

int ChannelRetryWaitMs(int failures, const PanelTimings& t) {
    if (failures <= 1) return 0;
    long long wait = t.retryFirstMs;
    for (int i = 2; i < failures && wait < t.retryMaxMs; ++i)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, t.retryMaxMs));
}

void GuardPanel::PingStateChanged(ChannelState state, uint64_t channel, const std::string& ip) {
    // A monitor this panel no longer holds speaks neither to the bits its
    // successor has set nor to the log.
    if (channel != pingId_) return;
    const bool wasAway = !testBit(deviceState, BitPing);
    foldReport(BitPing, state);
    PanelLog("PING: ping state to IP" + ip + " changed to :" + stateText(state));
    const bool back = wasAway && state == ChannelState::Up;
    if (back || state == ChannelState::Down) {
        // The device came back, or went away: failures before that say
        // nothing about the next attempts, which start afresh.
        endRun(eventsRetry_);
        endRun(videoRetry_);
    }
    // The device was away: whatever it did meanwhile (a reboot, a power cut),
    // connections opened before are likely dead without either end knowing.
    // New ones are opened by the next tick, as both bits are clear now.
    if (back && (events_ || video_)) {
        PanelLog("PING: door phone answers again, opening its channels anew");
        retireEventsThread();
        EndVideoThread();
    }
    // Gone and back within one tick leaves the bits as the tick last saw them:
    // the next tick must act all the same.
    if (back) lastDeviceState = 0x8000;
}

void GuardPanel::EventsStateChanged(ChannelState state, uint64_t channel) {
    // A replaced channel's late report never reaches the bits or the log.
    if (channel != eventsId_) return;
    const bool up = state == ChannelState::Up;
    stateLog(eventsRetry_, std::string("EVENTS: Events thread state changed to:") + stateText(state), up);
    if (up) {
        lastEventsTraffic_ = std::chrono::steady_clock::now();
        // The successor is up: the channel it replaces may go now.
        dropRetiringEvents();
    }
    channelReport(BitEvents, eventsRetry_, state);
}

void GuardPanel::VideoStateChanged(ChannelState state, uint64_t channel) {
    if (channel != videoId_) return;
    stateLog(videoRetry_, std::string("VIDEO: Video thread state changed to:") + stateText(state),
             state == ChannelState::Up);
    channelReport(BitVideo, videoRetry_, state);
    // The video ended while the events channel had long been quiet: if a new
    // video connection then works, the device dropped the old connections
    // without closing them, and an idle events connection never shows that (a
    // device that forgot it still acknowledges it). See showPicture.
    if (state == ChannelState::Down && testBit(deviceState, BitPing) && testBit(deviceState, BitEvents) &&
        events_ && !eventsRetry_.ended &&
        std::chrono::steady_clock::now() - lastEventsTraffic_ >=
            std::chrono::milliseconds(timings_.eventsQuietMs))
        suspectEvents_ = eventsId_;
}

void GuardPanel::dropRetiringEvents() {
    if (retiringEvents_) retiringEvents_->requestStop();
    platform::retire(std::move(retiringEvents_));
    retiringEventsId_ = 0;
}

void GuardPanel::retireEventsThread() {
    if (!events_) return;
    dropRetiringEvents();
    channelStopped(BitEvents, eventsRetry_);
    retiringEvents_ = std::move(events_);
    retiringEventsId_ = eventsId_;
    eventsId_ = 0;
    suspectEvents_ = 0;
    deviceState = clearBit(deviceState, BitEvents);
    lastDeviceState = 0x8000; // the next tick opens the successor
}

void GuardPanel::channelLog(ChannelRetry& retry, const std::string& text) {
    for (const std::string& line : retry.folder.add(text))
        PanelLog(line);
}

void GuardPanel::stateLog(ChannelRetry& retry, const std::string& text, bool up) {
    // The "0" of every failed attempt of a channel that is down already says
    // nothing new; the attempts themselves are counted by their folded lines.
    if (retry.loggedState == (up ? 1 : 0)) return;
    retry.loggedState = up ? 1 : 0;
    retry.folder.note(text);
    PanelLog(text);
}

void GuardPanel::channelStopped(int bit, ChannelRetry& retry) {
    retry.up = false;
    retry.ended = true;
    if (retry.stableTimer) retry.stableTimer->stop();
    if (retry.loggedState == 1)
        stateLog(retry,
                 bit == BitEvents ? "EVENTS: Events thread state changed to:0"
                                  : "VIDEO: Video thread state changed to:0",
                 false);
}

void GuardPanel::endRun(ChannelRetry& retry) {
    retry.failures = 0;
    retry.loggedWaitMs = -1;
    if (retry.stableTimer) retry.stableTimer->stop();
    for (const std::string& line : retry.folder.endRun())
        PanelLog(line);
}

void GuardPanel::startStableTimer(int bit, ChannelRetry& retry) {
    if (!retry.stableTimer) {
        retry.stableTimer = new QTimer(this);
        retry.stableTimer->setSingleShot(true);
        connect(retry.stableTimer, &QTimer::timeout, this, [this, bit] {
            ChannelRetry& r = bit == BitEvents ? eventsRetry_ : videoRetry_;
            if (r.up) endRun(r);
        });
    }
    retry.stableTimer->start(timings_.channelStableMs);
}

void GuardPanel::channelReport(int bit, ChannelRetry& retry, ChannelState state) {
    foldReport(bit, state);
    const auto now = std::chrono::steady_clock::now();
    if (state == ChannelState::Up) {
        if (!retry.up) {
            retry.up = true;
            retry.upSince = now;
            if (retry.failures > 0 || retry.folder.inRun()) startStableTimer(bit, retry);
        }
        return;
    }
    // The state timer reacts only to changes of the bits: a channel that never
    // came up, or came up and ended within one tick, leaves them as they were
    // and would never be opened again. So every end of the current channel
    // schedules its successor here.
    if (retry.up && now - retry.upSince >= std::chrono::milliseconds(timings_.channelStableMs)) endRun(retry);
    retry.up = false;
    retry.ended = true;
    if (retry.stableTimer) retry.stableTimer->stop();
    // While the device is away its return opens the channels; that is no
    // failure of the channel.
    if (!testBit(deviceState, BitPing)) return;
    ++retry.failures;
    retry.folder.beginRun();
    scheduleRetry(bit, retry, bit == BitEvents ? eventsId_ : videoId_);
}

void GuardPanel::scheduleRetry(int bit, ChannelRetry& retry, uint64_t channel) {
    const int wait = ChannelRetryWaitMs(retry.failures, timings_);
    if (wait != retry.loggedWaitMs) {
        // Only a change of the wait is logged: a device whose web server is
        // down must not fill the log with a line per attempt.
        retry.loggedWaitMs = wait;
        const std::string when = wait == 0          ? "at once"
                                 : wait % 1000 == 0 ? "in " + std::to_string(wait / 1000) + " s"
                                                    : "in " + std::to_string(wait) + " ms";
        PanelLog(std::string(bit == BitEvents ? "EVENTS: events" : "VIDEO: video") +
                 " channel ended, trying again " + when);
    }
    if (!retry.timer) {
        retry.timer = new QTimer(this);
        retry.timer->setSingleShot(true);
        connect(retry.timer, &QTimer::timeout, this, [this, bit] {
            retryNow(bit, bit == BitEvents ? eventsRetry_.channel : videoRetry_.channel);
        });
    }
    retry.channel = channel;
    retry.timer->start(wait);
}

void GuardPanel::retryNow(int bit, uint64_t channel) {
    // Nothing to do when the device is away (its return opens the channels) or
    // the ended channel has been replaced or stopped meanwhile.
    if (!enabled_ || !testBit(deviceState, BitPing) || testBit(deviceState, bit)) return;
    if (bit == BitEvents && channel == eventsId_)
        StartEventsThread();
    else if (bit == BitVideo && channel == videoId_ && bringVideo_)
        StartVideoThread();
}

bool GuardPanel::retryPending(const ChannelRetry& retry, uint64_t current) const {
    return retry.timer && retry.timer->isActive() && retry.channel == current;
}

void GuardPanel::CheckStateTimerTimer() {
    CheckStateTimer->stop();
    if (deviceState != lastDeviceState) {
        lastDeviceState = deviceState;
        ResponseToNewState();
    }
    CheckStateTimer->start();
}

void GuardPanel::ResponseToNewState() {
    if (!enabled_) return;
    // A channel whose successor waits for its turn (see scheduleRetry) is
    // left to that, and one still on its way up (or down) to its own end:
    // its end report schedules the next attempt.
    if (testBit(deviceState, BitPing)) {
        const bool eventsUnderway = events_ && !eventsRetry_.ended;
        if (!testBit(deviceState, BitEvents) && !eventsUnderway && !retryPending(eventsRetry_, eventsId_))
            StartEventsThread();
        const bool videoUnderway = video_ && !videoRetry_.ended;
        if (!testBit(deviceState, BitVideo) && bringVideo_ && !videoUnderway &&
            !retryPending(videoRetry_, videoId_))
            StartVideoThread();
    }
    ChangeVisibilityButtons(testBit(deviceState, BitPing), 1);
    ChangeVisibilityButtons(testBit(deviceState, BitEvents), 2);
    if (!ChangeVisibilityButtons(testBit(deviceState, BitVideo), 3))
        PanelLog("eror 4678: TForm1.ResponseToNewState");
}

bool GuardPanel::ChangeVisibilityButtons(bool state, uint16_t group) {
    switch (group) {
    case 1:
        doorPhoneButton->setVisible(state);
        IncomingCallButton->setVisible(state);
        break;
    case 2:
        Lock1Button->setVisible(state);
        Lock2Button->setVisible(state);
        break;
    case 3:
        if (!state && !showPlaceholder()) return false;
        CameraButton->setVisible(state);
        break;
    default:
        break;
    }
    return true;
}

bool GuardPanel::showPlaceholder() {
    // Outside construction a picture that cannot be loaded is an error of the
    // operation that loads it: it stops there and logs its own error line,
    // and the camera keeps what it showed.
    QPixmap pm;
    if (!pm.load(QString::fromLatin1(PlaceholderPicture))) return false;
    CameraImage->showStill(pm);
    lastPicture_.reset();
    return true;
}

const std::vector<uint8_t>& GuardPanel::LastPictureBytes() const {
    static const std::vector<uint8_t> none;
    return lastPicture_ ? *lastPicture_ : none;
}

// --- channels -------------------------------------------------------------

void GuardPanel::Restart() {
    EndVideoThread();
    EndEventsThread();
    EndPingThread();
    // New settings, or a new start: channel attempts begin afresh.
    endRun(eventsRetry_);
    endRun(videoRetry_);
    SetGuardCaption("");
    if (enabled_) StartPingThread();
}

void GuardPanel::StopVideo() {
    EndVideoThread();
}

void GuardPanel::StartPingThread() {
    EndPingThread();
    auto t = std::make_unique<PingMonitor>();
    t->ip = ip_.substr(0, 255);
    if (PingEchoOverride) t->echo = PingEchoOverride;
    t->timings = timings_.ping;
    const uint64_t id = ++nextChannel_;
    // Sinks run on the window thread only, posted through the receiver, which
    // drops them once this panel is gone.
    t->receiver = this;
    t->stateChanged = [this, id, ip = t->ip](ChannelState state) { PingStateChanged(state, id, ip); };
    t->logLine = [this](const std::string& text) { PanelLog(text); };
    t->start();
    pingMonitor_ = std::move(t);
    pingId_ = id;
}

void GuardPanel::EndPingThread() {
    if (!pingMonitor_) return;
    // Its own last Down is not heeded (it may come after a successor's Up),
    // so the log says here what the bit now says.
    if (testBit(deviceState, BitPing))
        PanelLog("PING: ping state to IP" + pingMonitor_->ip + " changed to :0");
    pingMonitor_->requestStop();
    platform::retire(std::move(pingMonitor_));
    pingId_ = 0;
    deviceState = clearBit(deviceState, BitPing);
}

void GuardPanel::StartEventsThread() {
    if (events_) {
        events_->requestStop();
        platform::retire(std::move(events_));
        channelStopped(BitEvents, eventsRetry_);
        deviceState = clearBit(deviceState, BitEvents);
    }
    auto t = std::make_unique<EventsChannel>();
    t->ip = ip_.substr(0, 255);
    t->password = password_;
    t->port = port_.substr(0, 255);
    t->timings = timings_.events;
    const uint64_t id = ++nextChannel_;
    t->receiver = this;
    t->logLine = [this](const std::string& text) { channelLog(eventsRetry_, text); };
    t->chunkReceived = [this, id](const std::string& chunk) {
        if (id == eventsId_ || id == retiringEventsId_) EventsMessage(chunk);
    };
    t->stateChanged = [this, id](ChannelState state) { EventsStateChanged(state, id); };
    eventsRetry_.up = false;
    eventsRetry_.ended = false;
    eventsRetry_.folder.attemptStarted();
    ++EventsStarts;
    eventsId_ = id;
    t->start();
    events_ = std::move(t);
}

void GuardPanel::EndEventsThread() {
    dropRetiringEvents();
    if (!events_) return;
    events_->requestStop();
    platform::retire(std::move(events_));
    channelStopped(BitEvents, eventsRetry_);
    eventsId_ = 0;
    // The stopped channel's own last Down is not heeded (it may come after a
    // successor's Up), so its bit is cleared here.
    deviceState = clearBit(deviceState, BitEvents);
}

void GuardPanel::StartVideoThread() {
    if (video_) {
        handOverRecording();
        video_->requestStop();
        platform::retire(std::move(video_));
        channelStopped(BitVideo, videoRetry_);
        deviceState = clearBit(deviceState, BitVideo);
    }
    auto t = std::make_unique<MjpegClient>();
    t->address = ip_.substr(0, 255);
    t->password = password_;
    t->port = port_.substr(0, 255);
    const uint64_t id = ++nextChannel_;
    t->receiver = this;
    t->logLine = [this](const std::string& text) {
        // A recording's lines belong to the call, not to the channel's failures.
        if (text.rfind("AVI:", 0) == 0)
            PanelLog(text);
        else
            channelLog(videoRetry_, text);
    };
    t->stateChanged = [this, id](ChannelState state) { VideoStateChanged(state, id); };
    t->pictureReady = [this, id](const QImage& picture, const MjpegClient::JpegBytes& jpeg) {
        if (id == videoId_) showPicture(picture, jpeg);
    };
    if (VideoFrameHook) t->frameReceived = VideoFrameHook;
    videoRetry_.up = false;
    videoRetry_.ended = false;
    videoRetry_.folder.attemptStarted();
    ++VideoStarts;
    videoId_ = id;
    // A call being recorded goes on recording in the new client.
    if (recording_) {
        t->beginRecording();
        PanelLog("AVI: record started");
    }
    t->start();
    video_ = std::move(t);
}

void GuardPanel::EndVideoThread() {
    handOverRecording();
    if (!video_) return;
    video_->requestStop();
    platform::retire(std::move(video_));
    channelStopped(BitVideo, videoRetry_);
    videoId_ = 0;
    deviceState = clearBit(deviceState, BitVideo);
}

void GuardPanel::showPicture(const QImage& picture, const std::shared_ptr<const std::vector<uint8_t>>& jpeg) {
    if (suspectEvents_ && suspectEvents_ == eventsId_) {
        suspectEvents_ = 0;
        channelLog(eventsRetry_, "EVENTS: video is back after a silence, opening the events channel anew");
        retireEventsThread();
    }
    if (PictureShown) PictureShown(jpeg);
    CameraImage->showLive(picture);
    lastPicture_ = jpeg;
}

// --- events ------------------------------------------------------------------

void GuardPanel::EventsMessage(const std::string& chunk) {
    lastEventsTraffic_ = std::chrono::steady_clock::now();
    suspectEvents_ = 0; // it delivers
    doorphone::DoorState st;
    st.sensor1Enabled = sensor1Enabled;
    st.sensor2Enabled = sensor2Enabled;
    st.door1Open = door1Open;
    st.door2Open = door2Open;
    // The interpreter updates the state only as its steps succeed; the panel
    // takes it over once the chunk is done (no effect reads these fields).
    doorphone::interpretChunk(
        chunk, st, [this](const doorphone::EventEffect& e) { return applyEffect(e); }, PathExeFile);
    sensor1Enabled = st.sensor1Enabled;
    sensor2Enabled = st.sensor2Enabled;
    door1Open = st.door1Open;
    door2Open = st.door2Open;
}

ImageButton* GuardPanel::buttonOf(doorphone::Button b) const {
    switch (b) {
    case doorphone::Button::DoorPhone:
        return doorPhoneButton;
    case doorphone::Button::Camera:
        return CameraButton;
    case doorphone::Button::IncomingCall:
        return IncomingCallButton;
    case doorphone::Button::Lock1:
        return Lock1Button;
    case doorphone::Button::Lock2:
        return Lock2Button;
    }
    return nullptr;
}

bool GuardPanel::applyEffect(const doorphone::EventEffect& e) {
    using K = doorphone::EventEffect::Kind;
    switch (e.kind) {
    case K::SetPicture:
        return buttonOf(e.button)->loadPicture(e.text);
    case K::SetCaption:
        SetGuardCaption(e.text);
        return true;
    case K::SetSipNumber:
        SIPNumber = e.text.substr(0, 255);
        return true;
    case K::SetRingTime:
        TimeBeforeCall = e.value;
        return true;
    case K::PlaySound:
        playWav(e.text, false);
        return true;
    case K::StopSound:
        stopWav();
        return true;
    case K::PopUp:
        PopUpActive(this);
        return true;
    case K::PopDown:
        PopUpDeActive(this);
        return true;
    case K::Snapshot:
        if (jpgEnabled_) CameraImageClick(this);
        return true;
    case K::StartRecording:
        if (aviEnabled_) AVIRecordStart();
        return true;
    case K::StopRecording:
        AVIRecordStop();
        return true;
    case K::Log:
        channelLog(eventsRetry_, e.text);
        return true;
    }
    return true;
}

// --- snapshots and recordings -------------------------------------------------

void GuardPanel::CameraImageClick(QObject*) {
    const std::string stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd hh-mm-ss").toStdString();
    std::string folder = jpgDirectory_;
    for (char& c : folder)
        if (c == '\\') c = '/';
    // The caption comes from the device: it must not lead out of the folder,
    // and a long one is shortened so that the file name stays within its limit.
    const std::string tail = "_" + stamp + ".JPG";
    const std::string caption =
        AviRecorder::FitName(AviRecorder::SafeFileName(GuardNameLabel->text().toStdString()), tail.size());
    std::string name = folder + "/" + caption + tail;
    if (!writeSnapshot(name)) {
        PanelLog("ERROR save snapshot to \"" + name);
        return;
    }
    if (!jpgEnabled_) playWav("camera1.wav", false);
    PanelLog("Save snapshot to \"" + name);
}

bool GuardPanel::writeSnapshot(std::string& name) {
    std::string bytes;
    if (lastPicture_ && !lastPicture_->empty()) {
        // The JPEG as received, without the stream's part trailer.
        constexpr std::string_view trailer = video::MjpegParser::Trailer;
        bytes.assign(lastPicture_->begin(), lastPicture_->end());
        if (bytes.size() >= trailer.size() &&
            bytes.compare(bytes.size() - trailer.size(), trailer.size(), trailer) == 0)
            bytes.resize(bytes.size() - trailer.size());
    } else {
        QFile placeholder(QString::fromLatin1(PlaceholderPicture));
        if (!placeholder.open(QIODevice::ReadOnly)) return false;
        bytes = placeholder.readAll().toStdString();
    }
    // Never overwrite an earlier snapshot: two within one second get "_2", "_3", ...
    int fd = -1;
    const std::string base = name;
    for (int n = 2; n < 1000; ++n) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); // a visitor's picture: owner only
        if (fd >= 0 || errno != EEXIST) break;
        name = AviRecorder::WithSuffix(base, n);
    }
    if (fd < 0) return false;
    bool ok = platform::writeAll(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

void GuardPanel::AVIRecordStart() {
    recording_ = true;
    recordingHanded_ = 0;
    if (video_ && !videoRetry_.ended) {
        video_->beginRecording();
        PanelLog("AVI: record started");
        return;
    }
    // No video client runs (the last one ended and its successor waits for its
    // turn): the call does not wait, a client starts now and records from its
    // first picture. While the device is away or video is off, the recording
    // starts with the next client.
    if (enabled_ && testBit(deviceState, BitPing) && bringVideo_) StartVideoThread();
}

void GuardPanel::AVIRecordStop() {
    if (!aviEnabled_) return;
    const bool wanted = recording_;
    recording_ = false;
    if (video_ && video_->isRecording() && video_->recordedCount() > 0) {
        handOverRecording();
        return;
    }
    // A call without a single picture leaves no file: say so, and why, rather
    // than recording on into the time after the call.
    if (!wanted || recordingHanded_ > 0) return;
    if (video_) video_->cancelRecording();
    std::string why;
    if (!testBit(deviceState, BitPing))
        why = "the door phone did not answer";
    else if (!bringVideo_)
        why = "video was off";
    else if (!video_ || videoRetry_.ended || !testBit(deviceState, BitVideo))
        why = "no video during the call";
    else
        why = "no picture arrived during the call";
    PanelLog("AVI: recording lost, no picture recorded: " + why);
}

void GuardPanel::handOverRecording() {
    // Whatever stops the video (the end of a call, a minimised window, a
    // replaced client, the close), the frames recorded so far become a file.
    if (!video_) return;
    std::optional<AviCollection> frames = video_->endRecording();
    if (!frames) return;
    recordingHanded_ += frames->Count;
    PanelLog("AVI: record stopped with " + std::to_string(frames->Count) + " snapshots");
    if (AVIReady) AVIReady(this, std::move(*frames), GuardNameLabel->text().toStdString());
}

// --- buttons ---------------------------------------------------------------

void GuardPanel::CallButtonClick(QObject* sender) {
    try {
        PanelLog("OUT_CALL: outgoing call to \"" + name_ + " IP " + ip_ + " or SIP: " + SIPNumber +
                 "\" pressed.");
        if (OnCallButtonClick) OnCallButtonClick(sender);
    } catch (...) {
        PanelLog("error 7952: procedure CallButtonClick. ");
    }
}

void GuardPanel::PopUpActive(QObject* sender) {
    try {
        PanelLog("PopUpActive");
        if (OnPopUpActive) OnPopUpActive(sender);
    } catch (...) {
        PanelLog("error 7953: procedure PopUpActive. ");
    }
}

void GuardPanel::PopUpDeActive(QObject* sender) {
    try {
        PanelLog("PopUpDeActive");
        if (OnPopUpDeActive) OnPopUpDeActive(sender);
    } catch (...) {
        PanelLog("error 7954: procedure PopUpDeActive. ");
    }
}

void GuardPanel::IncomingCall(QObject*) {
    if (!IncomingCallButton->loadPicture("button_telefon_maly_zvoni_prichozi_hovor.png")) return;
    if (jpgEnabled_) CameraImageClick(this);
    if (aviEnabled_) AVIRecordStart();
}

void GuardPanel::lockClick(int relay) {
    const std::string n = std::to_string(relay);
    PanelLog("LOCK" + n + ": try to unlock. IP:" + ip_);
    lockSender_->send(ip_, port_, doorphone::lockRequest(relay, password_),
                      "error 7551: procedure TForm1.Lock" + n + "ButtonClick. ");
}

void GuardPanel::cameraReleased() {
    if (!CameraButton->loadPicture("button_fotak_maly.png"))
        PanelLog("ERROR: button_fotak_maly.png not found ");
    if (snapshotPending_) {
        snapshotPending_ = false;
        CameraImageClick(CameraButton);
    }
}

void GuardPanel::Lock1ButtonClick(QObject*) {
    lockClick(1);
}
void GuardPanel::Lock2ButtonClick(QObject*) {
    lockClick(2);
}
