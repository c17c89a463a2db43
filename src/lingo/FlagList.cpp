/*
 * Maps language list positions to 16 x 16 flag images. For each position, flagPointer_ holds an
 * index into images_, or -1 for no flag, so truncating positions keeps the images. A bitmap
 * without alpha has its white made transparent as it is added. menuIcon() paints the pictures of
 * the add and edit entries and of a missing flag.
 */
#include "lingo/FlagList.h"

#include <QPainter>
#include <QPen>

namespace lingo {

void FlagList::clearFlags() {
    flagPointer_.clear();
    images_.clear();
}

void FlagList::truncate(int positions) {
    if (positions >= 0 && static_cast<size_t>(positions) < flagPointer_.size())
        flagPointer_.resize(static_cast<size_t>(positions));
}

int FlagList::getImageIndex(int position) const {
    if (position < 0 || position > maxAddress()) return -1;
    return flagPointer_[static_cast<size_t>(position)];
}

int FlagList::addImage(const QImage& picture) {
    // A rejected picture still takes a position through addFlag(), with -1, so that positions stay
    // in step with the languages.
    if (picture.isNull() || picture.size() != QSize(16, 16)) return -1;
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    if (!picture.hasAlphaChannel()) {
        // A bitmap: white is its transparent colour.
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            // Any pixel whose red, green and blue are all 255 becomes fully transparent.
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = 0;
        }
    }
    images_.push_back(img);
    return static_cast<int>(images_.size()) - 1;
}

int FlagList::addFlag(const QImage& picture) {
    const int index = addImage(picture);
    flagPointer_.push_back(index);
    return index;
}

int FlagList::rewriteFlag(int position, const QImage& picture) {
    // A position past the end is appended rather than padded: rewriting position 5 of a
    // three-position list adds position 3.
    if (position < 0 || position > maxAddress()) return addFlag(picture);
    const int index = addImage(picture);
    flagPointer_[static_cast<size_t>(position)] = index;
    return index;
}

int FlagList::importFlag(const FlagList& other, int index) {
    // A bad index still adds a position, with -1, so that positions stay in step with the
    // languages imported.
    if (index < 0 || static_cast<size_t>(index) >= other.images_.size()) {
        flagPointer_.push_back(-1);
        return -1;
    }
    images_.push_back(other.images_[static_cast<size_t>(index)]);
    const int mine = static_cast<int>(images_.size()) - 1;
    flagPointer_.push_back(mine);
    return mine;
}

QIcon FlagList::icon(int position) const {
    const int index = getImageIndex(position);
    // -1, or an index past the images, gives an empty icon.
    if (index < 0 || static_cast<size_t>(index) >= images_.size()) return {};
    return QIcon(QPixmap::fromImage(images_[static_cast<size_t>(index)]));
}

QImage menuIcon(int index) {
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    if (index == 0) { // "> Add <": a green plus
        p.fillRect(QRect(7, 2, 3, 12), QColor(0x20, 0x90, 0x20));
        p.fillRect(QRect(2, 7, 12, 3), QColor(0x20, 0x90, 0x20));
    } else if (index == 1) { // "> Edit <": a pencil
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xC0, 0x80, 0x10), 3));
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        p.drawLine(QPointF(2, 14), QPointF(4, 12));
    } else { // no flag: an empty white flag on a pole
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawLine(2, 1, 2, 15);
        p.fillRect(QRect(3, 2, 11, 8), Qt::white);
        p.drawRect(QRect(3, 2, 10, 7));
    }
    return icon;
}

} // namespace lingo
