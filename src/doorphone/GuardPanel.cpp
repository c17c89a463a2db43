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

GuardPanel::GuardPanel(QWidget* owner, PanelTimings timings) : QFrame(owner), timings_(timings) {
    resize(386, 350);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(pal);

    cameraImage_ = new CameraPicture(this);
    cameraImage_->setGeometry(40, 0, 384, 288);
    cameraImage_->setScaledContents(true);
    if (QPixmap pm; pm.load(QString::fromLatin1(PlaceholderPicture))) cameraImage_->showStill(pm);

    buttonPanel_ = new QWidget(this);
    buttonPanel_->setGeometry(0, height() - 62, width(), 62);
    buttonPanelImage_ = new QLabel(buttonPanel_);
    buttonPanelImage_->setGeometry(0, 0, buttonPanel_->width(), 62);
    buttonPanelImage_->setScaledContents(true);
    loadSilently(buttonPanelImage_, "pozadi_male.png");

    captionLabel_ = new CaptionLabel(this);
    captionLabel_->move(44, 10);
    // The caption is the name the device reports: shown letter for letter,
    // never read as markup (which could load files or show a link).
    captionLabel_->setTextFormat(Qt::PlainText);

    auto makeButton = [this](int left, int w, const char* picture, const char* action) {
        auto* b = new ImageButton(buttonPanel_);
        b->setGeometry(left, 20, w, 41);
        loadButtonSilently(b, picture);
        b->setActionName(QString::fromLatin1(action));
        return b;
    };
    doorPhoneButton_ = makeButton(24, 85, "button_Q7M_male.png", "Door phone");
    cameraButton_ = makeButton(110, 62, "button_fotak_maly.png", "Snapshot");
    incomingCallButton_ = makeButton(174, 82, "button_telefon_maly.png", "Call");
    lock1Button_ = makeButton(262, 90, "button_zamek1_maly.png", "Open lock 1");
    lock2Button_ = makeButton(350, 90, "button_zamek2_maly.png", "Open lock 2");
    cameraImage_->setAccessibleName("Camera picture");
    buttonPanel_->setAccessibleName("Buttons");
    // Names by which the window's translation finds the panel's parts; the
    // caption is the device's own name and never translated.
    doorPhoneButton_->setObjectName("VratnikButton");
    cameraButton_->setObjectName("CameraButton");
    incomingCallButton_->setObjectName("IncomingCallButton");
    lock1Button_->setObjectName("Lock1Button");
    lock2Button_->setObjectName("Lock2Button");
    captionLabel_->setObjectName("GuardNameLabel");
    cameraImage_->setObjectName("CameraImage");
    buttonPanel_->setObjectName("ButtonPanel");
    captionLabel_->setProperty("lingoUserText", true);
    // A press anywhere on the panel belongs to the panel: it must not reach the
    // window behind it, where a press starts a window move.
    setAttribute(Qt::WA_NoMousePropagation);

    connect(incomingCallButton_, &ImageButton::clicked, this, &GuardPanel::callButtonClick);
    connect(lock1Button_, &ImageButton::clicked, this, &GuardPanel::lock1ButtonClick);
    connect(lock2Button_, &ImageButton::clicked, this, &GuardPanel::lock2ButtonClick);
    connect(cameraButton_, &ImageButton::pressed, this, [this](Qt::MouseButton) {
        if (!cameraButton_->loadPicture("button_fotak_maly_foti.png"))
            log("ERROR: button_fotak_maly_foti.png not found ");
    });
    retiringEnd_ = new QTimer(this);
    retiringEnd_->setSingleShot(true);
    connect(retiringEnd_, &QTimer::timeout, this, [this] { dropRetiringEvents(); });
    cameraRelease_ = new QTimer(this);
    cameraRelease_->setSingleShot(true);
    connect(cameraRelease_, &QTimer::timeout, this, [this] { cameraReleased(); });
    connect(cameraButton_, &ImageButton::released, this,
            [this](Qt::MouseButton) { cameraRelease_->start(timings_.cameraReleaseWaitMs); });
    connect(cameraButton_, &ImageButton::clicked, this, [this] {
        // The snapshot follows the button's picture coming back, as it always has.
        if (cameraRelease_->isActive())
            snapshotPending_ = true;
        else
            takeSnapshot();
    });

    stateTimer_ = new QTimer(this);
    stateTimer_->setInterval(timings_.stateTimerMs);
    connect(stateTimer_, &QTimer::timeout, this, [this] { stateTick(); });
    stateTimer_->start();

    lockSender_ = std::make_unique<LockSender>(timings_.lock, platform::Receiver(this),
                                               [this](const std::string& line) { log(line); });
}

