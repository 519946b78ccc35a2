// The line front end run as a user runs it: a child process whose standard input the
// test writes and whose standard output and error it reads, or one on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kivaro {

struct console_result {
    int status = -1; // the exit status, or -1 when it did not exit by itself in time
    std::string out;
    std::string err;
};

// One running program, through pipes or (with `terminal`) a pseudo-terminal that is its
// standard input, output and error at once (all read into `out`).
class console_process {
  public:
    console_process(const std::vector<std::string>& arguments, bool terminal = false,
                    const std::vector<std::string>& environment = {});
    ~console_process(); // kills a program that still runs
    console_process(const console_process&) = delete;
    console_process& operator=(const console_process&) = delete;

    void write(const std::string& text);
    // Reads until the output holds `text` after `from`; false when the time runs out or
    // the program ends first.
    bool wait_for(const std::string& text, std::chrono::seconds limit, size_t from = 0);
    void close_input();
    void signal(int number);
    // Closes the input, reads everything to the end and waits for the exit.
    console_result finish(std::chrono::seconds limit);

    const std::string& out() const { return result_.out; }

  private:
    // Moves what is ready between the pipes and the buffers, waiting at most `wait`;
    // false once both outputs are closed.
    bool pump(std::chrono::milliseconds wait);

    pid_t child_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    bool terminal_ = false;
    std::string unwritten_;
    bool close_after_ = false;
    console_result result_;
};

// Runs the program to its end with `input` as its whole standard input.
console_result console_run(const std::vector<std::string>& arguments, const std::string& input,
                           std::chrono::seconds limit = std::chrono::seconds(120));

// The lines of a text, without their line feeds.
std::vector<std::string> console_lines(const std::string& text);

} // namespace kivaro
