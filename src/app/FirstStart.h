#pragma once
#include <QString>
#include <QStringList>

// The console's language on a desk that has no settings file yet: the first
// of the desktop's languages (in its order of preference, as
// QLocale::uiLanguages() gives them) that the console has built in, by the
// name its language file gives; else the design language EN.
QString languageForUiLanguages(const QStringList& uiLanguages);