bool GuardPanel::answersPing() const {
    return testBit(deviceState_, BitPing);
}

GuardPanel::~GuardPanel() {
    // A lock request on its way ends off the window thread; snapshots being
    // written are finished there too (their files are kept, their lines dropped).
    platform::retire(std::move(lockSender_));
    for (auto& [id, writer] : snapshotWriters_)
        platform::retire(std::move(writer));
    handOverRecording();
    stateTimer_->stop();
    // Channels still running must never call into a destroyed panel: ask them
    // to stop; their queued calls to this object die with it.
    if (pingMonitor_) pingMonitor_->requestStop();
    platform::retire(std::move(pingMonitor_));
    endEvents();
    endVideo();
}

void GuardPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    buttonPanel_->setGeometry(0, height() - 62, width(), 62);
    buttonPanelImage_->setGeometry(0, 0, width(), 62);
}

void GuardPanel::log(const std::string& text) {
    emit logLine(deviceName_ + ": " + text);
}

void GuardPanel::setAddress(const std::string& v) {
    address_ = v;
    log("IP Changed to:" + v);
}

void GuardPanel::setPort(const std::string& v) {
    port_ = v;
    log("Port Changed to:" + v);
}

void GuardPanel::setPassword(const std::string& v) {
    password_ = v;
    // The log is e-mailed: never write the credential itself.
    log(std::string("Password Changed to:") + (v.empty() ? "" : "********"));
}

void GuardPanel::setCaption(const std::string& v) {
    caption_ = v;
    captionLabel_->setText(QString::fromStdString(" " + v + " "));
    QFont f = captionLabel_->font();
    f.setPixelSize(20);
    f.setBold(true);
    captionLabel_->setFont(f);
    QPalette pal = captionLabel_->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 34, 34));
    captionLabel_->setPalette(pal);
    captionLabel_->setAttribute(Qt::WA_TranslucentBackground);
    captionLabel_->setAutoFillBackground(false);
    captionLabel_->setVisible(true);
    captionLabel_->setEnabled(true);
    captionLabel_->adjustSize();
    captionLabel_->raise();
}

void GuardPanel::setBringVideo(bool v) {
    bringVideo_ = v;
    endVideo();
    if (v) respondToNewState();
    log(std::string("bring video changed to ") + (bringVideo_ ? "1" : "0"));
}

// --- state folding -------------------------------------------------------

void GuardPanel::foldReport(int bit, ChannelState state) {
    deviceState_ = state == ChannelState::Down ? clearBit(deviceState_, bit) : setBit(deviceState_, bit);
}

int channelRetryWaitMs(int failures, const PanelTimings& t) {
    if (failures <= 1) return 0;
    long long wait = t.retryFirstMs;
    for (int i = 2; i < failures && wait < t.retryMaxMs; ++i)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, t.retryMaxMs));
}

void GuardPanel::handlePingState(ChannelState state, uint64_t channel, const std::string& ip) {
    // A monitor this panel no longer holds speaks neither to the bits its
    // successor has set nor to the log.
    if (channel != pingId_) return;
    const bool wasAway = !testBit(deviceState_, BitPing);
    foldReport(BitPing, state);
    log("PING: ping state to IP" + ip + " changed to :" + stateText(state));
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
        log("PING: door phone answers again, opening its channels anew");
        retireEvents();
        endVideo();
    }
    // Gone and back within one tick leaves the bits as the tick last saw them:
    // the next tick must act all the same.
    if (back) lastDeviceState_ = 0x8000;
}

