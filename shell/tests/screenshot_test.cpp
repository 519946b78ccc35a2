// The picture-taking run's rules, below the windows: the command line refuses what it
// cannot read unambiguously, the folder is checked before anything runs, and the two
// pictures go in as a pair or not at all.
#include "shell/options.h"
#include "shell/pictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <thread>

#include <unistd.h>

using namespace kivaro;

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file. The tests
// compare the result with text that is not empty, so a missing file fails them too.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper alone: a failed write marks the running test as
// failed, but the test itself goes on to its next line.
void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Two small pictures of the prefix, different so that a swap would show.
std::vector<shell_picture> pictures_of(const QString& prefix) {
    // The map's path comes first and the terrain's second. The failure tests rely on this order
    // when they speak of the first and the second picture.
    std::vector<QString> paths = shell_picture_paths(prefix);
    std::vector<shell_picture> pictures;
    for (size_t i = 0; i < paths.size(); i++) {
        QImage image(16, 8, QImage::Format_Indexed8);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // The map is filled with index 0, black, and the terrain with index 1, white. The colour
        // table has just these two entries, so the pair must stay a pair.
        image.fill(uint(i));
        pictures.push_back({image, paths[i]});
    }
    return pictures;
}

} // namespace

// The tests share no members: those that touch the disk make a temporary folder of their own, so
// they can run alone or in any order.
class screenshot_test : public QObject {
    Q_OBJECT

  private slots:
    // Both spellings of a flag, "--seed=5" and "--seed 5", count towards the same flag, and so do
    // "-h" and "--help", which is reported under its long name. Repeating the same value is
    // refused as well.
    void command_line_refuses_a_flag_given_twice() {
        struct {
            QStringList arguments;
            const char* error; // empty when the line is accepted
        } const lines[] = {
            {{"--seed", "5"}, ""},
            {{"--seed", "5", "--seed", "5"}, "--seed was given more than once"},
            {{"--seed=5", "--seed", "6"}, "--seed was given more than once"},
            {{"--cycles", "3", "--screenshot", "a", "--cycles", "4"},
             "--cycles was given more than once"},
            {{"--cycles", "3", "--screenshot", "a", "--screenshot", "b"},
             "--screenshot was given more than once"},
            {{"--help", "-h"}, "--help was given more than once"},
            {{"--cycles", "3", "--screenshot", "a", "--seed", "9"}, ""},
            {{"--record", ""}, "--record needs a file name"},
            {{"--record", "a.db", "--record", "b.db"}, "--record was given more than once"},
            {{"--record", "a.db", "--seed", "9"}, ""},
            // The seed is read as the console reads it (sim/kivaro/options.h).
            {{"--seed", " 9 "}, ""},
            {{"--seed", "+9"}, "--seed needs a whole number from 0 to 4294967295"},
        };
        for (const auto& line : lines) {
            shell_options options;
            options.seed = 77;
            QString error;
            // The parser takes the whole argument list with the program's name in front, as main()
            // receives it.
            QStringList arguments = QStringList{"kivaro"} + line.arguments;
            int32_t result = shell_options_parse(arguments, options, error);
            QByteArray what = arguments.join(' ').toUtf8();
            if (*line.error == '\0') {
                QVERIFY2(result == 0, what.constData());
            } else {
                QVERIFY2(result == -1, what.constData());
                // The whole text is compared, so a change of wording in the parser has to be made
                // in this table too.
                QCOMPARE(error, QString::fromUtf8(line.error));
            }
        }
        // The seed with blanks around it is the number itself, as the console reads it.
        shell_options options;
        QString error;
        // The tab before the number and the space after it are dropped. The result goes into
        // has_seed as well as seed, because a number alone would not tell a given seed from a
        // default one.
        QCOMPARE(shell_options_parse({"kivaro", "--seed", "\t9 "}, options, error), 0);
        QVERIFY(options.has_seed);
        QCOMPARE(options.seed, 9u);
    }

