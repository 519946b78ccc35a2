#include "sim/kivaro/file_access.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/text_buffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kivaro {

namespace {

int system_open(void* /*context*/, const char* path, int flags, unsigned mode) {
    while (true) {
        const int descriptor = ::open(path, flags, static_cast<mode_t>(mode));
        if (descriptor >= 0 || errno != EINTR) {
            return descriptor;
        }
    }
}

int64_t system_write(void* /*context*/, int descriptor, const uint8_t* data, uint64_t length) {
    while (true) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written >= 0 || errno != EINTR) {
            return written;
        }
    }
}

int system_link(void* /*context*/, int descriptor, const char* path) {
    // Through the descriptor's entry in /proc, which needs no privilege; where /proc is
    // missing, by the descriptor itself, which does.
    const std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return -1;
    }
    return ::linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

int system_fsync(void* /*context*/, int descriptor) {
    return ::fsync(descriptor);
}

int system_close(void* /*context*/, int descriptor) {
    return ::close(descriptor);
}

int system_rename(void* /*context*/, const char* from, const char* to) {
    return ::rename(from, to);
}

// Back to waiting reads and writes, for a descriptor opened without them so that its
// open would not wait (for a pipe's other end).
void wait_again(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
}

// Closes a descriptor that a reader holds, on every way out.
struct descriptor_owner {
    int descriptor;
    ~descriptor_owner() { (void)::close(descriptor); }
};

// Reports `message`, then the path and the reason, to `said` or else to the error list;
// -1.
int32_t report(const char* message, const std::string& path, const std::string& reason,
               std::string* said = nullptr) {
    if (said != nullptr) {
        *said = std::string(message) + "\n" + path + ": " + reason;
        return -1;
    }
    return file_report(message, path.c_str(), reason.c_str());
}

// The same with the system's reason `code`.  A path is taken as it is given: a missing
// "~" folder is most likely a home folder that no shell expanded, which is said.
int32_t report(const char* message, const std::string& path, int code,
               std::string* said = nullptr) {
    std::string reason = std::strerror(code);
    if (code == ENOENT && (path == "~" || path.rfind("~/", 0) == 0)) {
        reason += "; ~ is not expanded";
    }
    return report(message, path, reason, said);
}

// A failure of a write that names no file: one line.
int32_t report_alone(const char* message, std::string* said) {
    if (said != nullptr) {
        *said = message;
        return -1;
    }
    return KIVARO_ERROR(message);
}

std::string size_reason(uint64_t limit) {
    return "more than " + std::to_string(limit) + " bytes";
}

// Writes every byte; false (errno set) at the first write that fails or stalls.
bool write_all(const file_calls* calls, int descriptor, const uint8_t* data, uint64_t length) {
    while (length > 0) {
        errno = 0;
        const int64_t written = calls->write(calls->context, descriptor, data, length);
        if (written < 0) {
            if (errno == 0) {
                errno = EIO;
            }
            return false;
        }
        if (written == 0 || static_cast<uint64_t>(written) > length) {
            errno = EIO;
            return false;
        }
        data += written;
        length -= static_cast<uint64_t>(written);
    }
    return true;
}

// The one name a temporary file for `target` takes in the target's folder: hidden, and
// short however long the target's own name is.
std::string temporary_name(const std::filesystem::path& target) {
    const std::string base = target.filename().string();
    std::string own = base.size() <= 200
                          ? "." + base + ".kivaro-new"
                          : ".kivaro-new-" + std::to_string(std::hash<std::string>{}(base));
    return (target.parent_path() / own).string();
}

// A target that is there and is no regular file: written in place from its start, as a
// device or a pipe takes it.  A pipe with no reader is refused rather than waited on.
int32_t write_in_place(const std::string& path, const uint8_t* data, uint64_t length,
                       const file_messages& messages, const file_calls* calls) {
    const int descriptor =
        calls->open(calls->context, path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (descriptor < 0) {
        return report(messages.open, path, errno, messages.said);
    }
    wait_again(descriptor);
    const bool written = write_all(calls, descriptor, data, length);
    const int code = errno;
    const bool closed = calls->close(calls->context, descriptor) == 0;
    if (!written) {
        return report(messages.write, path, code, messages.said);
    }
    if (!closed) {
        return report(messages.close, path, errno, messages.said);
    }
    return 0;
}

} // namespace

int32_t file_report(const char* message, const char* path, const char* reason) {
    (void)KIVARO_ERROR(message);
    const std::string detail = std::string(path) + ": " + reason;
    return KIVARO_ERROR(detail.c_str());
}

const file_calls file_system_calls = {system_open, system_write,  system_fsync, system_close,
                                      system_link, system_rename, nullptr};

