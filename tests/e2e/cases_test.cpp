// Runs every directory under tests/e2e/cases/ as one test (the format is described
// in harness.h). With KEX_UPDATE_EXPECTED=1 the expected_* files are rewritten from
// the actual run instead:
//   expected_console     always
//   expected_output.bin  written when out.bin exists, removed when it does not
//   expected_exit        written when the exit code is not 0, removed when it is
//   expected_out_txt     written when out.txt exists, removed when it does not
//   expected_ods         rewritten only when the case already has one (create an
//                        empty expected_ods to start checking the trace log)
// Review the resulting diff before committing it.
#include "e2e/harness.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>

namespace fs = std::filesystem;

namespace {

const fs::path kCases_Dir = fs::path(KEX_TESTS_DIR) / "e2e" / "cases";

// The parameter is the case directory's name.
std::vector<std::string> Case_Names() {
    std::vector<std::string> names;
    for (const auto &dir : List_Cases(kCases_Dir))
        names.push_back(dir.filename().string());
    return names;
}

// Test names may hold only letters, digits and '_'; clashes get a number appended.
std::string Case_Test_Name(const ::testing::TestParamInfo<std::string> &info) {
    auto clean = [](const std::string &case_name) {
        std::string name;
        for (char c : case_name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name.empty() ? std::string("case") : name;
    };
    static std::map<std::string, std::string> names; // case name -> test name
    if (names.empty()) {
        std::map<std::string, int> seen;
        for (const auto &case_name : Case_Names()) {
            std::string name = clean(case_name);
            if (seen[name]++ > 0) name.append("_").append(std::to_string(seen[name]));
            names[case_name] = name;
        }
    }
    auto it = names.find(info.param);
    if (it != names.end()) return it->second;
    return clean(info.param).append("_").append(std::to_string(info.index));
}

bool Update_Mode() {
    const char *v = std::getenv("KEX_UPDATE_EXPECTED");
    return v && std::string(v) == "1";
}

void Write_Or_Remove(const fs::path &path, bool write, const std::string &bytes) {
    if (write) {
        Write_File(path, bytes);
    } else {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

void Update_Expected(const Fixture_Case &c, const Run_Result &r) {
    Write_File(c.dir / "expected_console", r.console);
    Write_Or_Remove(c.dir / "expected_output.bin", r.output_exists, r.output);
    Write_Or_Remove(c.dir / "expected_exit", r.exit_code != 0, std::to_string(r.exit_code) + "\n");
    Write_Or_Remove(c.dir / "expected_out_txt", r.out_txt_exists, r.out_txt);
    if (c.has_expected_ods) Write_File(c.dir / "expected_ods", r.ods);
    std::cout << "updated the expected files of " << c.dir.string() << "\n";
}

class Fixture_Cases : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Fixture_Cases);

TEST_P(Fixture_Cases, Matches_Expected_Files) {
    const Fixture_Case c = Load_Case(kCases_Dir / GetParam());
    SCOPED_TRACE("case directory " + c.dir.string());
    const Run_Result r = Run_Kex(c.args, c.sources, kCase_Output_Name, c.stdin_text);
    if (Update_Mode()) {
        Update_Expected(c, r);
        return;
    }
    ASSERT_TRUE(c.has_expected_console) << "the case has no expected_console; run kex_tests with "
                                           "KEX_UPDATE_EXPECTED=1 to record one";
    EXPECT_EQ(c.expected_exit, r.exit_code) << "exit code";
    EXPECT_TRUE(Bytes_Equal(c.expected_console, r.console)) << "console";
    if (c.has_expected_output) {
        EXPECT_TRUE(r.output_exists) << kCase_Output_Name << " was not written";
        EXPECT_TRUE(Bytes_Equal(c.expected_output, r.output)) << kCase_Output_Name;
    } else {
        EXPECT_FALSE(r.output_exists)
            << kCase_Output_Name << " was written, but the case has no expected_output.bin";
    }
    if (c.has_expected_ods) {
        EXPECT_TRUE(Bytes_Equal(c.expected_ods, r.ods)) << "ods.txt";
    }
    if (c.has_expected_out_txt) {
        EXPECT_TRUE(r.out_txt_exists) << "out.txt was not written";
        EXPECT_TRUE(Bytes_Equal(c.expected_out_txt, r.out_txt)) << "out.txt";
    }
    // Without the trace log (where pass 2 steps over lines it need not assemble again)
    // everything but the trace log is the same.
    std::vector<std::string> untraced_args = c.args;
    untraced_args.insert(untraced_args.begin(), "-no_trace");
    const Run_Result u = Run_Kex(untraced_args, c.sources, kCase_Output_Name, c.stdin_text);
    EXPECT_EQ(r.exit_code, u.exit_code) << "exit code without the trace log";
    EXPECT_TRUE(Bytes_Equal(r.console, u.console)) << "console without the trace log";
    EXPECT_TRUE(Bytes_Equal(r.output, u.output)) << kCase_Output_Name << " without the trace log";
    EXPECT_TRUE(Bytes_Equal(r.out_txt, u.out_txt)) << "out.txt without the trace log";
}

INSTANTIATE_TEST_SUITE_P(Cases, Fixture_Cases, ::testing::ValuesIn(Case_Names()), Case_Test_Name);

} // namespace