    void command_line_takes_one_to_as_many_workers_as_cores() {
        // The limit depends on the machine, so it is worked out here again instead of written as a
        // number. With 2 cores the clamp gives 4, and a core count of 0, which the standard
        // library returns when it cannot tell, also gives 4.
        int most = shell_options_workers_most();
        // One per core, but the default four is always allowed, even on a smaller machine.
        QCOMPARE(most, std::clamp(static_cast<int>(std::thread::hardware_concurrency()),
                                  execute_workers, execute_workers_most));
        // One refusal serves all the bad values below, and it names this machine's own limit.
        QString refusal = QStringLiteral("--workers needs auto or a whole number from 1 to %1").arg(most);
        // The word auto is taken in lower case only, and a sign is refused even where the number
        // would fit. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a valid count, so
        // the parser has to notice the overflow.
        struct {
            QStringList arguments;
            int workers; // 0 when the line is refused
        } const lines[] = {
            {{}, execute_workers_auto()},
            {{"--workers", "auto"}, execute_workers_auto()},
            {{"--workers", "1"}, 1},
            {{"--workers", QString::number(most)}, most},
            {{"--workers=2", "--seed", "3"}, 2},
            {{"--workers", "0"}, 0},
            {{"--workers", QString::number(most + 1)}, 0},
            {{"--workers", "-1"}, 0},
            {{"--workers", "+2"}, 0},
            {{"--workers", "two"}, 0},
            {{"--workers", "Auto"}, 0},
            {{"--workers", ""}, 0},
            {{"--workers", "4294967297"}, 0},
        };
        for (const auto& line : lines) {
            shell_options options;
            QString error;
            QStringList arguments = QStringList{"kivaro"} + line.arguments;
            int32_t result = shell_options_parse(arguments, options, error);
            QByteArray what = arguments.join(' ').toUtf8();
            if (line.workers != 0) {
                QVERIFY2(result == 0, what.constData());
                QCOMPARE(options.workers, line.workers);
            } else {
                QVERIFY2(result == -1, what.constData());
                QCOMPARE(error, refusal);
            }
        }
        QVERIFY(shell_options_help().contains(QLatin1String("--workers N")));
    }

    void folder_is_checked_before_the_run() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QDir folder(root.path());
        // A plain file used as a folder must be told apart from a missing folder, since the two
        // get different messages.
        put(folder.filePath("plain-file"), "not a folder");
        // The prefix "taken" leads to taken-map.png, which is free, and taken-terrain.png, which
        // is this folder. One blocked name out of two is enough for a refusal.
        QVERIFY(folder.mkdir("taken-terrain.png"));

