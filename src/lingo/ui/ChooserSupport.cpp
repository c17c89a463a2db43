/*
 * Holds the code the language choosers share: finding a language's row, refilling rows from the
 * engine's list, and making a closed box's stepping keys open its list. The header's templates use
 * positionOf and refill to keep a chooser's rows and current row in step with the engine.
 */
#include "lingo/ui/ChooserSupport.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace lingo::choosers {

int positionOf(const QComboBox* box, const QString& language) {
    // Case is ignored, so "czech" finds "Czech"; the result is -1 when no row matches.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).compare(language, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Rows are updated in place rather than cleared, so an open popup does not
// collapse under the user. Signals stay blocked: a refill is never a pick.
void refill(QComboBox* box, const QStringList& languages, const QString& current, const FlagList* flags) {
    const QSignalBlocker block(box);
    const int count = static_cast<int>(languages.size());
    for (int i = 0; i < count; ++i) {
        // Icons are taken by position in the language list; without flags, every row gets an empty
        // icon.
        const QIcon icon = flags ? flags->icon(i) : QIcon();
        if (i < box->count()) {
            box->setItemText(i, languages.at(i));
            box->setItemIcon(i, icon);
            box->setItemData(i, QVariant());
        } else {
            box->addItem(icon, languages.at(i));
        }
    }
    // Rows beyond the new list are removed from the end, so three rows refilled with two languages
    // lose only the third.
    while (box->count() > count)
        box->removeItem(box->count() - 1);
    // A current language that is not in the list leaves no row selected.
    box->setCurrentIndex(positionOf(box, current));
    box->update();
}

bool openInsteadOfStepping(QComboBox* box, QKeyEvent* event) {
    // While the list is open, every key keeps its usual meaning.
    if (box->view()->isVisible()) return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    default: {
        const QString typed = event->text();
        // Keys without printable text, a space, and any chord with Ctrl, Alt or Meta are left to
        // the box.
        if (typed.isEmpty() || !typed.at(0).isPrint() || typed.at(0).isSpace() ||
            (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        box->showPopup();
        box->view()->keyboardSearch(typed);
        event->accept();
        return true;
    }
    }
    box->showPopup();
    event->accept();
    return true;
}

} // namespace lingo::choosers
