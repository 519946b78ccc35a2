// The pictures the program takes of its two views: PREFIX-map.png and PREFIX-terrain.png.
//
// A picture run shows nothing and can run for a long time, so everything that can be
// known about its files is checked before the first cycle: the folder the prefix names
// must exist and take new files, and neither file name may be taken by a folder.  Both
// pictures are encoded before either file is touched, so that one that cannot be made
// leaves an earlier pair as it was; each is then written whole, the way every file of the
// program is (sim/kivaro/file_access.h), so that a failure leaves that file as it was.
// Only a failure of the second write, after the first went in, splits a pair: the first
// is then a whole new picture and the second the earlier one.
#pragma once

#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kivaro {

// One picture and the file it goes to.
struct shell_picture {
    QImage image;
    QString path;
};

// Writes `image` into `device` as a PNG file; false when any write failed.
using shell_picture_encoder = std::function<bool(const QImage& image, QIODevice& device)>;
bool shell_picture_encode_png(const QImage& image, QIODevice& device);

// The two file names of a prefix, the map's first.
std::vector<QString> shell_picture_paths(const QString& prefix);

// Checks that the pictures of `prefix` can be written: 0, or -1 with the reason in
// `error`.  Creates nothing that stays.
int32_t shell_pictures_check(const QString& prefix, QString& error);

// Writes every picture to its path, all or none: 0, or -1 with the reason in `error`.
int32_t shell_pictures_write(const std::vector<shell_picture>& pictures, QString& error,
                             const shell_picture_encoder& encode = shell_picture_encode_png);

} // namespace kivaro
