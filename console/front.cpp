#include "console/front.h"

#include "console/line_input.h"
#include "console/progress.h"
#include "console/screen.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/console.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/run_record.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"
#include "sim/universe/world.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace kivaro {

namespace {

constexpr const char* refused_text =
    "Simulation running: only stop and quit are taken until it ends";
constexpr const char* already_running_text = "Simulation already running";
constexpr const char* end_during_run_text =
    "End of input: the run goes on to its end, then the console ends (Ctrl-C stops it now)";
// Ends the Ctrl-C thread; blocked like SIGINT, so only that thread takes it.
constexpr int signal_close = SIGUSR1;

struct console_session {
    world* w = nullptr;
    console_state* console = nullptr; // the state the commands share, for `w`
    bool at_terminal = false; // other commands during a run are refused, not queued
    bool show_progress = false;
    int wake_read = -1;
    int wake_write = -1;
    line_input input;
    std::thread runner;
    std::atomic<bool> run_active{false};
    std::mutex run_lock; // with `run_ended`: the end of a run, for a stop that waits on it
    std::condition_variable run_ended;
    std::atomic<bool> run_failed{false};
    std::atomic<bool> interrupt_armed{false}; // a Ctrl-C came with nothing running
    std::atomic<bool> quit_asked{false};      // ... and then a second one
    std::atomic<bool> closing{false};
    std::thread interrupts;
    progress_bar progress;
};

// Where the session's commands print: its world's lines (`console_print_line`).
console_output session_output(const console_session* s) {
    return {console_print_line, s->w};
}

enum line_kind { kind_other, kind_run, kind_stop, kind_quit };

// The row the line's first word names, as `console_execute` finds it.
line_kind kind_of(const std::string& line) {
    const console_command* row = console_line_row(line.c_str());
    if (row == nullptr) {
        return kind_other;
    }
    if (row->handler == console_run || row->handler == console_step) {
        return kind_run;
    }
    if (row->handler == console_stop) {
        return kind_stop;
    }
    return row->handler == console_quit ? kind_quit : kind_other;
}

void wake(console_session* s, char why) {
    // The write end never blocks; a full pipe already holds a reason to wake.
    if (write(s->wake_write, &why, 1) < 0) {
        return;
    }
}

// Runs one command on the calling thread; `failed` is set when it failed, as the command
// table decides (`console_execute`).
int32_t execute_here(console_session* s, const std::string& line, bool* failed) {
    int32_t result = console_execute(s->console, line.c_str(), session_output(s));
    if (result < 0) {
        *failed = true;
    }
    return result;
}

void run_wait(console_session* s) {
    if (s->runner.joinable()) {
        s->runner.join();
    }
}

void run_body(console_session* s, const std::string& line) {
    if (s->show_progress) {
        progress_start(&s->progress, s->console);
    }
    bool failed = false;
    execute_here(s, line, &failed);
    if (s->show_progress) {
        progress_finish(&s->progress);
    }
    s->run_failed.store(failed);
    {
        std::lock_guard<std::mutex> hold(s->run_lock);
        s->run_active.store(false);
    }
    s->run_ended.notify_all();
}

// After a stop or a quit during a run: the run's handler raises the run flag as it begins,
// which may come after the stop when its thread has only just started, and would run on
// past it.  So the flag is held clear until the run has ended; a cycle or two at most.
void run_keep_stopped(console_session* s) {
    std::unique_lock<std::mutex> hold(s->run_lock);
    while (s->run_active.load()) {
        s->console->run.simulation_running.store(false);
        s->run_ended.wait_for(hold, std::chrono::milliseconds(1));
    }
}

// "stop" or "quit" (or an alias) while a run goes on; 1 when the console ends.
int32_t run_interrupt(console_session* s, const std::string& line, bool* failed) {
    int32_t result = execute_here(s, line, failed);
    run_keep_stopped(s);
    return result == 1 ? 1 : 0;
}

void run_start(console_session* s, const std::string& line) {
    run_wait(s);
    std::atomic<uint32_t>& settled = s->console->run_settled;
    const uint32_t before = settled.load();
    s->run_active.store(true);
    s->run_failed.store(false);
    try {
        s->runner = std::thread(run_body, s, line);
    } catch (const std::system_error&) {
        // No thread to spare: the run goes on here, and only Ctrl-C can stop it early.
        run_body(s, line);
    }
    // Nothing more is read until the run has said what it runs (or why it runs nothing):
    // a line after it, "stop" say, is then answered after its announcement.  Only a line
    // the table refuses before the run's handler begins (its usage) settles nothing; the
    // run's end ends the wait then.
    std::unique_lock<std::mutex> hold(s->run_lock);
    while (s->run_active.load() && settled.load() == before) {
        s->run_ended.wait_for(hold, std::chrono::milliseconds(1));
    }
}

// One command line.  With `in_turn` (the -c commands) a run ends before this returns.
// Returns 1 when the console ends.
int32_t session_line(console_session* s, std::string line, bool in_turn, bool* failed) {
    // The command ends at a zero byte, as the handlers read it; a carriage return before
    // the line feed (a command file written elsewhere) is not part of it.
    line.resize(std::strlen(line.c_str()));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return 0; // an empty line does nothing, even during a run
    }
    line_kind kind = kind_of(line);
    if (s->run_active.load()) {
        if (kind == kind_stop || kind == kind_quit) {
            return run_interrupt(s, line, failed);
        }
        if (s->at_terminal && !in_turn) {
            console_print_line(s->w, kind == kind_run ? already_running_text : refused_text);
            return 0;
        }
    }
    // Nothing touches the world while it cycles: what is not refused waits for the run.
    run_wait(s);
    if (kind == kind_run) {
        run_start(s, line);
        if (in_turn) {
            run_wait(s);
            *failed = *failed || s->run_failed.load();
        }
        return 0;
    }
    return execute_here(s, line, failed) == 1 ? 1 : 0;
}

