/*
 * Starts the console program as a child, on three pipes or one pseudo-terminal, and trades bytes
 * with it from the test's own thread. Writing and closing the input queue work in members; pump
 * moves the bytes, one bounded round per call, and appends what it reads to result_. wait_for and
 * finish repeat pump until a text, an end or a time limit comes. finish collects the child and
 * sets child_ to -1; otherwise the destructor kills and collects it.
 */
#include "console_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kivaro {

namespace {

// The pointers reach into the strings themselves, so `texts` must be complete before the call and
// stay unchanged until the program has started. exec needs the null at the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// The -1 makes a second call do nothing and tells pump that the descriptor is closed.
void close_quietly(int* descriptor) {
    if (*descriptor >= 0) {
        close(*descriptor);
        *descriptor = -1;
    }
}

} // namespace

console_process::console_process(const std::vector<std::string>& arguments, bool terminal,
                                 const std::vector<std::string>& environment)
    : terminal_(terminal) {
    ::signal(SIGPIPE, SIG_IGN); // a program that ended must not end the test with it
    std::vector<std::string> argv{KIVARO_CONSOLE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp;
    for (char** variable = environ; *variable != nullptr; variable++) {
        envp.emplace_back(*variable);
    }
    envp.insert(envp.end(), environment.begin(), environment.end());
    std::vector<char*> argv_pointers = pointers(argv);
    std::vector<char*> envp_pointers = pointers(envp);

    if (terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        int master = -1;
        child_ = forkpty(&master, nullptr, nullptr, &size);
        // The arrays are built before the fork, so the child only has to exec. If that fails,
        // _exit leaves without running the test's exit handlers or flushing its streams.
        if (child_ == 0) {
            execve(argv_pointers[0], argv_pointers.data(), envp_pointers.data());
            _exit(127);
        }
        if (child_ < 0) {
            throw std::runtime_error("forkpty failed");
        }
        input_ = master;
        // A second descriptor for the same terminal, so that input_ and output_ can each be closed
        // once. errors_ stays -1 and pump passes over it.
        output_ = dup(master);
        fcntl(input_, F_SETFL, O_NONBLOCK);
        return;
    }
    int in[2], out[2], err[2];
    // Close-on-exec keeps the test's ends out of the child: with a copy of in[1] the program would
    // never see the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    int failed = posix_spawn(&child_, argv_pointers[0], &actions, nullptr, argv_pointers.data(),
                             envp_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Without these closes the test would itself hold a write end of each output, and reading
    // would never meet the end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    if (failed != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    // A full pipe must not block the test: while it waited to write, nobody would read the output
    // that the program may be blocked on.
    fcntl(input_, F_SETFL, O_NONBLOCK);
}

console_process::~console_process() {
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close_quietly(&input_);
    close_quietly(&output_);
    close_quietly(&errors_);
}

void console_process::write(const std::string& text) {
    unwritten_ += text;
    pump(std::chrono::milliseconds(0));
}

void console_process::close_input() {
    close_after_ = true;
    pump(std::chrono::milliseconds(0));
}

void console_process::signal(int number) {
    kill(child_, number);
}

bool console_process::pump(std::chrono::milliseconds wait) {
    if (input_ >= 0 && !unwritten_.empty()) {
        ssize_t wrote = ::write(input_, unwritten_.data(), unwritten_.size());
        if (wrote > 0) {
            unwritten_.erase(0, static_cast<size_t>(wrote));
        } else if (wrote < 0 && errno != EAGAIN) {
            unwritten_.clear(); // the program closed its input
        }
    }
    // Queued text goes out first. A terminal stays open, since its output is still to be read.
    if (close_after_ && unwritten_.empty() && input_ >= 0 && !terminal_) {
        close_quietly(&input_);
    }
    pollfd watched[3];
    nfds_t count = 0;
    int* sources[2] = {&output_, &errors_};
    std::string* sinks[2] = {&result_.out, &result_.err};
    // Maps a poll slot to its stream: 0 output, 1 errors, 2 input. With output closed and errors
    // open, slot 0 holds 1.
    int which[3];
    for (int k = 0; k < 2; k++) {
        if (*sources[k] >= 0) {
            watched[count] = {*sources[k], POLLIN, 0};
            which[count++] = k;
        }
    }
    if (count == 0) {
        return false;
    }
    // Watched only with text to send: an idle pipe is writable, so poll would return at once and
    // the callers would spin.
    if (input_ >= 0 && !unwritten_.empty()) {
        watched[count] = {input_, POLLOUT, 0};
        which[count++] = 2;
    }
    if (poll(watched, count, static_cast<int>(wait.count())) <= 0) {
        return true;
    }
    for (nfds_t i = 0; i < count; i++) {
        // A writable input only ends the wait; the next call does the writing.
        if (which[i] == 2 || watched[i].revents == 0) {
            continue;
        }
        char buffer[65536];
        ssize_t got = read(watched[i].fd, buffer, sizeof(buffer));
        if (got > 0) {
            sinks[which[i]]->append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close_quietly(sources[which[i]]); // a terminal whose program ended gives EIO
        }
    }
    return true;
}

bool console_process::wait_for(const std::string& text, std::chrono::seconds limit, size_t from) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (result_.out.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end || !pump(std::chrono::milliseconds(20))) {
            return result_.out.find(text, from) != std::string::npos;
        }
    }
    return true;
}

console_result console_process::finish(std::chrono::seconds limit) {
    close_input();
    auto end = std::chrono::steady_clock::now() + limit;
    while (pump(std::chrono::milliseconds(20))) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
            child_ = -1;
            result_.status = -1;
            return result_;
        }
        if (terminal_) {
            // The terminal stays open while it is ours; the program's exit ends the reading.
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                // The program has ended, but its last output may still lie in the terminal;
                // reading goes on until output_ is closed and pump gives false.
                while (pump(std::chrono::milliseconds(50))) {
                }
                child_ = -1;
                result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return result_;
            }
        }
    }
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    // A program ended by a signal has no exit status and gets -1.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

console_result console_run(const std::vector<std::string>& arguments, const std::string& input,
                           std::chrono::seconds limit) {
    console_process program(arguments);
    program.write(input);
    return program.finish(limit);
}

// A last line without a feed still counts, and a final feed adds no empty line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> console_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = text.find('\n', start);
        if (feed == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return lines;
}

} // namespace kivaro
