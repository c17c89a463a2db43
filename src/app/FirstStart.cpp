/*
 * Picks the console's first language by walking the desktop's languages in order and taking the
 * first Czech, Slovak or English one; with none, or an empty list, EN.
 */
#include "app/FirstStart.h"

#include <QLocale>

QString languageForUiLanguages(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        switch (QLocale(name).language()) {
        case QLocale::Czech:
            return QString::fromUtf8("Čeština");
        case QLocale::Slovak:
            return QString::fromUtf8("Slovenčina");
        case QLocale::English:
            return QStringLiteral("EN");
        default:
            break; // not one of the console's: the next preference
        }
    }
    return QStringLiteral("EN");
}
