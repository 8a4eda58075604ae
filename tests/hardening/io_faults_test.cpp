// Input and output faults through the real binary: each is said on the console, the
// run exits 1, and an output file that already exists keeps its bytes.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {
const std::string kSource = "nop\r\n";

bool Contains(const std::string &text, const std::string &what) {
    return text.find(what) != std::string::npos;
}

// A scratch folder outside the harness's own, for files that must exist before a run.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "kex_io.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
};
} // namespace

TEST(Io_Faults, Unreadable_Source_Is_Reported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the read failure is covered in-process "
                        "(In_Process_Faults.A_Failed_Read_Fails_The_Run)";
    Scratch s;
    Write_File(s.dir / "a.asm", kSource);
    fs::permissions(s.dir / "a.asm", fs::perms::none);
    const std::string name = (s.dir / "a.asm").string();
    const Run_Result r = Run_Kex({name, "out.bin"}, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.console, "Can not open include file:" + name)) << r.console;
    EXPECT_FALSE(r.output_exists);
}

TEST(Io_Faults, A_Directory_Is_No_Source_And_No_Include) {
    {
        const Run_Result r = Run_Kex({"sub", "out.bin"}, {{"sub/x.asm", kSource}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.console, "\r\nCan not open include file:sub")) << r.console;
        EXPECT_FALSE(r.output_exists);
    }
    // An include that names a folder is a missing include: reported, the rest assembles.
    const Run_Result r = Run_Kex({"a.asm", "out.bin"},
                                 {{"a.asm", "include sub\r\nnop\r\n"}, {"sub/x.asm", kSource}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(Contains(r.console, "\r\nCan not open include file:sub")) << r.console;
    EXPECT_TRUE(Bytes_Equal("\x90", r.output));
}

TEST(Io_Faults, Output_In_A_Missing_Or_Read_Only_Folder) {
    struct Case {
        const char *what;
        std::string output;
    } cases[] = {
        {"missing folder", "nodir/out.bin"},
        // /proc takes no new files, not even from root.
        {"folder that takes no files", "/proc/kex_out.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex({"a.asm", c.output}, {{"a.asm", kSource}}, c.output);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(Contains(r.console, "\r\nError:Can not create output file:" + c.output))
            << r.console;
        EXPECT_FALSE(r.output_exists);
    }
    if (::geteuid() == 0) return; // root writes into read-only folders
    Scratch s;
    fs::create_directory(s.dir / "ro");
    fs::permissions(s.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string out = (s.dir / "ro" / "out.bin").string();
    const Run_Result r = Run_Kex({"a.asm", out}, {{"a.asm", kSource}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.console, "\r\nError:Can not create output file:" + out)) << r.console;
}

// A 64 KiB tmpfs holds the old output; the new one (128 KiB) does not fit.
TEST(Io_Faults, Full_Disk_Leaves_The_Old_Output_In_Place) {
    Scratch s;
    const fs::path mnt = s.dir / "small";
    fs::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here; covered in-process "
                        "(In_Process_Faults.A_Failed_Write_Keeps_The_Old_Output)";
    struct Unmount {
        const fs::path &p;
        ~Unmount() { ::umount(p.c_str()); }
    } unmount{mnt};
    const std::string out = (mnt / "out.bin").string();
    Write_File(out, "old bytes");
    const Run_Result r = Run_Kex({"a.asm", out}, {{"a.asm", "org 1FFFFh\r\ndb 1\r\n"}}, out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.console, "\r\nError:Can not write output file:" + out)) << r.console;
    EXPECT_TRUE(Bytes_Equal("old bytes", Read_File(out)));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(mnt))
        ++entries;
    EXPECT_EQ(entries, 1u) << "the partial new file is removed";
    // A small output still fits and replaces the old one whole.
    const Run_Result ok = Run_Kex({"a.asm", out}, {{"a.asm", "db 1, 2\r\n"}}, out);
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_TRUE(Bytes_Equal("\x01\x02", Read_File(out)));
}

// A folder that takes no new files (immutable, which binds root too) holding an existing
// output: the run fails and the old file is not truncated in place.
TEST(Io_Faults, No_New_File_Beside_The_Output_Keeps_The_Old_One) {
    Scratch s;
    const fs::path dir = s.dir / "locked";
    fs::create_directory(dir);
    const std::string out = (dir / "out.bin").string();
    Write_File(out, "old bytes");
    const std::string lock = "chattr +i '" + dir.string() + "' 2>/dev/null";
    if (std::system(lock.c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available on this file system";
    struct Unlock {
        std::string cmd;
        ~Unlock() { (void)std::system(cmd.c_str()); }
    } unlock{"chattr -i '" + dir.string() + "'"};
    const Run_Result r = Run_Kex({"a.asm", out}, {{"a.asm", kSource}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.console, "\r\nError:Can not create output file:" + out)) << r.console;
    EXPECT_TRUE(Bytes_Equal("old bytes", Read_File(out)));
}
