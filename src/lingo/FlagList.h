#pragma once
#include <QIcon>
#include <QImage>
#include <vector>

namespace lingo {

// Flags of the languages: one 16 x 16 picture or none per list position.
class FlagList {
public:
    void ClearFlags();
    // Keeps the first positions only (their images stay).
    void Truncate(int positions);
    // The image index of a position; -1 beyond the list or for none.
    int GetImageIndex(int position) const;
    // Only a picture of exactly 16 x 16 pixels is taken (white is its
    // transparent colour); anything else gives -1 (no flag) for the position.
    int AddFlag(const QImage& picture);
    int RewriteFlag(int position, const QImage& picture);
    int ImportFlag(const FlagList& other, int index);
    int MaxAddress() const { return static_cast<int>(flagPointer_.size()) - 1; }
    const QImage& Image(int index) const { return images_.at(index); }
    QIcon Icon(int position) const;

    std::vector<int> flagPointer_;

private:
    int addImage(const QImage& picture);
    std::vector<QImage> images_;
};

// The pictures of the choosers' "> Add <" (0) and "> Edit <" (1) entries and
// of a language without a flag (2).
QImage MenuIcon(int index);

} // namespace lingo
