/*
 * Shows missed rings in a list, newest at the top, each with its door phone's name, local time
 * and, when the picture loads, its snapshot as an icon. The clear button only emits
 * clearRequested, and the close button accepts the dialog. The object names set after the widgets
 * are the language files' keys for the WindowTranslator, which is created last. changeEvent keeps
 * the list's accessible name equal to the window title whenever the title changes.
 */
#include "app/MissedRingsDialog.h"

#include "app/LanguageModule.h"
#include "lingo/WindowTranslator.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

MissedRingsDialog::MissedRingsDialog(LanguageModule& language, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Missed rings"));
    resize(420, 360);
    list_ = new QListWidget(this);
    list_->setIconSize(QSize(96, 72));
    list_->setAccessibleName(QStringLiteral("Missed rings"));
    clearButton_ = new QPushButton(QStringLiteral("Clear the list"), this);
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    connect(clearButton_, &QPushButton::clicked, this, &MissedRingsDialog::clearRequested);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);

    // Keys of the language files.
    setObjectName(QStringLiteral("MissedRingsForm"));
    list_->setObjectName(QStringLiteral("MissedRingsList"));
    lingo::keepUserText(list_); // the rings themselves are data
    clearButton_->setObjectName(QStringLiteral("MissedRingsClear"));
    closeButton_->setObjectName(QStringLiteral("MissedRingsClose"));
    // The translator is made only once every widget and object name it keys on exists, and
    // ownerCreated follows at once.
    lingoClient_ = new lingo::WindowTranslator(this, language.engine());
    lingoClient_->ownerCreated();
}

void MissedRingsDialog::changeEvent(QEvent* event) {
    // The list is the window's one content: a screen reader names it as the
    // window is named, in the console's language.
    if (event->type() == QEvent::WindowTitleChange && list_) list_->setAccessibleName(windowTitle());
    QDialog::changeEvent(event);
}

void MissedRingsDialog::setRings(const std::vector<MissedRing>& rings) {
    list_->clear();
    // The rings arrive oldest first, and walking them from rbegin puts the newest first: rings at
    // 09:00 and 10:00 list as 10:00, then 09:00.
    for (auto it = rings.rbegin(); it != rings.rend(); ++it) {
        const QString when = it->time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        auto* item = new QListWidgetItem(it->panelName + QStringLiteral("  ") + when, list_);
        // The icon is set only when the path is non-empty, the file exists and the pixmap loads.
        // Otherwise the item keeps just its text, and the tooltip still shows the path.
        if (!it->snapshotPath.isEmpty() && QFileInfo::exists(it->snapshotPath)) {
            const QPixmap picture(it->snapshotPath);
            if (!picture.isNull()) item->setIcon(QIcon(picture));
        }
        item->setToolTip(it->snapshotPath);
    }
}
