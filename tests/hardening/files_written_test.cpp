// The files a run writes, through the real binary: no run writes over a file it reads
// (the same file by device and inode, whatever the name or link), every file is
// written beside its name and renamed into place, links planted under the names the
// run writes are replaced and never followed, FIFOs are refused without waiting, a
// signal leaves no half-written file, and memory follows the distinct source bytes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {
bool Contains(const std::string &text, const std::string &what) {
    return text.find(what) != std::string::npos;
}

// What a folder holds after a run: each entry by name, with the bytes of regular
// files, "-> target" for symbolic links and "fifo" for FIFOs.
using Entries = std::map<std::string, std::string>;

Entries List(const fs::path &dir) {
    Entries e;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            e[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_fifo())
            e[name] = "fifo";
        else if (entry.is_regular_file())
            e[name] = Read_File(entry.path());
        else
            e[name] = "?";
    }
    return e;
}

std::vector<std::string> Names(const Entries &e) {
    std::vector<std::string> names;
    for (const auto &[name, bytes] : e)
        names.push_back(name);
    return names;
}

struct Dir_Run {
    Run_Result r;
    Entries after;
};

// Runs `command` (a program and its arguments) in a fresh folder holding `files`, after
// the shell commands `setup` (links, FIFOs, limits) ran there; hands back what the
// folder holds afterwards.
Dir_Run Run_Command(const std::string &setup, const std::vector<std::string> &command,
                    const File_List &files) {
    std::string dir;
    Run_Options options;
    options.keep_dir = &dir;
    options.program = "/bin/sh";
    options.argv0 = "sh";
    options.timeout_seconds = 120; // the sanitizer build on a busy machine
    std::vector<std::string> all = {"-c", setup + "\nexec \"$@\"", "sh"};
    all.insert(all.end(), command.begin(), command.end());
    Dir_Run d;
    d.r = Run_Kex_With(options, all, files, "");
    d.after = List(dir);
    fs::remove_all(dir);
    return d;
}

// The same for kex_asm with `args`.
Dir_Run Run_After(const std::string &setup, const std::vector<std::string> &args,
                  const File_List &files) {
    std::vector<std::string> command = {KEX_ASM_BIN};
    command.insert(command.end(), args.begin(), args.end());
    return Run_Command(setup, command, files);
}

const std::string kSource = "nop\r\ndb 1, 2\r\n";
const std::string kImage = "\x90\x01\x02";

} // namespace

