// Writing a file whole and reading it with a bound: a failure at any step leaves the
// earlier file as it was and nothing beside it, special files are written in place and
// never replaced, and every failure names the path and the reason.
#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"
#include "sim/kivaro/text_buffer.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace kivaro {
namespace {

namespace fs = std::filesystem;


std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int32_t write_text(const fs::path& path, const std::string& text, const file_calls* calls) {
    return file_write_whole(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()),
                            text.size(), {}, calls);
}

class FileAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("kivaro_file_access_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        error_clear();
    }
    void TearDown() override {
        fs::remove_all(folder);
        error_clear();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<std::string> error_lines() { return error_list_lines(&context.errors); }
    test_context context;
    fs::path folder;
};

// --- the stand-ins that fail one step ---

enum step : int { step_open, step_first_write, step_middle_write, step_fsync, step_close,
                  step_link, step_rename };

// What the stand-ins are told and what they saw: their context.
struct failing_calls {
    int failing_step = -1; // which step fails, and how; -1 for none
    int failing_code = 0;
    int writes_seen = 0;
    bool no_unnamed_files = false;
};

failing_calls& told(void* context) {
    return *static_cast<failing_calls*>(context);
}

// Whether `step` is the one to fail; then errno is its code.
bool fails(void* context, int step) {
    if (told(context).failing_step != step) {
        return false;
    }
    errno = told(context).failing_code;
    return true;
}

int stand_in_open(void* context, const char* path, int flags, unsigned mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && told(context).no_unnamed_files) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (fails(context, step_open)) {
        return -1;
    }
    return file_system_calls.open(nullptr, path, flags, mode);
}

int64_t stand_in_write(void* context, int descriptor, const uint8_t* data, uint64_t length) {
    const int seen = told(context).writes_seen++;
    if ((seen == 0 && fails(context, step_first_write)) ||
        (seen == 1 && fails(context, step_middle_write))) {
        return -1;
    }
    // A few bytes at a time, so that there is a middle.
    return file_system_calls.write(nullptr, descriptor, data, length < 4 ? length : 4);
}

int stand_in_fsync(void* context, int descriptor) {
    if (fails(context, step_fsync)) {
        return -1;
    }
    return file_system_calls.fsync(nullptr, descriptor);
}

int stand_in_close(void* context, int descriptor) {
    const int closed = file_system_calls.close(nullptr, descriptor);
    if (fails(context, step_close)) {
        return -1;
    }
    return closed;
}

int stand_in_link(void* context, int descriptor, const char* path) {
    if (fails(context, step_link)) {
        return -1;
    }
    return file_system_calls.link(nullptr, descriptor, path);
}

int stand_in_rename(void* context, const char* from, const char* to) {
    if (fails(context, step_rename)) {
        return -1;
    }
    return file_system_calls.rename(nullptr, from, to);
}

// The stand-ins, told and watched through `failing`.
file_calls stand_ins(failing_calls* failing) {
    return {stand_in_open, stand_in_write,  stand_in_fsync, stand_in_close,
            stand_in_link, stand_in_rename, failing};
}

// Every step that fails leaves the earlier file byte for byte and nothing beside it, says
// what failed with the path and the reason, and the next write goes through; with unnamed
// files and with the one temporary name of a file system without them.
TEST_F(FileAccess, AFailureAtAnyStepLeavesTheEarlierFileAndNothingBehind) {
    const fs::path target = folder / "world.txt";
    const std::string earlier = "an earlier save\r\n";
    const std::string later = "a later save, longer than the earlier one\r\n";
    const struct {
        const char* what;
        int step;
        int code;
        const char* message;
        const char* reason;
    } faults[] = {
        {"the open", step_open, EACCES, "Error opening file to write", "Permission denied"},
        {"the first write", step_first_write, ENOSPC, "File did not complete write",
         "No space left on device"},
        {"a write in the middle", step_middle_write, EFBIG, "File did not complete write",
         "File too large"},
        {"the flush", step_fsync, EIO, "File did not complete write", "Input/output error"},
        {"the close", step_close, EIO, "File could not be closed", "Input/output error"},
        {"the link", step_link, EPERM, "File did not complete write", "Operation not permitted"},
        {"the rename", step_rename, EXDEV, "File did not complete write",
         "Invalid cross-device link"},
    };
    failing_calls failing;
    const file_calls calls = stand_ins(&failing);
    for (bool unnamed : {true, false}) {
        for (const auto& f : faults) {
            if (!unnamed && f.step == step_link) {
                continue; // a named temporary file is never linked
            }
            SCOPED_TRACE(std::string(f.what) + (unnamed ? ", unnamed" : ", named"));
            std::ofstream(target, std::ios::binary) << earlier;
            failing = {f.step, f.code, 0, !unnamed};
            error_clear();
            EXPECT_EQ(write_text(target, later, &calls), -1);
            EXPECT_EQ(read_all(target), earlier);
            EXPECT_EQ(names(), std::vector<std::string>{"world.txt"});
            EXPECT_EQ(error_lines(), (std::vector<std::string>{f.message, target.string() + ": " +
                                                                              f.reason}));
            failing.failing_step = -1;
            error_clear();
            EXPECT_EQ(write_text(target, later, &calls), 0);
            EXPECT_EQ(read_all(target), later);
            EXPECT_EQ(names(), std::vector<std::string>{"world.txt"});
            EXPECT_EQ(error_count(), 0);
        }
    }
}

