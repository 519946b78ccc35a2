// Files written whole and read with a bound: the one way every writer and reader of the
// program reaches the disk.
//
// Writing.  A regular file (or a new name) is written to a temporary file in the same
// folder, every write checked, flushed to the disk, then renamed over the target and the
// folder flushed, so that a failure or a kill at any point leaves the earlier file byte
// for byte as it was.  The temporary file has no name at all where the file system allows
// it; otherwise one fixed name per target, so that what a killed program leaves behind is
// taken up by the next write instead of piling up.  A symbolic link is followed to the
// file it names, and the link stays.  A target that exists and is not a regular file (a
// device, a named pipe, a socket) is written in place, never replaced nor truncated first;
// a folder is refused.
//
// Reading.  Only a regular file or a named pipe is read, and never more than the limit
// the caller gives; anything else is refused before a byte is read.
//
// Failures report two lines: the caller's own message (or the reader's), then the path
// and the system's reason.
#pragma once

#include <cstdint>
#include <string>

namespace kivaro {

struct text_buffer;

// --- the system calls a write goes through ---

// Tests put stand-ins here to fail any one step.  Each is called with `context` first
// (the system's own calls take none) and returns as its system call does: -1 with `errno`
// set on failure.
struct file_calls {
    int (*open)(void* context, const char* path, int flags, unsigned mode);
    int64_t (*write)(void* context, int descriptor, const uint8_t* data, uint64_t length);
    int (*fsync)(void* context, int descriptor);
    int (*close)(void* context, int descriptor);
    // Gives the unnamed file open at `descriptor` the name `path`.
    int (*link)(void* context, int descriptor, const char* path);
    int (*rename)(void* context, const char* from, const char* to);
    void* context; // whatever the stand-ins keep their state in
};

// The system's own calls.
extern const file_calls file_system_calls;

// --- writing ---

// What a failed write says first, before "PATH: REASON", and where it says it; and the
// permissions of a file the write makes.
struct file_messages {
    const char* open = "Error opening file to write";  // the file could not be made
    const char* write = "File did not complete write"; // a write, the flush or the rename
    const char* close = "File could not be closed";
    // Where the two lines go, joined by a newline, for a writer that shows them itself;
    // none: to the world's error list.
    std::string* said = nullptr;
    // A new file's permissions, less the umask; a file saved over keeps its own.
    unsigned new_mode = 0666;
};

// Writes `length` bytes as the whole of the file `name`.  0, or -1 after the two lines of
// the report.  `calls` none: the system's.
int32_t file_write_whole(const char* name, const uint8_t* data, uint64_t length,
                         const file_messages& messages = {}, const file_calls* calls = nullptr);

// --- reporting ---

// Reports `message`, then "PATH: REASON" as a second line, as every failure of a file
// does; -1.
int32_t file_report(const char* message, const char* path, const char* reason);

// --- reading ---

// The largest simulation file read: far above what the largest world writes.
constexpr uint64_t file_read_limit = 64ull << 20;

// Appends the whole file `name` to `buffer`.  0, or -1 after the report with nothing
// appended: "File does not exist" (no such file), "Not a regular file" (a folder,
// a device, a socket), "File too large" (more than `limit` bytes), "File could not be
// read", each followed by "PATH: REASON".
int32_t file_read_whole(const char* name, uint64_t limit, text_buffer* buffer);

} // namespace kivaro
