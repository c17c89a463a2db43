/*
 * Builds a fixed-layout dialog that mails the log file from a worker thread and reports the
 * outcome on the window thread. sendClick copies what the send needs, including a freshly reloaded
 * mail account. It records a Send with a new id and stop flag in sends_, then starts a thread that
 * reads the attachment, composes and sends the mail, and posts sendDone back through a Receiver.
 * sendDone finds the entry by id, joins and removes it, and logs and shows the result unless the
 * send was aborted. abortClick, reject and closeEvent set the newest send's stop flag and return
 * the dialog to idle; the destructor stops and joins every send still listed.
 */
#include "app/LogMailDialog.h"

#include "app/LanguageModule.h"
#include "platform/Dispatch.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <ctime>

LogMailDialog::LogMailDialog(LanguageModule& language, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), language_(language), settings_(settings) {
    setObjectName("Email");
    setWindowTitle("Send log file");
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(412, 320); // the controls sit at fixed places

    commentLabel_ = new QLabel("Your comment:", this);
    commentLabel_->setObjectName("Label2");
    commentLabel_->move(24, 16);
    commentLabel_->adjustSize();
    commentLabel_->setAccessibleName(commentLabel_->text());

    comment_ = new QPlainTextEdit(this);
    comment_->setObjectName("Comment");
    comment_->setGeometry(24, 32, 361, 177);
    comment_->setTabChangesFocus(true);
    comment_->setAccessibleName(commentLabel_->text());
    commentLabel_->setBuddy(comment_);

    answerLabel_ = new QLabel("Your e-mail for answer:", this);
    answerLabel_->setObjectName("Label1");
    answerLabel_->move(24, 216);
    answerLabel_->adjustSize();
    answerLabel_->setAccessibleName(answerLabel_->text());

    answer_ = new QLineEdit(this);
    answer_->setObjectName("Answer");
    answer_->setGeometry(24, 235, 361, answer_->sizeHint().height());
    answer_->setAccessibleName(answerLabel_->text());
    answerLabel_->setBuddy(answer_);

    sendButton_ = new QPushButton("Send by Internet", this);
    sendButton_->setObjectName("Button1");
    sendButton_->setGeometry(24, 272, 145, 25);
    sendButton_->setAccessibleName(sendButton_->text());
    sendButton_->setAutoDefault(false);

    closeButton_ = new QPushButton("Close", this);
    closeButton_->setObjectName("Button2");
    closeButton_->setGeometry(240, 272, 145, 25);
    closeButton_->setAccessibleName(closeButton_->text());
    closeButton_->setAutoDefault(false);

    sendStatus_ = new QLabel("Sending...", this);
    sendStatus_->setObjectName("SendStatus");
    sendStatus_->setAlignment(Qt::AlignCenter);
    sendStatus_->setGeometry(169, 272, 71, 25);
    sendStatus_->setAccessibleName(sendStatus_->text());
    sendStatus_->hide();

    abortButton_ = new QPushButton("Abort", this);
    abortButton_->setObjectName("AbortButton");
    // The abort button takes the send button's exact geometry, so setSending can swap the two in
    // place.
    abortButton_->setGeometry(sendButton_->geometry());
    abortButton_->setAccessibleName(abortButton_->text());
    abortButton_->setAutoDefault(false);
    abortButton_->hide();

    connect(sendButton_, &QPushButton::clicked, this, &LogMailDialog::sendClick);
    connect(abortButton_, &QPushButton::clicked, this, &LogMailDialog::abortClick);
    connect(closeButton_, &QPushButton::clicked, this, &LogMailDialog::closeClick);

    // What the user types is never translated.
    lingo::keepUserText(comment_);
    lingo::keepUserText(answer_);
    lingoClient_ = new lingo::WindowTranslator(this, language.engine());
    lingoClient_->ownerCreated();
}

LogMailDialog::~LogMailDialog() {
    // A send still running is told to give up, which it does at once; what it
    // reports after this is dropped with the dialog.
    for (auto& send : sends_)
        send.stop->request();
    // Every stop is requested before any join, so the threads wind down together rather than one
    // after another.
    for (auto& send : sends_)
        if (send.thread.joinable()) send.thread.join();
}

void LogMailDialog::log(const std::string& text) {
    emit logLine(EmailLogPrefix + text);
}