void GuardPanel::handleEventsState(ChannelState state, uint64_t channel) {
    // A replaced channel's late report never reaches the bits or the log.
    if (channel != eventsId_) return;
    const bool up = state == ChannelState::Up;
    stateLog(eventsRetry_, std::string("EVENTS: Events thread state changed to:") + stateText(state), up);
    if (up) {
        lastEventsTraffic_ = std::chrono::steady_clock::now();
        // The successor is up: the channel it replaces may go, once what the
        // device may have handed it meanwhile has arrived.
        if (retiringEvents_ && !retiringEnd_->isActive()) retiringEnd_->start(timings_.retiringGraceMs);
    }
    channelReport(BitEvents, eventsRetry_, state);
}

void GuardPanel::handleVideoState(ChannelState state, uint64_t channel) {
    if (channel != videoId_) return;
    stateLog(videoRetry_, std::string("VIDEO: Video thread state changed to:") + stateText(state),
             state == ChannelState::Up);
    channelReport(BitVideo, videoRetry_, state);
    // The video ended after a silence, and the events channel has brought
    // nothing since the video's last picture: if a new video connection then
    // works, the device dropped the old connections without closing them, and
    // an idle events connection never shows that (a device that forgot it
    // still acknowledges it). See showPicture. A video whose connection was
    // closed ends at once; its events channel ends by itself as well.
    const auto now = std::chrono::steady_clock::now();
    const bool afterSilence =
        now - lastPictureAt_ >= std::chrono::milliseconds(VideoTimings{}.silenceFloorMs);
    if (state == ChannelState::Down && testBit(deviceState_, BitPing) && testBit(deviceState_, BitEvents) &&
        events_ && !eventsRetry_.ended && afterSilence && lastEventsTraffic_ <= lastPictureAt_)
        suspectEvents_ = eventsId_;
}

void GuardPanel::dropRetiringEvents() {
    retiringEnd_->stop();
    if (retiringEvents_) retiringEvents_->requestStop();
    platform::retire(std::move(retiringEvents_));
    retiringEventsId_ = 0;
}

void GuardPanel::retireEvents() {
    if (!events_) return;
    dropRetiringEvents();
    channelStopped(BitEvents, eventsRetry_);
    retiringEvents_ = std::move(events_);
    retiringEventsId_ = eventsId_;
    eventsId_ = 0;
    suspectEvents_ = 0;
    deviceState_ = clearBit(deviceState_, BitEvents);
    lastDeviceState_ = 0x8000; // the next tick opens the successor
}

void GuardPanel::channelLog(ChannelRetry& retry, const std::string& text) {
    for (const std::string& line : retry.folder.add(text))
        log(line);
}

void GuardPanel::stateLog(ChannelRetry& retry, const std::string& text, bool up) {
    // The "0" of every failed attempt of a channel that is down already says
    // nothing new; the attempts themselves are counted by their folded lines.
    if (retry.loggedState == (up ? 1 : 0)) return;
    retry.loggedState = up ? 1 : 0;
    retry.folder.note(text);
    log(text);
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
        log(line);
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
    if (!testBit(deviceState_, BitPing)) return;
    ++retry.failures;
    retry.folder.beginRun();
    scheduleRetry(bit, retry, bit == BitEvents ? eventsId_ : videoId_);
}

