/*
 * Runs a program on a set of files in a fresh scratch directory and returns its exit code, console
 * text and output files as byte strings that tests can compare. Run_Kex_With is the centre: it
 * writes the files, hands over to a child process or to a call of Start inside the test process,
 * and reads the results back before the directory is removed. Run_Kex, Run_Kex_Source and
 * Objdump_Intel are layers on top of it. The rest loads fixture directories and explains
 * differences between byte strings. Working directory, environment and console capture are
 * process-wide state here, so runs must not overlap on several threads.
 */
#include "e2e/harness.h"

#include "kex_asm.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable; no standard header is required to do
// so.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// ----- processes -------------------------------------------------------------

struct Process_Result {
    // Stays -1 when the process could not be created or was killed at the deadline. A process
    // ended by signal n gives 128 + n, for example 139 for signal 11.
    int exit_code = -1;
    std::string out;
    bool timed_out = false;
    int signal = 0;    // the signal that ended the process, 0 if it exited
    std::string error; // why it could not be started
};

// Creates a new, uniquely named directory, which the caller must remove. mkdtemp overwrites the
// six X characters in place, so it needs a writable, null-terminated copy of the pattern rather
// than the string itself.
fs::path Make_Temp_Dir(const char *prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return fs::path(buf.data());
}

// Removes a scratch directory unless told to keep it.
// The current directory for a while.
struct Cwd_Guard {
    fs::path old;
    // The old directory is read in the initialiser list, before the body switches. If the switch
    // throws, the destructor does not run and nothing needs restoring.
    explicit Cwd_Guard(const fs::path &dir) : old(fs::current_path()) { fs::current_path(dir); }
    ~Cwd_Guard() {
        // The error_code overload keeps a failed return to the old directory from throwing out of
        // a destructor.
        std::error_code ec;
        fs::current_path(old, ec);
    }
    Cwd_Guard(const Cwd_Guard &) = delete;
    Cwd_Guard &operator=(const Cwd_Guard &) = delete;
};

// Deletes the directory with all its contents at scope end unless keep is set. Errors are dropped
// because a destructor must not throw. Whatever is needed from the directory has to be read while
// the guard lives.
struct Dir_Guard {
    fs::path dir;
    bool keep = false;
    ~Dir_Guard() {
        std::error_code ec;
        if (!keep) fs::remove_all(dir, ec);
    }
};

// Searches PATH as a shell does, since execve does no search itself. A name containing a slash is
// returned unchecked; an empty result means nothing suitable was found.
std::string Find_Program(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry be tried too: for "/a:" the second round starts at 2, equal
    // to the size, and yields an empty entry. Empty entries stand for the current directory.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st;
        // X_OK alone would also accept a directory that can be searched, hence the test for a
        // regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string Env_Name(const std::string &entry) {
    // An entry without '=' is returned whole, because substr accepts npos as a length.
    return entry.substr(0, entry.find('='));
}

// Builds the child's environment from ours in three steps: copy what is not overridden, add the
// default tick, add the caller's values. A name in unset_env wins over the same name in env.
// Filtering before adding keeps an inherited value from sitting beside its replacement.
std::vector<std::string> Child_Environment(const Run_Options &options) {
    auto listed = [](const std::vector<std::string> &names, const std::string &name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<std::string> set_names;
    for (const auto &[name, value] : options.env)
        set_names.push_back(name);

    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        std::string name = Env_Name(*e);
        // Our own KEX_ASM_TICK is dropped even when the caller says nothing about it, so a value
        // set in the developer's shell cannot change the expected console text.
        if (name == "KEX_ASM_TICK" || listed(set_names, name) || listed(options.unset_env, name))
            continue;
        env.push_back(*e);
    }
    if (!listed(options.unset_env, "KEX_ASM_TICK") && !listed(set_names, "KEX_ASM_TICK"))
        env.push_back("KEX_ASM_TICK=0");
    for (const auto &[name, value] : options.env)
        if (!listed(options.unset_env, name)) env.push_back(name + "=" + value);
    return env;
}

// Makes sure descriptors 0-2 are open, so that new pipes never land on them.
void Ensure_Standard_Descriptors() {
    // open returns the lowest free descriptor, so going upwards from 0 makes each call fill the
    // very gap just found. A pipe end already sitting on 0 or 1 would make the child's dup2 a
    // no-op, leaving close-on-exec set and the stream closed after exec.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) {
            int nul = ::open("/dev/null", O_RDWR);
            if (nul != -1 && nul != fd) ::close(nul);
        }
}