// The output under the name of the source, of an include, of a hard link or a symbolic
// link to either: refused before anything is written, every source as it was.
TEST(Files_Written, An_Output_That_Is_A_Source_Is_Refused) {
    const File_List files = {{"a.asm", "include b.asm\r\n" + kSource}, {"b.asm", "nop\r\n"}};
    struct Case {
        const char *what;
        std::string setup;
        std::string output;
        Entries extra; // beside a.asm, b.asm and ods.txt
    } cases[] = {
        {"the source itself", "", "a.asm", {}},
        {"the source by another path", "", "./a.asm", {}},
        {"an included file", "", "b.asm", {}},
        {"a hard link to the source", "ln a.asm h.bin", "h.bin", {{"h.bin", ""}}},
        {"a symbolic link to an include", "ln -s b.asm s.bin", "s.bin", {{"s.bin", "-> b.asm"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Dir_Run d = Run_After(c.setup, {"a.asm", c.output}, files);
        EXPECT_EQ(d.r.exit_code, 1);
        EXPECT_TRUE(Contains(d.r.console, "\r\nError:Can not create output file:" + c.output +
                                              "---------------------"))
            << d.r.console;
        Entries expected = {{"a.asm", files[0].second}, {"b.asm", files[1].second}};
        for (const auto &[name, bytes] : c.extra)
            expected[name] = bytes == "" ? files[0].second : bytes;
        Entries got = d.after;
        got.erase("ods.txt");
        EXPECT_EQ(got, expected);
    }
}

// Two of the files a run writes under one name (or two hard links of one file) would
// replace each other: the run writes none of them, says so, and exits 1; what stood
// there stays. (A symbolic link under a name is replaced, so it is no second name.)
TEST(Files_Written, One_File_Named_For_Two_Roles_Is_Refused) {
    const File_List files = {{"a.asm", kSource}, {"out.bin", "old"}};
    struct Case {
        const char *what;
        std::string setup;
        std::vector<std::string> args;
        std::string refused;
        Entries extra; // beside a.asm and out.bin
    } cases[] = {
        {"the trace log as the output", "", {"a.asm", "out.bin", "-trace=out.bin"}, "out.bin", {}},
        {"the listing as the output",
         "",
         {"-no_trace", "a.asm", "out.bin", "-listing=out.bin"},
         "out.bin",
         {}},
        {"the listing as the dependencies",
         "",
         {"-no_trace", "a.asm", "out.bin", "-listing=l.txt", "-deps=l.txt"},
         "l.txt",
         {}},
        {"the trace log as out.txt",
         "",
         {"-out_text", "-trace=out.txt", "a.asm", "out.bin"},
         "out.txt",
         {}},
        {"the output by another path",
         "",
         {"a.asm", "./out.bin", "-trace=out.bin"},
         "./out.bin",
         {}},
        {"the trace log a hard link of the output",
         "ln out.bin t.txt",
         {"a.asm", "out.bin", "-trace=t.txt"},
         "out.bin",
         {{"t.txt", "old"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Dir_Run d = Run_After(c.setup, c.args, files);
        EXPECT_EQ(d.r.exit_code, 1);
        EXPECT_TRUE(Contains(d.r.console, "Error:Can not create output file:" + c.refused))
            << d.r.console;
        Entries expected = {{"a.asm", kSource}, {"out.bin", "old"}};
        for (const auto &[name, bytes] : c.extra)
            expected[name] = bytes;
        EXPECT_EQ(d.after, expected);
    }
}

// A source named ods.txt (or out.txt, with -out_text) is read as it is, not truncated
// first; the trace log (out.txt) that would replace it is not written, the console says
// so, and the run goes on to write its output and exits 1. The same for a trace log, a
// listing or a dependency file named on the command line after a source, an include,
// or a link to one of them.
TEST(Files_Written, A_Trace_Log_Or_Out_Txt_That_Is_A_Source_Is_Not_Written) {
    const File_List with_include = {{"a.asm", "include b.asm\r\n"}, {"b.asm", kSource}};
    struct Case {
        const char *what;
        std::vector<std::string> args;
        File_List files;
        std::string refused;
        std::string setup = "";
        Entries also = {}; // written (or left) beside the sources and out.bin
    } cases[] = {
        {"the source is ods.txt", {"ods.txt", "out.bin"}, {{"ods.txt", kSource}}, "ods.txt"},
        {"an include is ods.txt",
         {"a.asm", "out.bin"},
         {{"a.asm", "include ods.txt\r\n"}, {"ods.txt", kSource}},
         "ods.txt"},
        {"the source is out.txt",
         {"-out_text", "out.txt", "out.bin"},
         {{"out.txt", kSource}},
         "out.txt",
         "",
         {{"ods.txt", ""}}},
        {"an include is out.txt",
         {"-out_text", "a.asm", "out.bin"},
         {{"a.asm", "include out.txt\r\n"}, {"out.txt", kSource}},
         "out.txt",
         "",
         {{"ods.txt", ""}}},
        {"-trace= names the source", {"a.asm", "out.bin", "-trace=a.asm"}, with_include, "a.asm"},
        {"-trace= names a link to an include",
         {"a.asm", "out.bin", "-trace=t.log"},
         with_include,
         "t.log",
         "ln -s b.asm t.log",
         {{"t.log", "-> b.asm"}}},
        {"-listing= names an include",
         {"-no_trace", "a.asm", "out.bin", "-listing=b.asm"},
         with_include,
         "b.asm"},
        {"-listing= names a link to the source",
         {"-no_trace", "a.asm", "out.bin", "-listing=l.txt"},
         with_include,
         "l.txt",
         "ln -s a.asm l.txt",
         {{"l.txt", "-> a.asm"}}},
        {"-deps= names the source",
         {"-no_trace", "-deps=a.asm", "a.asm", "out.bin"},
         with_include,
         "a.asm"},
        {"-deps= names a hard link to an include",
         {"-no_trace", "-deps=d.txt", "a.asm", "out.bin"},
         with_include,
         "d.txt",
         "ln b.asm d.txt",
         {{"d.txt", kSource}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Dir_Run d = Run_After(c.setup, c.args, c.files);
        EXPECT_EQ(d.r.exit_code, 1);
        EXPECT_EQ(d.r.console.find("Error:Can not create output file:" + c.refused),
                  d.r.console.rfind("Error:Can not create output file:" + c.refused))
            << "said once: " << d.r.console;
        EXPECT_TRUE(Contains(d.r.console, "\r\nError:Can not create output file:" + c.refused))
            << d.r.console;
        Entries expected = {{"out.bin", kImage}};
        for (const auto &[name, bytes] : c.files)
            expected[name] = bytes;
        for (const auto &[name, bytes] : c.also)
            expected[name] = bytes;
        Entries got = d.after;
        if (c.also.count("ods.txt") != 0) got["ods.txt"] = ""; // its records do not matter
        EXPECT_EQ(Names(got), Names(expected)) << "no stray files";
        for (const auto &[name, bytes] : expected) {
            ASSERT_EQ(got.count(name), 1u) << name;
            EXPECT_TRUE(Bytes_Equal(bytes, got.at(name))) << name;
        }
    }
    // With out.txt refused, the messages of the run reach the console, also those of the
    // lines before the include that turned out to be out.txt.
    const Dir_Run d =
        Run_After("", {"-out_text", "out.txt", "out.bin"}, {{"out.txt", "bogus\r\n"}});
    EXPECT_TRUE(Contains(d.r.console, "Unknown Instruction:bogus")) << d.r.console;
    const Dir_Run inc = Run_After("", {"-out_text", "a.asm", "out.bin"},
                                  {{"a.asm", "bogus\r\ninclude out.txt\r\n"}, {"out.txt", ""}});
    EXPECT_TRUE(Contains(inc.r.console,
                         "\r\n\r\nAssemble Pass:1\r\nError:Unknown Instruction:bogus\tIn "
                         "file:a.asm,line:[1] \r\nError:Can not create output file:out.txt"))
        << inc.r.console;
}

// Links planted under the names the run writes are replaced, so the files they point
// to stay as they were; a file with further hard links gets the new bytes in place.
TEST(Files_Written, Planted_Links_Are_Replaced_And_Hard_Links_Written_In_Place) {
    const Dir_Run d = Run_After("echo keep > victim; ln -s victim ods.txt; ln -s victim out.txt; "
                                "ln -s victim out.bin; echo old > h.bin; ln h.bin h2.bin",
                                {"-out_text", "a.asm", "out.bin"}, {{"a.asm", kSource}});
    EXPECT_EQ(d.r.exit_code, 0) << d.r.console;
    EXPECT_EQ(d.after.at("victim"), "keep\n");
    EXPECT_TRUE(Bytes_Equal(kImage, d.after.at("out.bin")));
    EXPECT_TRUE(Contains(d.after.at("out.txt"), "Assemble Pass:2"));
    EXPECT_TRUE(Contains(d.after.at("ods.txt"), "+++Parse file:"));
    EXPECT_EQ(d.after.at("h.bin"), "old\n");
    EXPECT_EQ(Names(d.after), (std::vector<std::string>{"a.asm", "h.bin", "h2.bin", "ods.txt",
                                                        "out.bin", "out.txt", "victim"}));

    const Dir_Run h =
        Run_After("echo old > h.bin; ln h.bin h2.bin", {"a.asm", "h.bin"}, {{"a.asm", kSource}});
    EXPECT_EQ(h.r.exit_code, 0) << h.r.console;
    EXPECT_TRUE(Bytes_Equal(kImage, h.after.at("h.bin")));
    EXPECT_TRUE(Bytes_Equal(kImage, h.after.at("h2.bin")));
    EXPECT_EQ(h.after.size(), 4u) << "no stray files";
}

// A FIFO under a name the run writes is refused at once: nobody reads it.
TEST(Files_Written, A_Fifo_Target_Is_Refused_Without_Waiting) {
    const Dir_Run out = Run_After("mkfifo out.bin", {"a.asm", "out.bin"}, {{"a.asm", kSource}});
    EXPECT_EQ(out.r.exit_code, 1);
    EXPECT_TRUE(Contains(out.r.console, "\r\nError:Can not create output file:out.bin"))
        << out.r.console;
    EXPECT_EQ(out.after.at("out.bin"), "fifo");

    const Dir_Run txt =
        Run_After("mkfifo out.txt", {"-out_text", "a.asm", "out.bin"}, {{"a.asm", kSource}});
    EXPECT_EQ(txt.r.exit_code, 1);
    EXPECT_TRUE(Contains(txt.r.console, "\r\nError:Can not create output file:out.txt"))
        << txt.r.console;

    // The trace log cannot be made and stays silent, as when its folder takes no files.
    const Dir_Run ods = Run_After("mkfifo ods.txt", {"a.asm", "out.bin"}, {{"a.asm", kSource}});
    EXPECT_EQ(ods.r.exit_code, 0);
    EXPECT_EQ(ods.after.at("ods.txt"), "fifo");
    EXPECT_TRUE(Bytes_Equal(kImage, ods.after.at("out.bin")));
}

// A file that includes itself is read once, whatever the nesting: the process needs
// about one copy of it, not one per level (2048 levels of 256 KiB would be 512 MiB).
TEST(Files_Written, A_Self_Including_File_Is_Kept_Once) {
    const std::string text = "include a.asm\r\n; " + std::string(256 * 1024, 'c') + "\r\nnop\r\n";
    const Dir_Run d = Run_After("", {"a.asm", "out.bin"}, {{"a.asm", text}});
    EXPECT_EQ(d.r.exit_code, 2); // "Include nesting too deep:" is reported
    EXPECT_EQ(d.after.at("out.bin").size(), 2048u);
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
    const Dir_Run t = Run_Command(
        "", {"/usr/bin/time", "-f", "%M", "-o", "rss.txt", KEX_ASM_BIN, "a.asm", "out.bin"},
        {{"a.asm", text}});
    ASSERT_EQ(t.after.count("rss.txt"), 1u) << t.r.console;
    // GNU time puts its figure on the last line (after "Command exited with ...").
    std::string rss = t.after.at("rss.txt");
    while (!rss.empty() && rss.back() == '\n')
        rss.pop_back();
    rss = rss.substr(rss.rfind('\n') + 1);
    EXPECT_LT(std::stol(rss), 200 * 1024) << "peak resident size in KiB";
}

// Memory that runs out while a file is read: "Out of memory:" with its name, exit 1, no
// output file (an old one is kept), and the console text so far is there.
TEST(Files_Written, Out_Of_Memory_Names_The_File) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
#endif
    // 600 MB of zero bytes (a sparse file) under a 300 MB address-space limit.
    const Dir_Run d = Run_After("truncate -s 600M big.asm; ulimit -v 307200", {"a.asm", "out.bin"},
                                {{"a.asm", "nop\r\ninclude big.asm\r\n"}, {"out.bin", "old"}});
    EXPECT_EQ(d.r.exit_code, 1);
    EXPECT_TRUE(Contains(d.r.console,
                         expect::kBanner +
                             "\r\na.asm\r\n\r\nAssemble Pass:1\r\nError:Out of memory:big.asm"))
        << d.r.console.substr(0, 400);
    EXPECT_TRUE(Contains(d.r.console, "---------------------\r\n")) << "the run ends normally";
    EXPECT_EQ(d.after.at("out.bin"), "old");
    EXPECT_EQ(d.after.size(), 4u) << "no stray files";
}

// The same for the output image and a symbol table: "Out of memory:" names them, exit 1,
// the old output is kept. (Limits with a margin: the image takes 16 MiB at the start;
// 120,000 labels need about 15 MB more for their records, names and index (the run fails
// for the label table between 24 and 36 MB of address space), a few labels much less.)
TEST(Files_Written, Out_Of_Memory_Names_The_Image_Or_The_Table) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
#endif
    std::string labels;
    for (int i = 0; i < 120000; ++i)
        labels += "L" + std::to_string(i) + ":\r\n";
    const struct {
        const char *what;
        std::string limit_kb;
        std::string source;
        const char *message;
    } cases[] = {
        {"the output image", "8192", "nop\r\n", "Error:Out of memory:output image"},
        {"the label table", "30720", labels, "Error:Out of memory:label table"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Dir_Run d = Run_After("ulimit -v " + c.limit_kb, {"-no_trace", "a.asm", "out.bin"},
                                    {{"a.asm", c.source}, {"out.bin", "old"}});
        EXPECT_EQ(d.r.exit_code, 1);
        EXPECT_TRUE(Contains(d.r.console, c.message)) << d.r.console.substr(0, 400);
        EXPECT_TRUE(Contains(d.r.console, "---------------------\r\n")) << "the run ends normally";
        EXPECT_EQ(d.after.at("out.bin"), "old");
        EXPECT_EQ(d.after.size(), 2u) << "no stray files";
    }
}

// SIGINT, SIGTERM and SIGHUP while the run writes (here: while it waits for a line after
// the usage text, with the trace log being written beside its name): the file beside
// the name is removed and the process ends as the signal would end it.
TEST(Files_Written, A_Signal_Leaves_No_File_Beside_Its_Name) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::string pattern = (fs::temp_directory_path() / "kex_sig.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path dir = pattern;
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all;
        sigemptyset(&all);
        sigaddset(&all, sig);
        posix_spawnattr_setsigdefault(&attr, &all); // the signal starts at its default
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        const fs::path old = fs::current_path();
        fs::current_path(dir);
        const char *argv[] = {"kex_asm", "-h", nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, KEX_ASM_BIN, &actions, &attr,
                                          const_cast<char *const *>(argv), environ);
        fs::current_path(old);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in[0]);
        ASSERT_EQ(spawned, 0);
        // Wait for the trace log's file beside its name.
        bool beside = false;
        for (int i = 0; i < 1000 && !beside; ++i) {
            for (const auto &e : fs::directory_iterator(dir))
                beside = beside || e.path().filename().string().rfind("ods.txt.", 0) == 0;
            if (!beside) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(beside);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into the wait
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(in[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(List(dir).empty()) << Names(List(dir)).size() << " files left";
        fs::remove_all(dir);
    }
}