void GuardPanel::scheduleRetry(int bit, ChannelRetry& retry, uint64_t channel) {
    const int wait = channelRetryWaitMs(retry.failures, timings_);
    if (wait != retry.loggedWaitMs) {
        // Only a change of the wait is logged: a device whose web server is
        // down must not fill the log with a line per attempt.
        retry.loggedWaitMs = wait;
        const std::string when = wait == 0          ? "at once"
                                 : wait % 1000 == 0 ? "in " + std::to_string(wait / 1000) + " s"
                                                    : "in " + std::to_string(wait) + " ms";
        log(std::string(bit == BitEvents ? "EVENTS: events" : "VIDEO: video") +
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
    if (!monitored_ || !testBit(deviceState_, BitPing) || testBit(deviceState_, bit)) return;
    if (bit == BitEvents && channel == eventsId_)
        startEvents();
    else if (bit == BitVideo && channel == videoId_ && bringVideo_)
        startVideo();
}

bool GuardPanel::retryPending(const ChannelRetry& retry, uint64_t current) const {
    return retry.timer && retry.timer->isActive() && retry.channel == current;
}

void GuardPanel::stateTick() {
    stateTimer_->stop();
    if (deviceState_ != lastDeviceState_) {
        lastDeviceState_ = deviceState_;
        respondToNewState();
    }
    stateTimer_->start();
}

void GuardPanel::respondToNewState() {
    if (!monitored_) return;
    // A channel whose successor waits for its turn (see scheduleRetry) is
    // left to that, and one still on its way up (or down) to its own end:
    // its end report schedules the next attempt.
    if (testBit(deviceState_, BitPing)) {
        const bool eventsUnderway = events_ && !eventsRetry_.ended;
        if (!testBit(deviceState_, BitEvents) && !eventsUnderway && !retryPending(eventsRetry_, eventsId_))
            startEvents();
        const bool videoUnderway = video_ && !videoRetry_.ended;
        if (!testBit(deviceState_, BitVideo) && bringVideo_ && !videoUnderway &&
            !retryPending(videoRetry_, videoId_))
            startVideo();
    }
    showButtons(ButtonGroup::Call, testBit(deviceState_, BitPing));
    showButtons(ButtonGroup::Locks, testBit(deviceState_, BitEvents));
    if (!showButtons(ButtonGroup::Camera, testBit(deviceState_, BitVideo)))
        log("eror 4678: TForm1.ResponseToNewState");
}

bool GuardPanel::showButtons(ButtonGroup group, bool shown) {
    switch (group) {
    case ButtonGroup::Call:
        doorPhoneButton_->setVisible(shown);
        incomingCallButton_->setVisible(shown);
        break;
    case ButtonGroup::Locks:
        lock1Button_->setVisible(shown);
        lock2Button_->setVisible(shown);
        break;
    case ButtonGroup::Camera:
        if (!shown && !showPlaceholder()) return false;
        cameraButton_->setVisible(shown);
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
    cameraImage_->showStill(pm);
    lastPicture_.reset();
    return true;
}

const std::vector<uint8_t>& GuardPanel::lastPictureBytes() const {
    static const std::vector<uint8_t> none;
    return lastPicture_ ? *lastPicture_ : none;
}

// --- channels -------------------------------------------------------------

void GuardPanel::restart() {
    endVideo();
    endEvents();
    endPing();
    // New settings, or a new start: channel attempts begin afresh.
    endRun(eventsRetry_);
    endRun(videoRetry_);
    setCaption("");
    if (monitored_) startPing();
}

void GuardPanel::stopVideo() {
    endVideo();
}

void GuardPanel::startPing() {
    endPing();
    auto t = std::make_unique<PingMonitor>();
    t->ip = address_.substr(0, 255);
    if (testHooks_.echo) t->echo = testHooks_.echo;
    t->timings = timings_.ping;
    const uint64_t id = ++nextChannel_;
    // Sinks run on the window thread only, posted through the receiver, which
    // drops them once this panel is gone.
    t->receiver = this;
    t->stateChanged = [this, id, ip = t->ip](ChannelState state) { handlePingState(state, id, ip); };
    t->logLine = [this](const std::string& text) { log(text); };
    t->start();
    pingMonitor_ = std::move(t);
    pingId_ = id;
}

void GuardPanel::endPing() {
    if (!pingMonitor_) return;
    // Its own last Down is not heeded (it may come after a successor's Up),
    // so the log says here what the bit now says.
    if (testBit(deviceState_, BitPing)) log("PING: ping state to IP" + pingMonitor_->ip + " changed to :0");
    pingMonitor_->requestStop();
    platform::retire(std::move(pingMonitor_));
    pingId_ = 0;
    deviceState_ = clearBit(deviceState_, BitPing);
}

void GuardPanel::startEvents() {
    if (events_) {
        events_->requestStop();
        platform::retire(std::move(events_));
        channelStopped(BitEvents, eventsRetry_);
        deviceState_ = clearBit(deviceState_, BitEvents);
    }
    auto t = std::make_unique<EventsChannel>();
    t->ip = address_.substr(0, 255);
    t->password = password_;
    t->port = port_.substr(0, 255);
    t->timings = timings_.events;
    const uint64_t id = ++nextChannel_;
    t->receiver = this;
    t->logLine = [this](const std::string& text) { channelLog(eventsRetry_, text); };
    t->chunkReceived = [this, id](const std::string& chunk) {
        if (id == eventsId_ || id == retiringEventsId_) handleEventsChunk(chunk);
    };
    t->stateChanged = [this, id](ChannelState state) { handleEventsState(state, id); };
    eventsRetry_.up = false;
    eventsRetry_.ended = false;
    eventsRetry_.folder.attemptStarted();
    ++eventsStarts_;
    eventsId_ = id;
    t->start();
    events_ = std::move(t);
}

void GuardPanel::endEvents() {
    dropRetiringEvents();
    if (!events_) return;
    events_->requestStop();
    platform::retire(std::move(events_));
    channelStopped(BitEvents, eventsRetry_);
    eventsId_ = 0;
    // The stopped channel's own last Down is not heeded (it may come after a
    // successor's Up), so its bit is cleared here.
    deviceState_ = clearBit(deviceState_, BitEvents);
}

void GuardPanel::startVideo() {
    if (video_) {
        handOverRecording();
        video_->requestStop();
        platform::retire(std::move(video_));
        channelStopped(BitVideo, videoRetry_);
        deviceState_ = clearBit(deviceState_, BitVideo);
    }
    auto t = std::make_unique<MjpegClient>();
    t->address = address_.substr(0, 255);
    t->password = password_;
    t->port = port_.substr(0, 255);
    const uint64_t id = ++nextChannel_;
    t->receiver = this;
    t->logLine = [this](const std::string& text) {
        // A recording's lines belong to the call, not to the channel's failures.
        if (text.rfind("AVI:", 0) == 0)
            log(text);
        else
            channelLog(videoRetry_, text);
    };
    t->stateChanged = [this, id](ChannelState state) { handleVideoState(state, id); };
    t->pictureReady = [this, id](const QImage& picture, const MjpegClient::JpegBytes& jpeg) {
        if (id == videoId_) showPicture(picture, jpeg);
    };
    if (testHooks_.frameReceived) t->frameReceived = testHooks_.frameReceived;
    videoRetry_.up = false;
    videoRetry_.ended = false;
    videoRetry_.folder.attemptStarted();
    ++videoStarts_;
    videoId_ = id;
    // A call being recorded goes on recording in the new client.
    if (recording_) {
        t->beginRecording();
        log("AVI: record started");
    }
    t->start();
    video_ = std::move(t);
}

void GuardPanel::endVideo() {
    handOverRecording();
    if (!video_) return;
    video_->requestStop();
    platform::retire(std::move(video_));
    channelStopped(BitVideo, videoRetry_);
    videoId_ = 0;
    deviceState_ = clearBit(deviceState_, BitVideo);
}

void GuardPanel::showPicture(const QImage& picture, const std::shared_ptr<const std::vector<uint8_t>>& jpeg) {
    if (suspectEvents_ && suspectEvents_ == eventsId_) {
        suspectEvents_ = 0;
        channelLog(eventsRetry_, "EVENTS: video is back after a silence, opening the events channel anew");
        retireEvents();
    }
    if (testHooks_.pictureShown) testHooks_.pictureShown(jpeg);
    cameraImage_->showLive(picture);
    lastPicture_ = jpeg;
    lastPictureAt_ = std::chrono::steady_clock::now();
}

// --- events ------------------------------------------------------------------

void GuardPanel::handleEventsChunk(const std::string& chunk) {
    lastEventsTraffic_ = std::chrono::steady_clock::now();
    suspectEvents_ = 0; // it delivers
    // The interpreter updates the state only as its steps succeed; the panel
    // takes it over once the chunk is done (no effect reads it).
    doorphone::DoorState doors = doors_;
    doorphone::interpretChunk(chunk, doors,
                              [this](const doorphone::EventEffect& e) { return applyEffect(e); });
    doors_ = doors;
}

ImageButton* GuardPanel::buttonOf(doorphone::Button b) const {
    switch (b) {
    case doorphone::Button::DoorPhone:
        return doorPhoneButton_;
    case doorphone::Button::Camera:
        return cameraButton_;
    case doorphone::Button::IncomingCall:
        return incomingCallButton_;
    case doorphone::Button::Lock1:
        return lock1Button_;
    case doorphone::Button::Lock2:
        return lock2Button_;
    }
    return nullptr;
}

bool GuardPanel::applyEffect(const doorphone::EventEffect& e) {
    using K = doorphone::EventEffect::Kind;
    switch (e.kind) {
    case K::SetPicture:
        return buttonOf(e.button)->loadPicture(e.text);
    case K::SetCaption:
        setCaption(e.text);
        return true;
    case K::SetSipNumber:
        sipNumber_ = e.text.substr(0, 255);
        return true;
    case K::SetRingTime:
        if (e.value != ringTimeSeconds_) {
            ringTimeSeconds_ = e.value;
            emit ringTimeChanged(ringTimeSeconds_);
        }
        return true;
    case K::PlaySound:
        playWav(e.text, false);
        return true;
    case K::StopSound:
        stopWav();
        return true;
    case K::PopUp:
        popUp();
        return true;
    case K::PopDown:
        popDown();
        return true;
    case K::Snapshot:
        if (jpgEnabled_) takeSnapshot();
        return true;
    case K::StartRecording:
        if (aviEnabled_) startRecording();
        return true;
    case K::StopRecording:
        stopRecording();
        return true;
    case K::Log:
        channelLog(eventsRetry_, e.text);
        return true;
    }
    return true;
}

// --- snapshots and recordings -------------------------------------------------

void GuardPanel::takeSnapshot() {
    const std::string stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd hh-mm-ss").toStdString();
    std::string folder = jpgFolder_;
    for (char& c : folder)
        if (c == '\\') c = '/';
    // The caption comes from the device: it must not lead out of the folder,
    // and a long one is shortened so that the file name stays within its limit.
    const std::string tail = "_" + stamp + ".JPG";
    const std::string caption =
        AviRecorder::fitName(AviRecorder::safeFileName(captionLabel_->text().toStdString()), tail.size());
    std::string name = folder + "/" + caption + tail;
    std::string bytes = snapshotBytes();
    if (bytes.empty()) {
        log("ERROR save snapshot to \"" + name);
        return;
    }
    // Written on a worker: a folder on a failing stick or a dead network
    // mount must never hold the window (and a ring with it).
    const uint64_t id = ++nextSnapshot_;
    auto writer = std::make_unique<platform::Worker>();
    writer->start([receiver = platform::Receiver(this), this, id, name = std::move(name), bytes = std::move(bytes),
                   hook = testHooks_.snapshotWrite](std::stop_token) mutable {
        if (hook) hook(name);
        const bool ok = writeSnapshot(name, bytes);
        receiver.post([this, id, name, ok] { snapshotWritten(id, name, ok); });
    });
    snapshotWriters_[id] = std::move(writer);
}

void GuardPanel::snapshotWritten(uint64_t id, const std::string& name, bool ok) {
    if (const auto it = snapshotWriters_.find(id); it != snapshotWriters_.end()) {
        // It has handed its result over and is returning: joined on the reaper.
        platform::retire(std::move(it->second));
        snapshotWriters_.erase(it);
    }
    if (!ok) {
        log("ERROR save snapshot to \"" + name);
        return;
    }
    if (!jpgEnabled_) playWav("camera1.wav", false);
    log("Save snapshot to \"" + name);
    emit snapshotSaved(name);
}

std::string GuardPanel::snapshotBytes() const {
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
        if (placeholder.open(QIODevice::ReadOnly)) bytes = placeholder.readAll().toStdString();
    }
    return bytes;
}

bool GuardPanel::writeSnapshot(std::string& name, const std::string& bytes) {
    // Never overwrite an earlier snapshot: two within one second get "_2", "_3", ...
    const std::string base = name;
    int err = 0;
    const int fd = AviRecorder::createUnique(base, name, err);
    if (fd < 0) return false;
    bool ok = platform::writeAll(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

void GuardPanel::startRecording() {
    recording_ = true;
    recordingHanded_ = 0;
    if (video_ && !videoRetry_.ended) {
        video_->beginRecording();
        log("AVI: record started");
        return;
    }
    // No video client runs (the last one ended and its successor waits for its
    // turn): the call does not wait, a client starts now and records from its
    // first picture. While the device is away or video is off, the recording
    // starts with the next client.
    if (monitored_ && testBit(deviceState_, BitPing) && bringVideo_) startVideo();
}

void GuardPanel::stopRecording() {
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
    if (!testBit(deviceState_, BitPing))
        why = "the door phone did not answer";
    else if (!bringVideo_)
        why = "video was off";
    else if (!video_ || videoRetry_.ended || !testBit(deviceState_, BitVideo))
        why = "no video during the call";
    else
        why = "no picture arrived during the call";
    log("AVI: recording lost, no picture recorded: " + why);
}

void GuardPanel::handOverRecording() {
    // Whatever stops the video (the end of a call, a minimised window, a
    // replaced client, the close), the frames recorded so far become a file.
    if (!video_) return;
    std::optional<AviCollection> frames = video_->endRecording();
    if (!frames) return;
    recordingHanded_ += frames->Count;
    log("AVI: record stopped with " + std::to_string(frames->Count) + " snapshots");
    emit recordingReady(std::make_shared<AviCollection>(std::move(*frames)),
                        captionLabel_->text().toStdString());
}

// --- buttons ---------------------------------------------------------------

void GuardPanel::callButtonClick() {
    log("OUT_CALL: outgoing call to \"" + deviceName_ + " IP " + address_ + " or SIP: " + sipNumber_ +
        "\" pressed.");
    emit callButtonClicked();
}

void GuardPanel::popUp() {
    log("PopUpActive");
    emit popUpRequested();
}

void GuardPanel::popDown() {
    log("PopUpDeActive");
    emit popDownRequested();
}

void GuardPanel::incomingCall() {
    if (!incomingCallButton_->loadPicture("button_telefon_maly_zvoni_prichozi_hovor.png")) return;
    if (jpgEnabled_) takeSnapshot();
    if (aviEnabled_) startRecording();
}

void GuardPanel::lockClick(int relay) {
    const std::string n = std::to_string(relay);
    log("LOCK" + n + ": try to unlock. IP:" + address_);
    emit lockClicked(relay);
    lockSender_->send(address_, port_, doorphone::lockRequest(relay, password_),
                      "error 7551: procedure TForm1.Lock" + n + "ButtonClick. ");
}

void GuardPanel::cameraReleased() {
    if (!cameraButton_->loadPicture("button_fotak_maly.png")) log("ERROR: button_fotak_maly.png not found ");
    if (snapshotPending_) {
        snapshotPending_ = false;
        takeSnapshot();
    }
}

void GuardPanel::lock1ButtonClick() {
    lockClick(1);
}
void GuardPanel::lock2ButtonClick() {
    lockClick(2);
}