// What a killed write left under the one temporary name is taken up by the next write,
// never piled up, and never seen under the target's own name.
TEST_F(FileAccess, ALeftoverTemporaryFileIsTakenUpNotPiledUp) {
    const fs::path target = folder / "world.txt";
    std::ofstream(folder / ".world.txt.kivaro-new", std::ios::binary) << "half a save";
    failing_calls failing;
    failing.no_unnamed_files = true;
    const file_calls calls = stand_ins(&failing);
    EXPECT_EQ(write_text(target, "whole", &calls), 0);
    EXPECT_EQ(read_all(target), "whole");
    EXPECT_EQ(names(), std::vector<std::string>{"world.txt"});
}

// A link is followed and stays; a named pipe, a device and a link to a device are written
// in place and stay what they are; a folder, a pipe no one reads and a missing folder are
// refused with the reason.
TEST_F(FileAccess, SpecialFilesAreWrittenInPlaceOrRefusedNeverReplaced) {
    // A link to a regular file: the file is replaced, the link stays a link.
    const fs::path real = folder / "real.txt";
    const fs::path link = folder / "link.txt";
    std::ofstream(real, std::ios::binary) << "old";
    fs::create_symlink(real, link);
    EXPECT_EQ(write_text(link, "new", nullptr), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_all(real), "new");

    // A named pipe with a reader gets the bytes; without one it is refused, not waited on.
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    error_clear();
    EXPECT_EQ(write_text(pipe, "through", nullptr), -1);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{"Error opening file to write",
                                                       pipe.string() +
                                                           ": No such device or address"}));
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(write_text(pipe, "through", nullptr), 0);
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof(got)), 7);
    EXPECT_EQ(std::string(got), "through");
    ::close(reader);
    struct stat status {};
    ASSERT_EQ(::stat(pipe.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));

    // A folder is refused and kept as it is.
    const fs::path sub = folder / "sub";
    fs::create_directories(sub);
    error_clear();
    EXPECT_EQ(write_text(sub, "x", nullptr), -1);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{"Error opening file to write",
                                                       sub.string() + ": a folder"}));
    EXPECT_TRUE(fs::is_directory(sub));

    // A folder that is not there.
    const fs::path nowhere = folder / "none" / "x.txt";
    error_clear();
    EXPECT_EQ(write_text(nowhere, "x", nullptr), -1);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{"Error opening file to write",
                                                       nowhere.string() +
                                                           ": No such file or directory"}));

    // A device node of the test's own (the null device's numbers), and a link to it: both
    // stay devices.  Making one needs the privilege to; without it this part is skipped.
    const fs::path device = folder / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device node can be made here";
    }
    const fs::path device_link = folder / "null-link";
    fs::create_symlink(device, device_link);
    for (const fs::path& name : {device, device_link}) {
        SCOPED_TRACE(name);
        error_clear();
        EXPECT_EQ(write_text(name, "gone", nullptr), 0);
        EXPECT_EQ(error_count(), 0);
        ASSERT_EQ(::stat(device.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    EXPECT_TRUE(fs::is_symlink(device_link));
}

// Reading takes a regular file or a named pipe, never more than the limit, and refuses
// anything else before a byte is read.
// A name is a path as given: "~" is a folder called so, and where there is none the
// reason says that it was not taken for the home folder.
TEST_F(FileAccess, ATildeIsAPlainNameAndAMissingOneIsSaidNotToBeExpanded) {
    const fs::path started = fs::current_path();
    fs::current_path(folder);
    error_clear();
    EXPECT_EQ(write_text("~/x.txt", "x", nullptr), -1);
    text_buffer* buffer = text_buffer_create();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(file_read_whole("~/x.txt", file_read_limit, buffer), -1);
    EXPECT_EQ(file_read_whole("a~/x.txt", file_read_limit, buffer), -1);
    EXPECT_EQ(error_lines(),
              (std::vector<std::string>{"Error opening file to write",
                                        "~/x.txt: No such file or directory; ~ is not expanded",
                                        "File does not exist",
                                        "~/x.txt: No such file or directory; ~ is not expanded",
                                        "File does not exist",
                                        "a~/x.txt: No such file or directory"}));
    fs::create_directory(folder / "~");
    error_clear();
    EXPECT_EQ(write_text("~/x.txt", "kept", nullptr), 0);
    EXPECT_EQ(read_all(folder / "~" / "x.txt"), "kept");
    EXPECT_EQ(error_count(), 0);
    text_buffer_free(&buffer);
    fs::current_path(started);
}

TEST_F(FileAccess, ReadingIsBoundedAndTakesOnlyFilesAndPipes) {
    text_buffer_owner buffer(text_buffer_create());
    ASSERT_NE(buffer, nullptr);
    const fs::path small = folder / "small.txt";
    std::ofstream(small, std::ios::binary) << "0123456789";
    EXPECT_EQ(file_read_whole(small.c_str(), 10, buffer.get()), 0);
    EXPECT_EQ(buffer->cursor, 10u);

    buffer->cursor = 0;
    error_clear();
    EXPECT_EQ(file_read_whole(small.c_str(), 9, buffer.get()), -1);
    EXPECT_EQ(buffer->cursor, 0u);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{"File too large",
                                                       small.string() + ": more than 9 bytes"}));

    // A pipe that no one writes reads as empty, at once.
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    error_clear();
    EXPECT_EQ(file_read_whole(pipe.c_str(), 10, buffer.get()), 0);
    EXPECT_EQ(buffer->cursor, 0u);

    error_clear();
    EXPECT_EQ(file_read_whole(folder.c_str(), 10, buffer.get()), -1);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{"Not a regular file",
                                                       folder.string() + ": a folder"}));

    const fs::path device = folder / "zero";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
        error_clear();
        EXPECT_EQ(file_read_whole(device.c_str(), 10, buffer.get()), -1);
        EXPECT_EQ(error_lines(), (std::vector<std::string>{"Not a regular file",
                                                           device.string() + ": a device"}));
        EXPECT_EQ(buffer->cursor, 0u);
    }
}

} // namespace
} // namespace kivaro