int32_t file_write_whole(const char* name, const uint8_t* data, uint64_t length,
                         const file_messages& messages, const file_calls* calls) {
    if (calls == nullptr) {
        calls = &file_system_calls;
    }
    if (name == nullptr || name[0] == '\0') {
        return report_alone(messages.open, messages.said);
    }
    if (data == nullptr && length > 0) {
        return report_alone("No data in file to be written", messages.said);
    }
    // What the name finally stands for, through any links.
    struct stat existing {};
    const bool exists = ::stat(name, &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return report(messages.open, name, std::string("a folder"), messages.said);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        return write_in_place(name, data, length, messages, calls);
    }
    // A link to a regular file is followed, so that the file it names is replaced and the
    // link stays.
    std::error_code error;
    std::filesystem::path target(name);
    if (std::filesystem::is_symlink(target, error)) {
        std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
        if (!error) {
            target = real;
        }
    }
    const std::string path = target.string();
    // A file already there is saved over only where it could be written: one the user may
    // not write (made read-only to keep it, say) stays as it is, though its folder would
    // let the new file take its place.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return report(messages.open, path, errno, messages.said);
    }

    const std::filesystem::path folder_path =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const std::string folder = folder_path.string();
    const std::string temporary = temporary_name(target);
    // An unnamed file first: nothing of it is ever seen in the folder before it is whole.
    bool named = false;
    int descriptor = calls->open(calls->context, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                                 messages.new_mode);
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: the target's one temporary name, taking
        // over whatever a killed save left there.
        (void)::unlink(temporary.c_str());
        descriptor =
            calls->open(calls->context, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, messages.new_mode);
        named = true;
    }
    if (descriptor < 0) {
        return report(messages.open, path, errno, messages.said);
    }
    // A file saved over keeps its permissions.
    if (exists) {
        (void)::fchmod(descriptor, existing.st_mode & 07777);
    }
    const auto fail = [&](const char* message, int code) {
        if (named) {
            (void)::unlink(temporary.c_str());
        }
        return report(message, path, code, messages.said);
    };
    if (!write_all(calls, descriptor, data, length) ||
        calls->fsync(calls->context, descriptor) != 0) {
        const int code = errno;
        (void)calls->close(calls->context, descriptor);
        return fail(messages.write, code);
    }
    if (!named) {
        (void)::unlink(temporary.c_str());
        if (calls->link(calls->context, descriptor, temporary.c_str()) != 0) {
            const int code = errno;
            (void)calls->close(calls->context, descriptor);
            return fail(messages.write, code);
        }
        named = true;
    }
    if (calls->close(calls->context, descriptor) != 0) {
        return fail(messages.close, errno);
    }
    if (calls->rename(calls->context, temporary.c_str(), path.c_str()) != 0) {
        return fail(messages.write, errno);
    }
    // The rename itself reaches the disk with its folder.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)::fsync(directory);
        (void)::close(directory);
    }
    return 0;
}

int32_t file_read_whole(const char* name, uint64_t limit, text_buffer* buffer) {
    const std::string path = name != nullptr ? name : "";
    // Not blocked by a named pipe that no one writes: that reads as empty.
    const int descriptor =
        name != nullptr
            ? system_open(nullptr, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0)
            : -1;
    if (descriptor < 0) {
        const int code = name != nullptr ? errno : ENOENT;
        return report(code == ENOENT ? "File does not exist" : "File could not be read", path,
                      code);
    }
    const descriptor_owner owner{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return report("File could not be read", path, errno);
    }
    const bool pipe = S_ISFIFO(status.st_mode);
    if (!S_ISREG(status.st_mode) && !pipe) {
        const char* kind = S_ISDIR(status.st_mode)    ? "a folder"
                           : S_ISSOCK(status.st_mode) ? "a socket"
                                                      : "a device";
        return report("Not a regular file", path, std::string(kind));
    }
    if (!pipe && static_cast<uint64_t>(status.st_size) > limit) {
        return report("File too large", path, size_reason(limit));
    }
    if (pipe) {
        // A writer that is there is waited for; once it is gone the pipe reads as ended.
        wait_again(descriptor);
    }
    // A read that fails part way, or a file that grows past the limit while it is read,
    // gives back none of it: half a file read as a whole one would be worse than none.
    const uint32_t start = buffer->cursor;
    uint64_t total = 0;
    uint8_t chunk[65536];
    while (true) {
        const ssize_t got = ::read(descriptor, chunk, sizeof(chunk));
        if (got == 0) {
            return 0;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        int32_t failed = 0;
        if (got < 0) {
            failed = report("File could not be read", path, errno);
        } else if ((total += static_cast<uint64_t>(got)) > limit) {
            failed = report("File too large", path, size_reason(limit));
        } else {
            failed = text_buffer_append_bytes(buffer, chunk, static_cast<uint32_t>(got));
        }
        if (failed != 0) {
            buffer->cursor = start;
            return -1;
        }
    }
}

} // namespace kivaro
