#include "shell/pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace kivaro {

namespace {

std::filesystem::path native_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A temporary file beside `target`, hidden, that goes away unless it is kept.
std::unique_ptr<QTemporaryFile> temporary_beside(const QString& target) {
    QFileInfo info(target);
    auto file = std::make_unique<QTemporaryFile>(
        info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    file->setAutoRemove(true);
    return file;
}

// Writes one picture whole into `file`: encoded, flushed from the process and then from
// the system's cache to the disk, so that a full disk is found here and not later.
bool write_whole(const shell_picture& picture, QTemporaryFile& file,
                 const shell_picture_encoder& encode) {
    if (!file.open()) {
        return false;
    }
    // A temporary file is made for its owner alone; a picture is as readable as any
    // other new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool whole = ::fchmod(file.handle(), 0666 & ~mask) == 0 && encode(picture.image, file) &&
                 file.flush() && ::fsync(file.handle()) == 0 &&
                 file.error() == QFileDevice::NoError;
    file.close();
    return whole && file.error() == QFileDevice::NoError;
}

} // namespace

bool shell_picture_encode_png(const QImage& image, QIODevice& device) {
    return image.save(&device, "PNG");
}

std::vector<QString> shell_picture_paths(const QString& prefix) {
    return {prefix + QStringLiteral("-map.png"), prefix + QStringLiteral("-terrain.png")};
}

int32_t shell_pictures_check(const QString& prefix, QString& error) {
    // "out/" or "." names a folder, and the pictures would be "out/-map.png": the prefix
    // is the start of the pictures' own names.
    if (prefix.endsWith(QLatin1Char('/')) || QFileInfo(prefix).isDir()) {
        error = QStringLiteral("The picture prefix %1 names a folder; give the start of the "
                               "pictures' names, as %2")
                    .arg(prefix, QDir(prefix).filePath(QStringLiteral("island")));
        return -1;
    }
    std::vector<QString> paths = shell_picture_paths(prefix);
    QFileInfo first(paths[0]);
    QString folder = QDir::toNativeSeparators(first.absolutePath());
    QFileInfo folder_info(first.absolutePath());
    if (!folder_info.exists()) {
        error = QStringLiteral("The folder %1 for the pictures does not exist").arg(folder);
        return -1;
    }
    if (!folder_info.isDir()) {
        error = QStringLiteral("%1 is not a folder, so the pictures cannot go there").arg(folder);
        return -1;
    }
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            error = QStringLiteral("Unable to write %1: a folder has that name").arg(path);
            return -1;
        }
    }
    // The one sure test of whether new files can be made there is to make one.
    std::unique_ptr<QTemporaryFile> probe = temporary_beside(paths[0]);
    if (!probe->open()) {
        error = QStringLiteral("Unable to write in the folder %1: %2")
                    .arg(folder, probe->errorString());
        return -1;
    }
    return 0;
}

int32_t shell_pictures_write(const std::vector<shell_picture>& pictures, QString& error,
                             const shell_picture_encoder& encode) {
    std::vector<std::unique_ptr<QTemporaryFile>> written;
    for (const shell_picture& picture : pictures) {
        written.push_back(temporary_beside(picture.path));
        if (!write_whole(picture, *written.back(), encode)) {
            // The temporary files remove themselves; no target has been touched.
            error = QStringLiteral("Unable to write %1").arg(picture.path);
            return -1;
        }
    }
    for (size_t i = 0; i < pictures.size(); i++) {
        std::error_code failure;
        std::filesystem::rename(native_path(written[i]->fileName()), native_path(pictures[i].path),
                                failure);
        if (failure) {
            // The pictures go as a pair: take back the ones already in place.
            for (size_t j = 0; j < i; j++) {
                QFile::remove(pictures[j].path);
            }
            error = QStringLiteral("Unable to write %1: %2")
                        .arg(pictures[i].path, QString::fromStdString(failure.message()));
            return -1;
        }
        written[i]->setAutoRemove(false);
    }
    return 0;
}

} // namespace kivaro
