#pragma once
#include "app/SettingsStore.h"
#include "app/SmtpSend.h"
#include "common/SharedTypes.h"
#include "lingo/WindowTranslator.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

class LanguageModule;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The dialog that e-mails the log file with the user's comment and an address
// for the answer. The send runs on a thread of its own: the desk keeps
// showing its door phones meanwhile, and the dialog only waits for the outcome.
// While it runs, "Abort" (in the send button's place) or closing the dialog
// ends it at once; the window thread never waits for the server.
class LogMailDialog : public QDialog {
    Q_OBJECT
public:
    // The account comes from the settings' [LogMail] section, which the store
    // reads again from the file at each send (a site may change it meanwhile).
    LogMailDialog(LanguageModule& language, SettingsStore& settings, QWidget* parent = nullptr);
    ~LogMailDialog() override;

    // The log file to send (its full path), set before showing.
    void setLogFile(const std::string& path) { logFile_ = path; }
    SmtpTimeouts timeouts;

    QLabel* answerLabel() const { return answerLabel_; }
    QLabel* commentLabel() const { return commentLabel_; }
    QPlainTextEdit* comment() const { return comment_; }
    QLineEdit* answer() const { return answer_; }
    QPushButton* sendButton() const { return sendButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* sendStatus() const { return sendStatus_; }        // "Sending..." while a send runs
    QPushButton* abortButton() const { return abortButton_; } // in the send button's place while a send runs
    lingo::WindowTranslator* lingoClient() const { return lingoClient_; }

    bool isSending() const { return sending_; }

public slots:
    void sendClick();
    void closeClick();
    void abortClick();
    void reject() override;

signals:
    // The dialog's log entries ("EMAIL: ...").
    void logLine(const std::string& text);
    // The outcome for the user; without a receiver an information box (sent)
    // or an error box (not sent) with an OK button comes up.
    void resultReady(bool sent, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Outcome {
        SmtpResult result;
        LogMailAccount account;
        LogAttachment::State logState = LogAttachment::State::NotFound;
        std::string statusLine;
    };
    // One send's thread; a send that was aborted stays here until its thread
    // has reported, which it does within moments.
    struct Send {
        unsigned id = 0;
        std::shared_ptr<SmtpStop> stop = std::make_shared<SmtpStop>();
        std::thread thread;
    };
    void sendDone(unsigned id, const Outcome& outcome);
    void setSending(bool on);
    void log(const std::string& text);
    void showResult(bool sent, const QString& text);

    LanguageModule& language_;
    SettingsStore& settings_;
    std::string logFile_;
    QLabel* answerLabel_ = nullptr;
    QLabel* commentLabel_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QLineEdit* answer_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* sendStatus_ = nullptr;
    QPushButton* abortButton_ = nullptr;
    lingo::WindowTranslator* lingoClient_ = nullptr;

    bool sending_ = false;
    unsigned nextId_ = 0;
    std::list<Send> sends_; // the running one last
};

// Prefix of the dialog's log entries.
inline constexpr const char* EmailLogPrefix = "EMAIL: ";
