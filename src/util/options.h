// What the command line asks of one run, in one record: the command line fills it
// (cmd_line/, in the assembler state's run part), the rest of the run only reads it,
// the rooms below the state through g_options.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *kTraceFileName = "ods.txt"; // the trace log unless -trace=
inline constexpr const char *kOutTextName = "out.txt";   // the messages with -out_text

// The kind of output file (-format=).
enum class Output_Format : std::uint8_t {
    bin, // the flat image: exactly the bytes placed, from position 0
    elf, // a Linux i386 executable: headers, then the image, loaded at a fixed address
};

struct Cmd_Options {
    // file names by position: the program's own name, the input, the output
    std::string sz_filename_myself, sz_filename_in, sz_filename_out;
    bool flag_filename_in = false; // an input file name was given (it may be empty)

    bool flag_option_help = false;   // -h, -help
    bool flag_option_labels = false; // -show_labels
    bool flag_option_procs = false;  // -show_procs
    bool flag_option_strucs = false; // -show_strucs
    bool flag_option_files = false;  // -show_files
    bool flag_option_errors = false; // -no_errors
    bool out_text = false;           // -out_text: the messages go to out.txt

    bool trace = true;                       // false with -no_trace
    std::string trace_file = kTraceFileName; // -trace=FILE
    std::string listing_file;                // -listing=FILE; empty: no listing
    std::vector<std::string> include_paths;  // -include_path=DIR, in the order given
    bool gnu_errors = false;                 // -gnu_errors
    std::string deps_file;                   // -deps=FILE; empty: no dependency file
    bool quiet = false;                      // -quiet

    Output_Format format = Output_Format::bin; // -format=bin|elf
};

// Every file a run with these options may write, in the order the run writes them.
struct Written_File {
    const char *role; // "output", "messages", "trace", "listing", "dependencies"
    std::string name;
};
inline std::vector<Written_File> Files_Written(const Cmd_Options &o) {
    std::vector<Written_File> files;
    if (o.trace) files.push_back({"trace", o.trace_file});
    if (o.out_text) files.push_back({"messages", kOutTextName});
    files.push_back({"output", o.sz_filename_out});
    if (!o.listing_file.empty()) files.push_back({"listing", o.listing_file});
    if (!o.deps_file.empty()) files.push_back({"dependencies", o.deps_file});
    return files;
}

extern const Cmd_Options &g_options;