void LogMailDialog::showResult(bool sent, const QString& text) {
    // The result goes to a connected receiver when there is one; otherwise a box is shown, for
    // example critical with LogNotSend when sent is false.
    if (isSignalConnected(QMetaMethod::fromSignal(&LogMailDialog::resultReady)))
        emit resultReady(sent, text);
    else if (sent)
        QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok);
    else
        QMessageBox::critical(this, windowTitle(), text, QMessageBox::Ok);
}

// sending_ gates both sendClick and abortClick; true swaps Send for Abort, shows "Sending..." and
// moves focus to Abort.
void LogMailDialog::setSending(bool on) {
    sending_ = on;
    sendButton_->setVisible(!on);
    abortButton_->setVisible(on);
    sendStatus_->setVisible(on);
    if (on) abortButton_->setFocus();
}

void LogMailDialog::sendClick() {
    // A click while sending_ is true is ignored, so at most one send is live; aborted ones may
    // still sit in sends_ until they report.
    if (sending_) return;
    setSending(true);

    // The worker gets copies of everything it needs; it never touches a control.
    const std::string comment = comment_->toPlainText().toStdString();
    const std::string answer = answer_->text().toStdString();
    const std::string logFile = logFile_;
    // Reloading first means edits to the mail section made while the dialog was open apply to this
    // send.
    settings_.reloadMail();
    const LogMailAccount account = logMailAccountFrom(settings_.value().mail);
    const SmtpTimeouts sendTimeouts = timeouts;
    Send& send = sends_.emplace_back();
    // Ids start at 1 and only grow, so sendDone can match a report to its entry after others were
    // erased.
    send.id = ++nextId_;
    const unsigned id = send.id;
    // The thread holds its own shared_ptr to the stop flag, so the flag outlives the Send entry
    // when that is erased.
    const auto stop = send.stop;
    const platform::Receiver receiver(this);
    send.thread = std::thread([=, this] {
        Outcome o;
        o.account = account;
        LogAttachment attachment = readLogAttachment(logFile);
        o.logState = attachment.state;
        o.statusLine = logStatusLine(attachment);
        const LogMailMessage message =
            composeLogMail(o.account, comment, answer, std::move(attachment), mailDate(std::time(nullptr)));
        o.result = sendSmtp(o.account, message, sendTimeouts, stop.get());
        // Posting runs sendDone on the dialog's thread, with the outcome captured by value.
        receiver.post([this, id, o] { sendDone(id, o); });
    });
}

void LogMailDialog::sendDone(unsigned id, const Outcome& o) {
    const auto send = std::find_if(sends_.begin(), sends_.end(), [id](const Send& s) { return s.id == id; });
    if (send == sends_.end()) return;
    // Read before the entry is erased, because the erase releases the entry's stop flag.
    const bool aborted = send->stop->requested();
    // This join is short: posting the outcome is the thread's last step.
    if (send->thread.joinable()) send->thread.join(); // it has reported: its thread is ending
    sends_.erase(send);
    if (aborted) return; // the user was told when it was aborted
    setSending(false);
    // An unreadable log is logged on its own before the sent or not-sent line.
    if (o.logState == LogAttachment::State::Unreadable) log(o.statusLine);
    if (o.result.Ok) {
        log("Log file sent to " + o.account.To + " (" + o.statusLine + ")");
        showResult(true, language_.text(Lexicon::LogSendSuccessful));
    } else {
        log("error 1601: procedure Button1Click. Log file not sent through " + o.account.Host + ":" +
            std::to_string(o.account.Port) + ": " + o.result.Error);
        showResult(false, language_.text(Lexicon::LogNotSend));
    }
}

void LogMailDialog::closeClick() {
    close();
}

// Ends the running send: the dialog is ready again at once, and the send's
// thread, whose connection is shut down under it, ends within moments.
void LogMailDialog::abortClick() {
    if (!sending_) return;
    // The running send is the last entry, since sendClick appends and sending_ is true only while
    // that send is current.
    sends_.back().stop->request();
    setSending(false);
    log("Log file not sent: the send was aborted");
}

// Closing the dialog mid-send aborts the send: nothing keeps it on screen.
void LogMailDialog::reject() {
    // abortClick returns at once when idle, so rejecting an idle dialog only closes it.
    abortClick();
    QDialog::reject();
}

void LogMailDialog::closeEvent(QCloseEvent* event) {
    // Closing from the window frame takes the same abort path as Escape.
    abortClick();
    QDialog::closeEvent(event);
}