void quit_now(console_session* s) {
    console_quit(s->w, s->console, nullptr, session_output(s));
}

int32_t session_commands(console_session* s, const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        if (s->quit_asked.load()) {
            quit_now(s);
            return 0;
        }
        bool failed = false;
        int32_t result = session_line(s, command, true, &failed);
        if (failed) {
            return 1;
        }
        if (result == 1) {
            return 0;
        }
    }
    return 0;
}

void session_input(console_session* s) {
    for (;;) {
        std::string line;
        line_event event = line_input_read(&s->input, &line);
        if (event == line_end) {
            // Ctrl-D at the prompt while a run goes on: nothing more is read, and the
            // person who typed it is told what comes of the run.
            if (s->input.editor != nullptr && !s->input.quit_asked && s->run_active.load()) {
                console_print_line(s->w, end_during_run_text);
            }
            break;
        }
        s->interrupt_armed.store(false);
        bool failed = false;
        if (session_line(s, std::move(line), false, &failed) == 1) {
            break;
        }
        // Output that is lost for good ends the input, which may never end by itself
        // ("yes sim |"); the -c commands, the user's own few, still run to their end.
        flockfile(stdout);
        bool lost = std::ferror(stdout) != 0;
        funlockfile(stdout);
        if (lost) {
            break;
        }
    }
}

// The Ctrl-C thread: the only one that takes SIGINT.
void take_interrupts(console_session* s) {
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, signal_close);
    for (;;) {
        int signal_number = 0;
        if (sigwait(&taken, &signal_number) != 0) {
            continue;
        }
        if (s->closing.load()) {
            return;
        }
        if (signal_number != SIGINT) {
            continue;
        }
        if (s->run_active.load()) {
            console_stop(s->w, s->console, nullptr, session_output(s));
            wake(s, wake_clear); // and what was typed meanwhile goes, as at the idle prompt
            run_keep_stopped(s);
        } else if (s->interrupt_armed.exchange(true)) {
            s->quit_asked.store(true);
            wake(s, wake_quit);
        } else {
            wake(s, wake_interrupt);
        }
    }
}

