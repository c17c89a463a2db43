#pragma once
#include "app/Settings.h"
#include "common/ImageButton.h"
#include "lingo/WindowTranslator.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <string>

class GuardPanel;
class HealthSign;
class QAction;
class QMenu;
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
    void setDesign(int n);
    // The window for the door phones in use.
    void arrangePanels(Layout layout);
    // The title bar's buttons.
    void minimizeClick();
    void closeClick();
    void logToggleClick();
    // To the tray (or the task bar without one), the panels' video paused; and back.
    void minimizeApplication();
    void restoreApplication();
    // The tray callback: 513 (left button down) restores, everything else is ignored.
    void trayMessage(int mouseMessage);
    // Another start of the console asked this one to come to the front (from
    // the tray or the task bar too) instead of running a second console.
    void showOnRequest();
    // Restored when minimised, raised and activated (a call, a pop-up).
    void bringToFront();
    // Closes the window as its close button does and ends the loop: a window
    // hidden in the tray is no "last window" whose closing ends it.
    void quitApplication();
    bool isMinimised() const { return minimised_; }
    bool isClosing() const { return closing_; }
    // The mode label in the current language.
    void showSipMode(bool sipServer);
    // A line of the on-screen log; the list holds at most 4000 lines.
    void appendLogLine(const QString& line);
    // Says once that the log file cannot be written (a message beside the window).
    void showLogFileFailure(const QString& reason);
    // The first start's hint over panel 1 (no settings file yet): a click on it
    // opens the settings dialog.
    void showFirstStartHint(bool shown);
    // What costs the desk rings, calls or recordings now, most important
    // first (empty when all is well): the title bar's sign, the tray icon's
    // badge and tooltip.
    void showHealth(const QStringList& problems);
    // Missed rings the desk has not looked at: the title bar's counter (a
    // click opens the list) and the tray icon's count; nothing when 0.
    void showMissedRings(int unseen);

    const std::array<GuardPanel*, 4>& panels() const { return panels_; }
    GuardPanel* panel(int index) const { return panels_[static_cast<size_t>(index)]; }
    QPlainTextEdit* logView() const { return logView_; }
    QWidget* titleBar() const { return titleBar_; }
    QLabel* titlePicture() const { return titlePicture_; }
    QLabel* titleButtons() const { return titleButtons_; }
    ImageButton* settingsButton() const { return settingsButton_; }
    ImageButton* minimizeButton() const { return minimizeButton_; }
    ImageButton* closeButton() const { return closeButton_; }
    ImageButton* logToggleButton() const { return logToggleButton_; }
    QLabel* modeLabel() const { return modeLabel_; }
    QPushButton* firstStartHint() const { return firstStartHint_; }
    HealthSign* healthSign() const { return healthSign_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QPushButton* missedRingsCounter() const { return missedCounter_; }
    lingo::WindowTranslator* lingoClient() const { return lingoClient_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    // Window moves asked of the window manager so far (tests read it).
    int systemMovesStarted() const { return systemMovesStarted_; }

signals:
    // The title bar's settings button.
    void settingsClicked();
    // The first start's hint was clicked.
    void firstStartHintClicked();
    // The health sign was clicked.
    void healthSignClicked();
    // The tray menu's entries (Show and Quit the window handles itself).
    void missedRingsClicked();
    void openRecordingsClicked();
    void openSnapshotsClicked();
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
    void showSipMode();
    // The tray icon and tooltip from the health and the missed rings shown.
    void updateTray();

    LanguageModule& language_;
    QPlainTextEdit* logView_ = nullptr;
    std::array<GuardPanel*, 4> panels_{};
    QWidget* titleBar_ = nullptr;
    QLabel* titlePicture_ = nullptr;
    QLabel* titleButtons_ = nullptr;
    ImageButton* settingsButton_ = nullptr;
    ImageButton* minimizeButton_ = nullptr;
    ImageButton* closeButton_ = nullptr;
    ImageButton* logToggleButton_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QPushButton* firstStartHint_ = nullptr;
    HealthSign* healthSign_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QAction* missedRingsAction_ = nullptr;
    QPushButton* missedCounter_ = nullptr;
    int missedShown_ = 0;
    QStringList healthShown_;
    lingo::WindowTranslator* lingoClient_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    int systemMovesStarted_ = 0;
    std::array<bool, 4> videoShownBeforeMinimise_{true, true, true, true};
    bool sipServer_ = false;
    bool minimised_ = false;
    bool closing_ = false;
};
