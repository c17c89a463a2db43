#pragma once
#include "app/RadioGroup.h"
#include "app/SettingsCheck.h"
#include "app/SettingsStore.h"
#include "common/SharedTypes.h"
#include "lingo/WindowTranslator.h"
#include "lingo/ui/LanguageFlagsCombo.h"

#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class LanguageModule;

// The settings dialog. It edits a copy of the live configuration in its
// controls and commits the copy (to the file first, then to the live store)
// only when Save succeeds in full; Cancel, Escape and the window's close
// control bring back the values shown when the dialog was opened.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(SettingsStore& live, LanguageModule& language, QWidget* parent = nullptr);

    // A control by its name (an edit or a check box of SettingsFields), or nullptr.
    QLineEdit* edit(const std::string& control) const;
    QCheckBox* check(const std::string& control) const;
    RadioGroup* connectionChoice() const { return connection_; }
    lingo::LanguageFlagsCombo* languageChooser() const { return languageChooser_; }
    QPushButton* sendLogButton() const { return sendLogButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    lingo::WindowTranslator* lingoClient() const { return lingoClient_; }

    // The values of the controls when the dialog was last shown.
    const SettingsStore& shownSettings() const { return rsettings_; }

    // Cancel: every control back to the values of the last showing.
    void reject() override;

    // The enabling rules, also run whenever a box or choice changes by code.
    void doorPhoneBoxClick();
    void connectionClick();
    void popUpAlwaysClick();

signals:
    // "Send LOG file": the owner opens the log e-mail dialog; this one stays open.
    void sendLogClicked();
    // Save wrote the file and the live configuration; before is what it held until then.
    void saved(const Settings& before);
    // A failed save, for the log.
    void logLine(const std::string& text);
    // Why Save refused or failed, for the user; without a receiver it comes
    // up in a message box over the dialog.
    void messageRequested(const QString& title, const QString& text);

protected:
    // Loads the live values, takes the snapshot for Cancel and focuses Cancel.
    void showEvent(QShowEvent* event) override;

private:
    void showTitle();
    void sendLogClick();
    void saveClick();
    void cancelClick();
    void buildControls();
    void loadControls(const SettingsStore& s);
    void storeControls(SettingsStore& s) const;
    void refuse(const std::string& control, const std::string& text);
    void log(const std::string& line);
    void showMessage(const QString& title, const QString& text);

    SettingsStore& live_;
    // The language Save stores comes from it: the engine's current one, or
    // the one whose file failed to read while the design texts are shown.
    LanguageModule& language_;
    SettingsStore rsettings_;
    std::map<std::string, QLineEdit*> edits_;
    std::map<std::string, QCheckBox*> checks_;
    RadioGroup* connection_ = nullptr;
    lingo::LanguageFlagsCombo* languageChooser_ = nullptr;
    QPushButton* sendLogButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    lingo::WindowTranslator* lingoClient_ = nullptr;
    bool inCheckBoxClick_ = false;
};