void Close(int &fd) {
    if (fd != -1) ::close(fd);
    // The -1 marks the descriptor as closed, which makes a second call harmless and tells the poll
    // loop to leave it out.
    fd = -1;
}

// Runs `path` with argv = argv0 + args in `cwd`, feeding `stdin_text` and
// collecting standard output; standard error is passed through.
Process_Result Run_Process(const std::string &path, const std::string &argv0,
                           const std::vector<std::string> &args,
                           const std::vector<std::string> &env, const fs::path &cwd,
                           const std::string &stdin_text, int timeout_seconds) {
    // A child that exits without reading all of its input must not kill us.
    static const bool sigpipe_ignored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipe_ignored;
    Ensure_Standard_Descriptors();

    Process_Result result;
    // err_pipe does not carry standard error: it brings back the reason when chdir or execve
    // fails. All ends are close-on-exec, so a successful execve closes them by itself, while the
    // copies dup2 puts on 0 and 1 stay open.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
        result.error = "pipe failed";
        return result;
    }
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]), ::close(in_pipe[1]);
        result.error = "pipe failed";
        return result;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]), ::close(in_pipe[1]), ::close(out_pipe[0]), ::close(out_pipe[1]);
        result.error = "pipe failed";
        return result;
    }

    // Everything the child needs is prepared before fork.
    std::vector<std::string> argv_strings;
    argv_strings.push_back(argv0);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    // These arrays point into argv_strings and env_strings, which must not change from here on.
    // Both end in a null pointer, as execve requires. Building them after fork would allocate
    // memory, which can deadlock in the child if another thread held the allocator's lock.
    std::vector<char *> argv, envp;
    for (auto &s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = env;
    for (auto &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string cwd_string = cwd.string();

    pid_t pid = ::fork();
    if (pid == -1) {
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        result.error = "fork failed: " + std::string(std::strerror(errno));
        return result;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        ::setpgid(0, 0);
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        // An ignored signal stays ignored across execve, and so does the signal mask. Both are
        // reset so that the program starts with normal SIGPIPE behaviour instead of what the test
        // process uses.
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int stage = 0; // 0: chdir, 1: exec
        if (::chdir(cwd_string.c_str()) == 0) {
            stage = 1;
            ::execve(path.c_str(), argv.data(), envp.data());
        }
        // Reached only when chdir or execve failed. The stage and errno go to the parent as two
        // ints, which tells a bad directory from a bad program; exit code 127 alone could also
        // come from the program itself.
        int report[2] = {stage, errno};
        ssize_t ignored = ::write(err_pipe[1], report, sizeof report);
        (void)ignored;
        ::_exit(127);
    }
    ::setpgid(pid, pid); // also from here, so the kill below never misses
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent has given up the child's ends by now; holding the write end of out_pipe would
    // mean never seeing end of output. Its own ends become non-blocking so that a full input pipe
    // cannot stop it from draining output.
    int in_fd = in_pipe[1], out_fd = out_pipe[0];
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
    // With nothing to send, closing at once gives the child end of file on its first read.
    if (stdin_text.empty()) Close(in_fd);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    auto remaining_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Clamped at 0 because poll takes a negative timeout as waiting without limit.
        return std::max<long long>(0, left.count());
    };

    std::size_t written = 0;
    char buf[65536];
    // Input and output are served in turn. Writing all input first could deadlock: the child
    // blocks on a full output pipe while we block on a full input pipe. The loop ends at end of
    // output or at the deadline.
    while (out_fd != -1 && remaining_ms() > 0) {
        pollfd fds[2];
        int n = 0;
        fds[n++] = {out_fd, POLLIN, 0};
        if (in_fd != -1) fds[n++] = {in_fd, POLLOUT, 0};
        int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(remaining_ms(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Any event counts, not just POLLIN: a hang-up without data must also lead to the read
        // that returns 0 and closes the descriptor.
        if (fds[0].revents) {
            for (;;) {
                ssize_t got = ::read(out_fd, buf, sizeof buf);
                if (got > 0) {
                    result.out.append(buf, static_cast<std::size_t>(got));
                    continue;
                }
                // EAGAIN means the pipe is drained for now, so control goes back to poll, which
                // also gives input its turn.
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
                Close(out_fd); // end of output (or a read error)
                break;
            }
        }
        if (n == 2 && fds[1].revents) {
            // A write may take just part of the data; written remembers where the next one
            // continues.
            ssize_t put = ::write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // Closing after the last byte is what signals end of input. A real error, such as
            // EPIPE from a child that stopped reading, ends feeding as well but does not fail the
            // run.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == stdin_text.size())
                Close(in_fd);
        }
    }
    // The loop can end with input unsent. Closing here lets a child that still reads see end of
    // file rather than wait until the deadline.
    Close(in_fd);

    int status = 0;
    bool reaped = false;
    while (!reaped) {
        // waitpid has no timeout of its own, so it is polled without blocking until the same
        // deadline that limits the output loop. A child may close its output and keep running.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
        } else if (done == -1 && errno != EINTR) {
            break;
        } else if (remaining_ms() == 0) {
            // The negative pid kills the whole process group, including helpers the child started
            // in it. The blocking waitpid afterwards returns soon and leaves no zombie.
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            reaped = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    Close(out_fd);

    // After a successful execve the write end is gone and the read returns 0, so error stays
    // empty. A full report of two ints means that the program never ran.
    int report[2] = {0, 0};
    if (::read(err_pipe[0], report, sizeof report) == static_cast<ssize_t>(sizeof report))
        result.error =
            std::string(report[0] == 0 ? "cannot enter " + cwd_string : "cannot execute " + path) +
            ": " + std::strerror(report[1]);
    ::close(err_pipe[0]);

    // Checked before the signal case, so that our own SIGKILL is reported as a timeout and not as
    // a crash.
    if (result.timed_out) {
        result.exit_code = -1;
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.exit_code = 128 + result.signal;
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

bool Read_If_Exists(const fs::path &path, std::string &bytes) {
    std::error_code ec;
    // Anything but a regular file counts as absent and leaves bytes untouched. A file that exists
    // but cannot be read makes Read_File throw.
    if (!fs::is_regular_file(path, ec)) return false;
    bytes = Read_File(path);
    return true;
}

// ----- objdump ---------------------------------------------------------------

bool Is_Word_Char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Both fill in the exit code and console text of r; the files a run leaves behind are collected by
// Run_Kex_With.
void Run_Binary(const Run_Options &options, const std::vector<std::string> &args,
                const fs::path &dir, const std::string &stdin_text, Run_Result &r);
void In_Process(const Run_Options &options, const std::vector<std::string> &args,
                const fs::path &dir, Run_Result &r);
} // namespace

// Brings disassembly text to one spelling: lower case, single blanks, no explicit ds. For example
// "MOV  EAX,DWORD PTR ds:0x10" becomes "mov eax,dword ptr [0x10]".
std::string Normalise_Instruction(const std::string &text) {
    std::string s;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!s.empty() && s.back() != ' ') s += ' ';
        } else {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();

    // Drop the default data segment: "ds:[x]" -> "[x]", "ds:0x10" -> "[0x10]".
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // The character before must not belong to a word, so that a longer name ending in "ds:" is
        // left alone.
        bool at_ds = s.compare(i, 3, "ds:") == 0 && (i == 0 || !Is_Word_Char(s[i - 1]));
        if (!at_ds) {
            out += s[i++];
            continue;
        }
        i += 3;
        // Brackets are already there, so dropping the prefix is enough. A bare address runs up to
        // the next comma or blank and gets brackets of its own.
        if (i < s.size() && s[i] == '[') continue;
        std::size_t end = i;
        while (end < s.size() && s[end] != ',' && s[end] != ' ')
            ++end;
        out += "[" + s.substr(i, end - i) + "]";
        i = end;
    }
    return out;
}

// ----- runs ------------------------------------------------------------------

Run_Result Run_Kex(const std::vector<std::string> &args, const File_List &files,
                   const std::string &output_name, const std::string &stdin_text) {
    return Run_Kex_With(Run_Options{}, args, files, output_name, stdin_text);
}

Run_Result Run_Kex_With(const Run_Options &options, const std::vector<std::string> &args,
                        const File_List &files, const std::string &output_name,
                        const std::string &stdin_text) {
    Run_Result r{-1, "", false, "", "", false, ""};
    // Declared before any Cwd_Guard in this function, so the directory is left before it is
    // removed. With keep_dir set, the path is handed out and the caller has to delete it.
    Dir_Guard guard{Make_Temp_Dir("kex_e2e_"), options.keep_dir != nullptr};
    if (options.keep_dir) *options.keep_dir = guard.dir.string();
    for (const auto &[name, bytes] : files) {
        fs::path path = guard.dir / name;
        // Names may contain subdirectories, such as "inc/a.txt", which must exist before the file
        // can be opened.
        fs::create_directories(path.parent_path());
        Write_File(path, bytes);
    }

    if (options.in_process) {
        In_Process(options, args, guard.dir, r);
    } else {
        Run_Binary(options, args, guard.dir, stdin_text, r);
    }
    // An empty output_name means that no output file is looked for. A missing ods.txt simply
    // leaves r.ods as it was, with no flag to tell it from an empty one.
    if (!output_name.empty()) r.output_exists = Read_If_Exists(guard.dir / output_name, r.output);
    Read_If_Exists(guard.dir / "ods.txt", r.ods);
    r.out_txt_exists = Read_If_Exists(guard.dir / "out.txt", r.out_txt);
    if (options.after) {
        // The hook runs after the results were read, so files it changes do not affect r.
        const Cwd_Guard cwd(guard.dir);
        options.after();
    }
    return r;
}

namespace {
void Run_Binary(const Run_Options &options, const std::vector<std::string> &args,
                const fs::path &dir, const std::string &stdin_text, Run_Result &r) {
    if (options.before) {
        // The guard's scope ends with the hook, so the test process is back in its old directory
        // before the child starts; the child changes directory on its own.
        const Cwd_Guard cwd(dir);
        options.before();
    }
    std::string program =
        options.program.empty() ? std::string(KEX_ASM_BIN) : Find_Program(options.program);
    if (program.empty()) {
        // ADD_FAILURE marks the test as failed without stopping it, so the caller still gets r,
        // here with its initial exit code.
        ADD_FAILURE() << "program not found in PATH: " << options.program;
        return;
    }
    Process_Result p = Run_Process(program, options.argv0, args, Child_Environment(options), dir,
                                   stdin_text, options.timeout_seconds);
    if (!p.error.empty()) ADD_FAILURE() << p.error;
    if (p.timed_out)
        ADD_FAILURE() << program << " did not finish within " << options.timeout_seconds
                      << " s and was killed";
    else if (p.signal != 0)
        ADD_FAILURE() << program << " was killed by signal " << p.signal << " ("
                      << strsignal(p.signal) << ")";
    r.exit_code = p.exit_code;
    r.console = std::move(p.out);
}

void In_Process(const Run_Options &options, const std::vector<std::string> &args,
                const fs::path &dir, Run_Result &r) {
    // Start runs in this process, so directory, tick variable and console capture are changed
    // around the call and put back afterwards. The fields env, unset_env and timeout_seconds have
    // no part in this path.
    const Cwd_Guard cwd(dir);
    const char *tick = std::getenv("KEX_ASM_TICK");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string old_tick = tick ? tick : "";
    ::setenv("KEX_ASM_TICK", "0", 1);
    std::vector<std::string> all{options.argv0};
    all.insert(all.end(), args.begin(), args.end());
    // Called before capture begins, so what the hook prints does not end up in r.console.
    if (options.before) options.before();
    platform::Console_Capture(&r.console);
    r.exit_code =
        Start(all, Start_Options{.trace_to_file = options.trace_to_file, .replay = options.replay});
    platform::Console_Capture(nullptr);
    platform::Inject_Read_Failure(0);
    platform::Inject_Write_Failure(0);
    if (tick)
        ::setenv("KEX_ASM_TICK", old_tick.c_str(), 1);
    else
        ::unsetenv("KEX_ASM_TICK");
}
} // namespace

// ----- bytes -----------------------------------------------------------------

std::string Escape_Bytes(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        // The conversion matters where char is signed: byte 0xE9 would be negative and index
        // outside digits. As unsigned it gives "\xE9".
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += ch;
            } else {
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
    }
    return out;
}

::testing::AssertionResult Bytes_Equal(const std::string &expected, const std::string &actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    const std::size_t context = 32;
    // mismatch must not run past the shorter string. If one is a prefix of the other, the offset
    // is the shorter length: "abc" against "abcd" gives 3.
    std::size_t common = std::min(expected.size(), actual.size());
    std::size_t offset = static_cast<std::size_t>(
        std::mismatch(expected.begin(), expected.begin() + common, actual.begin()).first -
        expected.begin());
    // Up to 32 bytes before the difference are shown for orientation. For offset 40, from is 8 and
    // the bar stands between bytes 39 and 40. Neither from nor offset exceeds either size, so the
    // substr calls below cannot throw.
    const std::size_t from = offset > context ? offset - context : 0;
    auto around = [&](const std::string &s) {
        std::string text = from > 0 ? "..." : "";
        text += "\"" + Escape_Bytes(s.substr(from, offset - from)) + "\" | \"" +
                Escape_Bytes(s.substr(offset, context)) + "\"";
        if (offset + context < s.size()) text += "...";
        return text;
    };
    auto around_hex = [&](const std::string &s) {
        return Hex_Bytes(s.substr(from, offset - from)) + " | " +
               Hex_Bytes(s.substr(offset, context));
    };
    // Binary data (anything but printable text, tabs and line ends) also gets a hex view.
    auto binary = [&](const std::string &s) {
        // Looks at the displayed window alone, so binary bytes elsewhere do not bring up the hex
        // view.
        return std::any_of(s.begin() + std::min(from, s.size()),
                           s.begin() + std::min(offset + context, s.size()), [](char ch) {
                               unsigned char c = static_cast<unsigned char>(ch);
                               return (c < 0x20 && c != '\r' && c != '\n' && c != '\t') ||
                                      c >= 0x7F;
                           });
    };
    std::ostringstream msg;
    msg << "bytes differ: expected " << expected.size() << " bytes, actual " << actual.size()
        << " bytes; first difference at offset " << offset << " (0x" << std::hex << std::uppercase
        << offset << std::dec << ")\n"
        << "  expected: " << around(expected) << "\n"
        << "  actual:   " << around(actual) << "\n";
    if (binary(expected) || binary(actual))
        msg << "  expected: " << around_hex(expected) << "\n"
            << "  actual:   " << around_hex(actual) << "\n";
    msg << "  (what follows | starts at the first difference)";
    return ::testing::AssertionFailure() << msg.str();
}

std::string Hex_Bytes(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses Hex_Bytes, but takes either case and blanks anywhere, even between the two digits of a
// byte. Throws invalid_argument on other characters or an odd digit count.
std::string From_Hex(const std::string &hex) {
    std::string out;
    // Holds the high digit until its partner arrives, -1 if none is waiting. "3E" stores 3, then
    // yields 3 * 16 + 14 = 62.
    int pending = -1;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        char c = hex[i];
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            throw std::invalid_argument("From_Hex: '" + std::string(1, c) + "' at position " +
                                        std::to_string(i) + " is not a hex digit");
        if (pending < 0) {
            pending = v;
        } else {
            out += static_cast<char>(pending * 16 + v);
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("From_Hex: odd number of hex digits");
    return out;
}

// ----- objdump ---------------------------------------------------------------

bool Objdump_Available() {
    return !Find_Program("objdump").empty();
}

// Disassembles raw bytes as 32-bit code through the same scratch-directory runner, with objdump in
// place of the assembler. Returns normalised instruction text without addresses or bytes; origin
// shifts the addresses objdump computes, such as jump targets.
std::vector<std::string> Objdump_Intel(const std::string &image, std::uint32_t origin) {
    if (image.empty()) return {}; // objdump refuses an empty file
    Run_Options options;
    options.program = "objdump";
    options.argv0 = "objdump";
    // The C locale keeps objdump's messages untranslated.
    options.env = {{"LC_ALL", "C"}};
    std::vector<std::string> args = {"-D", "-b", "binary", "-mi386", "-Mintel"};
    if (origin != 0) {
        std::ostringstream vma;
        vma << "--adjust-vma=0x" << std::hex << origin;
        args.push_back(vma.str());
    }
    args.push_back("image.bin");
    Run_Result r = Run_Kex_With(options, args, {{"image.bin", image}}, "");
    std::vector<std::string> lines;
    if (r.exit_code != 0) {
        ADD_FAILURE() << "objdump failed (exit " << r.exit_code << "):\n" << r.console;
        return lines;
    }
    // Instruction lines look like "   1b:\t3e 8b 05 00 10 00 00 \tmov    eax,...";
    // continuation lines carry only the address and more bytes.
    std::istringstream in(r.console);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab1 = line.find('\t');
        // Header and label lines have no tab directly after a colon and are dropped here;
        // continuation lines fail the test for a second tab below.
        if (tab1 == std::string::npos || tab1 == 0 || line[tab1 - 1] != ':') continue;
        std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        std::string text = Normalise_Instruction(line.substr(tab2 + 1));
        if (!text.empty()) lines.push_back(text);
    }
    return lines;
}

// ----- fixture cases ---------------------------------------------------------

std::string Read_File(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream bytes;
    // For an empty file this sets failbit on bytes, not on in, and the result is an empty string.
    // That is why in.bad() is checked rather than the state of bytes.
    bytes << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes.str();
}

void Write_File(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Sorts a case directory into arguments, input, expectations and sources. Special names count at
// the top level alone: "args" is the argument list, while "inc/args" is an ordinary source file.
Fixture_Case Load_Case(const fs::path &dir) {
    Fixture_Case c;
    c.name = dir.filename().string();
    c.dir = dir;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), dir).generic_string();
        const std::string bytes = Read_File(entry.path());
        if (rel == "args") {
            std::istringstream lines(bytes);
            std::string line;
            while (std::getline(lines, line)) {
                // Accepts files with CRLF line ends. Blank lines are skipped, so an empty argument
                // cannot be expressed.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                // The search restarts at the beginning after each replacement, so
                // kCase_Output_Name must not contain "$OUT", or the loop would never end.
                for (std::size_t at; (at = line.find("$OUT")) != std::string::npos;)
                    line.replace(at, 4, kCase_Output_Name);
                c.args.push_back(line);
            }
        } else if (rel == "stdin") {
            c.stdin_text = bytes;
        } else if (rel == "expected_console") {
            c.has_expected_console = true;
            c.expected_console = bytes;
        } else if (rel == "expected_output.bin") {
            c.has_expected_output = true;
            c.expected_output = bytes;
        } else if (rel == "expected_ods") {
            c.has_expected_ods = true;
            c.expected_ods = bytes;
        } else if (rel == "expected_out_txt") {
            c.has_expected_out_txt = true;
            c.expected_out_txt = bytes;
        } else if (rel == "expected_exit") {
            // stoi stops at the first character that does not fit, so the rest is checked too:
            // "3\n" is accepted with used = 1, "3x" is refused.
            std::size_t used = 0;
            try {
                c.expected_exit = std::stoi(bytes, &used);
            } catch (const std::exception &) {
                used = 0;
            }
            if (used == 0 || bytes.find_first_not_of(" \t\r\n", used) != std::string::npos)
                throw std::runtime_error(entry.path().string() + ": not a number");
        } else if (rel.rfind("expected_", 0) == 0) {
            // Refusing unknown names keeps a misspelt expectation from being taken for a source
            // and silently never compared.
            throw std::runtime_error(entry.path().string() + ": unknown expected_* file");
        } else {
            c.sources.emplace_back(rel, bytes);
        }
    }
    // Directory iteration has no defined order; sorting makes the list the same on each machine.
    std::sort(c.sources.begin(), c.sources.end());
    return c;
}

