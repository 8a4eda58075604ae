// -listing=FILE against golden files: each directory under tests/cmd_line/listing/ holds
// the sources of one run (a.asm includes the others), expected.lst, the listing it must
// write, and perhaps `options`, more arguments for the run, one a line (-format=elf).
// KEX_UPDATE_EXPECTED=1 rewrites expected.lst from the run (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Listing_Cases reads this directory when the tests are registered, so a new subdirectory becomes
// a case without a change here.
const fs::path kListingDir = fs::path(KEX_TESTS_DIR) / "cmd_line" / "listing";

struct Listing_Run {
    Run_Result result;
    // Tells a run that wrote no listing from one that wrote an empty one; `listing` is empty in
    // both.
    bool written = false;
    std::string listing;
};

// Runs the assembler in a directory kept through `keep_dir`, so that the listing can be read
// before the directory is removed here. `args` must name the listing out.lst, the one name looked
// for.
Listing_Run Run_Listing(const std::vector<std::string> &args, const File_List &files) {
    std::string dir;
    Run_Options o;
    o.keep_dir = &dir;
    Listing_Run l;
    l.result = Run_Kex_With(o, args, files);
    l.written = fs::exists(fs::path(dir) / "out.lst");
    if (l.written) l.listing = Read_File(fs::path(dir) / "out.lst");
    // With an error code, a removal that fails does not throw and so does not fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return l;
}

class Listing_Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Listing_Golden, Matches_Expected_Listing) {
    const fs::path dir = kListingDir / GetParam();
    File_List sources;
    std::vector<std::string> args = {"-quiet", "-no_trace", "-listing=out.lst"};
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        // The golden file is kept out of the run's sources. The walk is recursive, so a case may
        // have subdirectories.
        if (!e.is_regular_file() || e.path().filename() == "expected.lst") continue;
        if (e.path().filename() == "options") {
            std::istringstream lines(Read_File(e.path()));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty()) args.push_back(line);
            continue;
        }
        // The name is relative to the case: sub/b.asm stays sub/b.asm in the run, where an include
        // can find it.
        sources.push_back({fs::relative(e.path(), dir).string(), Read_File(e.path())});
    }
    args.insert(args.end(), {"a.asm", "out.bin"});
    const Listing_Run l = Run_Listing(args, sources);
    // Must come before the update below, or a run without a listing would replace the golden file
    // with an empty one.
    ASSERT_TRUE(l.written);
    const char *update = std::getenv("KEX_UPDATE_EXPECTED");
    if (update != nullptr && std::string(update) == "1") {
        Write_File(dir / "expected.lst", l.listing);
        return;
    }
    // Only the listing is compared, not the exit code, so a case may hold sources with errors.
    EXPECT_TRUE(Bytes_Equal(Read_File(dir / "expected.lst"), l.listing));
}

std::vector<std::string> Listing_Cases() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(kListingDir))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting keeps the order of the tests the same
    // everywhere.
    std::sort(names.begin(), names.end());
    return names;
}

// The directory name becomes the end of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Listings, Listing_Golden, ::testing::ValuesIn(Listing_Cases()),
                         [](const auto &info) { return info.param; });

TEST(Listing, The_Same_Listing_Whatever_Else_The_Run_Writes) {
    const File_List files = {{"a.asm", "nop\r\nbogus\r\n"}};
    const Listing_Run plain = Run_Listing({"-listing=out.lst", "a.asm", "out.bin"}, files);
    const Listing_Run build = Run_Listing({"-quiet", "-gnu_errors", "-no_trace", "-deps=out.d",
                                           "-listing=out.lst", "a.asm", "out.bin"},
                                          files);
    EXPECT_EQ(plain.listing, build.listing);
    // nop is the one byte 90 at address 0, so bogus stands at address 1, with no bytes of its own
    // and its error below it. No label is defined, so nothing follows the symbols heading.
    EXPECT_EQ(";;  line  d address  position bytes                    source\n"
              "        0 ======== a.asm\n"
              "     1  0 00000000 00000000 90                       nop\n"
              "     2  0 00000001                                   bogus\n"
              ";; error: Unknown Instruction bogus\n"
              "\n;; symbols by address\n",
              plain.listing);
    // A run that fails writes its listing all the same; one without a pass writes none.
    const Listing_Run failed = Run_Listing({"-listing=out.lst", "a.asm", "no/dir/out.bin"}, files);
    EXPECT_EQ(1, failed.result.exit_code);
    EXPECT_EQ(plain.listing, failed.listing);
    const Listing_Run none = Run_Listing({"-listing=out.lst", "none.asm", "out.bin"}, files);
    EXPECT_EQ(1, none.result.exit_code);
    EXPECT_FALSE(none.written);
}

} // namespace
