#include "app/LogMailDialog.h"

#include "app/LanguageModule.h"
#include "platform/Dispatch.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <ctime>

LogMailDialog::LogMailDialog(LanguageModule& language, QWidget* parent) : QDialog(parent), language_(language) {
    setObjectName("Email");
    setWindowTitle("Send log file");
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(412, 320); // the controls sit at fixed places

    Label2 = new QLabel("Your comment:", this);
    Label2->setObjectName("Label2");
    Label2->move(24, 16);
    Label2->adjustSize();
    Label2->setAccessibleName(Label2->text());

    Comment = new QPlainTextEdit(this);
    Comment->setObjectName("Comment");
    Comment->setGeometry(24, 32, 361, 177);
    Comment->setTabChangesFocus(true);
    Comment->setAccessibleName(Label2->text());
    Label2->setBuddy(Comment);

    Label1 = new QLabel("Your e-mail for answer:", this);
    Label1->setObjectName("Label1");
    Label1->move(24, 216);
    Label1->adjustSize();
    Label1->setAccessibleName(Label1->text());

    Answer = new QLineEdit(this);
    Answer->setObjectName("Answer");
    Answer->setGeometry(24, 235, 361, Answer->sizeHint().height());
    Answer->setAccessibleName(Label1->text());
    Label1->setBuddy(Answer);

    Button1 = new QPushButton("Send by Internet", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(24, 272, 145, 25);
    Button1->setAccessibleName(Button1->text());
    Button1->setAutoDefault(false);

    Button2 = new QPushButton("Close", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(240, 272, 145, 25);
    Button2->setAccessibleName(Button2->text());
    Button2->setAutoDefault(false);

    SendStatus = new QLabel("Sending...", this);
    SendStatus->setObjectName("SendStatus");
    SendStatus->setAlignment(Qt::AlignCenter);
    SendStatus->setGeometry(169, 272, 71, 25);
    SendStatus->setAccessibleName(SendStatus->text());
    SendStatus->hide();

    AbortButton = new QPushButton("Abort", this);
    AbortButton->setObjectName("AbortButton");
    AbortButton->setGeometry(Button1->geometry());
    AbortButton->setAccessibleName(AbortButton->text());
    AbortButton->setAutoDefault(false);
    AbortButton->hide();

    connect(Button1, &QPushButton::clicked, this, &LogMailDialog::Button1Click);
    connect(AbortButton, &QPushButton::clicked, this, &LogMailDialog::AbortClick);
    connect(Button2, &QPushButton::clicked, this, &LogMailDialog::Button2Click);

    ShowResult = [this](bool ok, const QString& text) {
        if (ok)
            QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok);
        else
            QMessageBox::critical(this, windowTitle(), text, QMessageBox::Ok);
    };

    // What the user types is never translated.
    lingo::KeepUserText(Comment);
    lingo::KeepUserText(Answer);
    LingoClient1 = new TLingoClient(this, language.engine());
    LingoClient1->OwnerCreated();
}

LogMailDialog::~LogMailDialog() {
    // A send still running is told to give up, which it does at once; what it
    // reports after this is dropped with the dialog.
    for (auto& send : sends_)
        send.stop->request();
    for (auto& send : sends_)
        if (send.thread.joinable()) send.thread.join();
}

void LogMailDialog::log(const std::string& text) {
    emit logLine(EmailLogPrefix + text);
}

void LogMailDialog::setSending(bool on) {
    sending_ = on;
    Button1->setVisible(!on);
    AbortButton->setVisible(on);
    SendStatus->setVisible(on);
    if (on) AbortButton->setFocus();
}

void LogMailDialog::Button1Click() {
    if (sending_) return;
    setSending(true);

    // The worker gets copies of everything it needs; it never touches a control.
    const std::string comment = Comment->toPlainText().toStdString();
    const std::string answer = Answer->text().toStdString();
    const std::string logFile = LogFileToSend;
    const std::string iniFile = IniFileName;
    const SmtpTimeouts timeouts = Timeouts;
    Send& send = sends_.emplace_back();
    send.id = ++nextId_;
    const unsigned id = send.id;
    const auto stop = send.stop;
    const platform::Receiver receiver(this);
    send.thread = std::thread([=, this] {
        Outcome o;
        o.account = ReadLogMailAccount(iniFile);
        LogAttachment attachment = ReadLogAttachment(logFile);
        o.logState = attachment.state;
        o.statusLine = LogStatusLine(attachment);
        const LogMailMessage message =
            ComposeLogMail(o.account, comment, answer, std::move(attachment), MailDate(std::time(nullptr)));
        o.result = SendSmtp(o.account, message, timeouts, stop.get());
        receiver.post([this, id, o] { SendDone(id, o); });
    });
}

void LogMailDialog::SendDone(unsigned id, const Outcome& o) {
    const auto send = std::find_if(sends_.begin(), sends_.end(), [id](const Send& s) { return s.id == id; });
    if (send == sends_.end()) return;
    const bool aborted = send->stop->requested();
    if (send->thread.joinable()) send->thread.join(); // it has reported: its thread is ending
    sends_.erase(send);
    if (aborted) return; // the user was told when it was aborted
    setSending(false);
    if (o.logState == LogAttachment::State::Unreadable) log(o.statusLine);
    if (o.result.Ok) {
        log("Log file sent to " + o.account.To + " (" + o.statusLine + ")");
        if (ShowResult) ShowResult(true, language_.text(Lexicon::LogSendSuccessful));
    } else {
        log("error 1601: procedure Button1Click. Log file not sent through " + o.account.Host + ":" +
            std::to_string(o.account.Port) + ": " + o.result.Error);
        if (ShowResult) ShowResult(false, language_.text(Lexicon::LogNotSend));
    }
}

void LogMailDialog::Button2Click() {
    close();
}

// Ends the running send: the dialog is ready again at once, and the send's
// thread, whose connection is shut down under it, ends within moments.
void LogMailDialog::AbortClick() {
    if (!sending_) return;
    sends_.back().stop->request();
    setSending(false);
    log("Log file not sent: the send was aborted");
}

// Closing the dialog mid-send aborts the send: nothing keeps it on screen.
void LogMailDialog::reject() {
    AbortClick();
    QDialog::reject();
}

void LogMailDialog::closeEvent(QCloseEvent* event) {
    AbortClick();
    QDialog::closeEvent(event);
}