std::vector<fs::path> List_Cases(const fs::path &cases_dir) {
    std::vector<fs::path> cases;
    std::error_code ec;
    // A missing directory gives an empty list instead of an exception.
    if (!fs::is_directory(cases_dir, ec)) return cases;
    for (const auto &entry : fs::directory_iterator(cases_dir))
        if (entry.is_directory()) cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    return cases;
}

::testing::AssertionResult In_Order(const std::string &text,
                                    const std::vector<std::string> &groups) {
    // The search resumes behind the previous match, so matches cannot overlap: "ab" then "ba" is
    // not found in "aba".
    std::size_t at = 0;
    for (const std::string &group : groups) {
        const std::size_t pos = text.find(group, at);
        if (pos == std::string::npos)
            return ::testing::AssertionFailure()
                   << "not found after offset " << at << ": \"" << Escape_Bytes(group) << "\"";
        at = pos + group.size();
    }
    return ::testing::AssertionSuccess();
}

Run_Result Run_Kex_Source(const std::string &file, const std::string &source,
                          const std::vector<std::string> &options, const File_List &more) {
    std::vector<std::string> args = options;
    args.push_back(file);
    args.push_back("out.bin");
    File_List files = {{file, source}};
    // Files are written in list order, so an entry in more with the same name as file replaces
    // source.
    files.insert(files.end(), more.begin(), more.end());
    return Run_Kex(args, files);
}