// A standard stream closed by whoever started the program would hand its number to the
// next descriptor opened, and the wake pipe would then pass for standard input (a wait
// that never ends) or take the lines printed.  Each closed one is made an empty stream.
void standard_streams_fill() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; descriptor++) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is the one just found closed.
        int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0) {
            close(opened);
        }
    }
}

// The messages kept while the world was made, before console mode printed them.
void print_kept_errors(world* w) {
    error_lines_each(&w->errors, 0,
                     [w](int32_t, const char* line) { console_print_line(w, line); });
}

} // namespace

void console_print_line(void* context, const char* text) {
    // Around the prompt and the progress of a run, when they are on the same terminal.
    if (!screen_print(text)) {
        // No one reads what a run prints any more: it stops, and the commands after it
        // still run (the end status tells of the lost lines).
        if (world* w = static_cast<world*>(context)) {
            console_run_ask_stop(w);
        }
    }
}

int console_front_main(const console_options& options) {
    standard_streams_fill();
    // Blocked before any thread starts, so that every thread inherits it and only the
    // Ctrl-C thread takes the signal.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, signal_close);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // A reader that went away ("| head") must not end the program between a command's
    // first line and its file; a failed write says so instead (console_print_line).
    signal(SIGPIPE, SIG_IGN);

    auto w = std::make_unique<world>(options.workers);
    uint32_t seed = options.has_seed ? options.seed : sim_clock_seed();
    if (sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset) == nullptr) {
        print_kept_errors(w.get());
        return 1;
    }
    console_mode_set(w.get(), true);
    w->options = options.line;
    // Reports and notices go where the command lines go, around the prompt.
    error_set_print_hook(&w->errors, console_print_line, w.get());

    // Made before any thread runs the world, and let go after them all (its run flags are
    // registered with the world for as long as it lives).
    console_state console(w.get());
    console_session session;
    console_session* s = &session;
    s->w = w.get();
    s->console = &console;
    s->at_terminal = isatty(STDIN_FILENO) != 0;
    s->show_progress = isatty(STDERR_FILENO) != 0;
    screen_open(isatty(STDOUT_FILENO) != 0, s->show_progress);
    s->input.interrupt_armed = &s->interrupt_armed;
    int wake_pipe[2];
    if (pipe2(wake_pipe, O_CLOEXEC) != 0) {
        std::perror("kivaro-console");
        return 1;
    }
    s->wake_read = wake_pipe[0];
    s->wake_write = wake_pipe[1];
    fcntl(s->wake_write, F_SETFL, O_NONBLOCK);
    try {
        s->interrupts = std::thread(take_interrupts, s);
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr); // Ctrl-C then ends the program
    }

    int status = 0;
    bool started = options.open.empty() ||
                   console_open(w.get(), options.open.c_str(), session_output(s), false) == 0;
    if (started && !options.resume.empty()) {
        started = command_resume(w.get(), options.resume.c_str(), session_output(s)) == 0;
    }
    // The record starts with the world the commands work on (the opened file's or the
    // checkpoint's, never the seed's that gives way to it); one that cannot be kept is
    // reported and the session goes on without it.
    if (started && !options.record.empty()) {
        run_record_open(w.get(), options.record.c_str());
    }
    if (!started) {
        status = 1;
    } else if (!options.commands.empty()) {
        status = session_commands(s, options.commands);
    } else {
        bool editing = s->at_terminal;
        line_input_open(&s->input, s->wake_read, editing, isatty(STDOUT_FILENO) ? stdout : stderr);
        session_input(s);
        if (s->input.quit_asked) {
            quit_now(s);
        }
        line_input_close(&s->input);
    }
    // At the end of input a run goes on to its end.
    run_wait(s);

    s->closing.store(true);
    if (s->interrupts.joinable()) {
        pthread_kill(s->interrupts.native_handle(), signal_close);
        s->interrupts.join();
    }
    close(s->wake_read);
    close(s->wake_write);
    sim_close(w.get());
    // Lines that could not be written are a failure of the session.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        status = 1;
    }
    return status;
}

} // namespace kivaro
