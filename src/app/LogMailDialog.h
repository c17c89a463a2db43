#pragma once
#include "app/SmtpSend.h"
#include "common/SharedTypes.h"
#include "lingo/LingoComp.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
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
    explicit LogMailDialog(LanguageModule& language, QWidget* parent = nullptr);
    ~LogMailDialog() override;

    std::string LogFileToSend; // full path of the log file, set before showing
    std::string IniFileName;   // its [LogMail] section, read at each send, may override the account
    // Tells the user the outcome; by default an information box (sent) or an
    // error box (not sent) with an OK button.
    std::function<void(bool ok, const QString& text)> ShowResult;
    SmtpTimeouts Timeouts;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Comment = nullptr;
    QLineEdit* Answer = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* SendStatus = nullptr;       // "Sending..." while a send runs
    QPushButton* AbortButton = nullptr; // in Button1's place while a send runs
    TLingoClient* LingoClient1 = nullptr;

    bool Sending() const { return sending_; }

public slots:
    void Button1Click();
    void Button2Click();
    void AbortClick();
    void reject() override;

signals:
    // The dialog's log entries ("EMAIL: ...").
    void logLine(const std::string& text);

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
    void SendDone(unsigned id, const Outcome& outcome);
    void setSending(bool on);
    void log(const std::string& text);

    LanguageModule& language_;

    bool sending_ = false;
    unsigned nextId_ = 0;
    std::list<Send> sends_; // the running one last
};

// Prefix of the dialog's log entries.
inline constexpr const char* EmailLogPrefix = "EMAIL: ";
