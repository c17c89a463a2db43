#pragma once
#include "app/Settings.h"
#include "common/ImageButton.h"
#include "lingo/LingoComp.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <string>

class TGuardPanel;
class LanguageModule;

// The desk's only long-lived window: a drawn title bar, four door-phone
// panels and the on-screen log that lies under panel 4. It shows and is
// clicked; what follows from a click is the console's (see Console).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(LanguageModule& language, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The panel arrangement: 1, 2 or 3 (four panels), with its log line.
    void SetDesign(int n);
    // The window for the door phones in use.
    void SetLayout(Layout layout);
    void MinimizeImageClick();
    void CloseImageClick();
    void LogImageSecretButtonClick();
    void OnMinimizeApplication();
    void OnRestoreApplication();
    // The tray callback: 513 (left button down) restores, everything else is ignored.
    void OnIconMessage(int mouseMessage);
    // Another start of the console asked this one to come to the front (from
    // the tray or the task bar too) instead of running a second console.
    void ShowOnRequest();
    // Restored when minimised, raised and activated (a call, a pop-up).
    void BringToFront();
    bool IsMinimised() const { return minimised_; }
    bool IsClosing() const { return closing_; }
    // The mode label in the current language.
    void ShowSIPMode(bool sipServer);
    // A line of the on-screen log; the list holds at most 4000 lines.
    void appendLogLine(const QString& line);
    // Says once that the log file cannot be written (a message beside the window).
    void ShowLogFileFailure(const QString& reason);

    QPlainTextEdit* LogMemo = nullptr;
    std::array<TGuardPanel*, 4> GuardPanels{};
    TGuardPanel* GuardPanel1 = nullptr;
    TGuardPanel* GuardPanel2 = nullptr;
    TGuardPanel* GuardPanel3 = nullptr;
    TGuardPanel* GuardPanel4 = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* TitleButtons = nullptr;
    ImageButton* SettingsImage = nullptr;
    ImageButton* MinimizeImage = nullptr;
    ImageButton* CloseImage = nullptr;
    ImageButton* LogImageSecretButton = nullptr;
    QLabel* SIPModeLabel = nullptr;
    TLingoClient* LingoClient1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;

    // Window moves asked of the window manager so far (tests read it).
    int SystemMovesStarted = 0;

signals:
    // The title bar's settings button.
    void settingsClicked();
    // The window is closing: the last moment to finish what runs and log the stop.
    void closing();
    // A line for the log (layout, minimise, restore).
    void logLine(const std::string& text);
    // The language on screen changed: texts that code shows are due again.
    void languageChanged();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void nameComponents();
    void startMove();
    void log(const std::string& text);
    void ShowSIPMode();

    LanguageModule& language_;
    std::array<bool, 4> videoShownBeforeMinimise_{true, true, true, true};
    bool sipServer_ = false;
    bool minimised_ = false;
    bool closing_ = false;
};
