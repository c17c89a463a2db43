#pragma once
#include <QIcon>
#include <QImage>
#include <vector>

namespace lingo {

// Flags of the languages: one 16 x 16 picture or none per list position.
class FlagList {
public:
    void clearFlags();
    // Keeps the first positions only (their images stay).
    void truncate(int positions);
    // The image index of a position; -1 beyond the list or for none.
    int getImageIndex(int position) const;
    // Only a picture of exactly 16 x 16 pixels is taken (white is its
    // transparent colour); anything else gives -1 (no flag) for the position.
    int addFlag(const QImage& picture);
    int rewriteFlag(int position, const QImage& picture);
    int importFlag(const FlagList& other, int index);
    int maxAddress() const { return static_cast<int>(flagPointer_.size()) - 1; }
    const QImage& image(int index) const { return images_.at(index); }
    QIcon icon(int position) const;

    std::vector<int> flagPointer_;

private:
    int addImage(const QImage& picture);
    std::vector<QImage> images_;
};

// The pictures of the choosers' "> Add <" (0) and "> Edit <" (1) entries and
// of a language without a flag (2).
QImage menuIcon(int index);

} // namespace lingo