        struct {
            QString prefix;
            const char* error_part; // empty when the folder can take the pictures
        } const cases[] = {
            {folder.filePath("shot"), ""},
            {folder.filePath("missing/shot"), "does not exist"},
            {folder.filePath("plain-file/shot"), "is not a folder"},
            {folder.filePath("taken"), "a folder has that name"},
        };
        for (const auto& entry : cases) {
            QString error;
            int32_t result = shell_pictures_check(entry.prefix, error);
            QByteArray what = entry.prefix.toUtf8();
            if (*entry.error_part == '\0') {
                QVERIFY2(result == 0, qPrintable(error));
            } else {
                QVERIFY2(result == -1, what.constData());
                QVERIFY2(error.contains(QLatin1String(entry.error_part)), qPrintable(error));
            }
        }
        // The check leaves nothing behind.
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"plain-file", "taken-terrain.png"}));

        // The superuser may write whatever the permission bits say, so the check would succeed and
        // this part would fail for no reason. It is left out for that user.
        if (::geteuid() != 0) {
            QVERIFY(folder.mkdir("locked"));
            // The folder can be listed and entered but not written in, so it passes as an existing
            // folder and fails on the write alone.
            QVERIFY(QFile::setPermissions(folder.filePath("locked"),
                                          QFile::ReadOwner | QFile::ExeOwner));
            QString error;
            QCOMPARE(shell_pictures_check(folder.filePath("locked/shot"), error), -1);
            QVERIFY2(error.contains(QLatin1String("Unable to write in the folder")),
                     qPrintable(error));
            // Write permission is given back before the temporary folder around it is removed at
            // the end of the test.
            QFile::setPermissions(folder.filePath("locked"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    void both_pictures_are_written_whole() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString prefix = QDir(root.path()).filePath("out");
        // One of the two names is already in use and the other is free, so a single run covers
        // both replacing a picture and creating one.
        put(prefix + "-map.png", "an earlier map");
        std::vector<shell_picture> pictures = pictures_of(prefix);
        QString error;
        QCOMPARE(shell_pictures_write(pictures, error), 0);
        for (const shell_picture& picture : pictures) {
            QImage read(picture.path, "PNG");
            QCOMPARE(read.size(), picture.image.size());
            // The index at one inner pixel is 0 in the map and 1 in the terrain, so this is the
            // line that fails if the two pictures are swapped.
            QCOMPARE(read.pixelIndex(3, 3), picture.image.pixelIndex(3, 3));
            // A picture must be readable by other users. One that kept the owner-only permissions
            // usual for temporary files would fail here.
            QVERIFY(QFileInfo(picture.path).permissions() & QFile::ReadOther);
        }
        // Hidden files are listed too, so a working file left under a dotted name would show.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"out-map.png", "out-terrain.png"}));
    }

    void a_failed_second_picture_leaves_neither() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QDir folder(root.path());
        QString prefix = folder.filePath("out");
        std::vector<shell_picture> pictures = pictures_of(prefix);

        // The second encoding stops halfway, as on a full disk: the first picture was
        // complete, yet neither goes in and an earlier pair stays as it was.
        put(prefix + "-map.png", "an earlier map");
        put(prefix + "-terrain.png", "an earlier terrain");
        int encoded = 0;
        // This stands in for the PNG encoder and counts its calls. The first call goes through to
        // the real encoder, and the second reports failure by returning false.
        auto full_on_second = [&encoded](const QImage& image, QIODevice& device) {
            if (++encoded == 2) {
                // Six bytes go out before the failure, so there is a started, incomplete output to
                // get rid of and not just an empty one.
                device.write("\x89PNG\r\n", 6);
                return false;
            }
            return shell_picture_encode_png(image, device);
        };
        QString error;
        QCOMPARE(shell_pictures_write(pictures, error, full_on_second), -1);
        // Both pictures were encoded, and the failed one was not tried again.
        QCOMPARE(encoded, 2);
        QVERIFY2(error.contains(QLatin1String("out-terrain.png")), qPrintable(error));
        QCOMPARE(contents(prefix + "-map.png"), QByteArray("an earlier map"));
        QCOMPARE(contents(prefix + "-terrain.png"), QByteArray("an earlier terrain"));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"out-map.png", "out-terrain.png"}));

        // The second cannot be put in place (its name was taken by a folder after the
        // check): the first is whole and new, and nothing else is left behind.
        QFile::remove(prefix + "-terrain.png");
        // The earlier terrain file had to be removed first, because a folder cannot take a name
        // that is in use.
        QVERIFY(folder.mkdir("out-terrain.png"));
        // Here -1 does not mean that the folder is unchanged: the map has already been replaced
        // when the terrain is refused.
        QCOMPARE(shell_pictures_write(pictures, error), -1);
        QVERIFY2(error.contains(QLatin1String("out-terrain.png: a folder")), qPrintable(error));
        // The earlier map was plain text and would not decode, so a size of 16 × 8 shows that the
        // new picture is in its place.
        QCOMPARE(QImage(prefix + "-map.png", "PNG").size(), pictures[0].image.size());
        // The folder out-terrain.png is not in this list, since QDir::Files leaves folders out.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"out-map.png"});
    }

    void a_link_to_a_picture_is_kept_and_the_picture_it_names_replaced() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QDir folder(root.path());
        QVERIFY(folder.mkdir("real"));
        put(folder.filePath("real/map.png"), "an earlier map");
        QVERIFY(QFile::link(folder.filePath("real/map.png"), folder.filePath("out-map.png")));
        std::vector<shell_picture> pictures = pictures_of(folder.filePath("out"));
        QString error;
        QCOMPARE(shell_pictures_write(pictures, error), 0);
        // Putting a finished file over the link's own name would turn the link into a plain file.
        // The writer has to follow the link and replace its target.
        QVERIFY(QFileInfo(folder.filePath("out-map.png")).isSymLink());
        QCOMPARE(QImage(folder.filePath("real/map.png"), "PNG").size(), pictures[0].image.size());
    }
};

// Supplies main(), which runs the private slots as tests. The .moc file is included below it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(screenshot_test)
#include "screenshot_test.moc"
