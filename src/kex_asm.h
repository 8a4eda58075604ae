// Start and end of one run of the assembler.
#pragma once
#include <string>
#include <vector>

struct Start_Options {
    bool trace_to_file = true;   // false: trace records are formatted and dropped
    bool log_statements = false; // keep what each statement placed and whether it reported
    bool replay = true;          // false: pass 2 assembles every line (no line is stepped over)
};

// Where the trace log of a fresh assembly goes: held in memory until the command line
// says (Start), formatted and dropped, or into a file.
enum class Trace_To { Held, Discarded, File };

// A fresh assembly in this process: the whole state as new, the clock read, the trace log
// as asked (trace_file names the file for Trace_To::File). Start, the tests and the
// fuzzers all begin here.
void Begin_Assembly(Trace_To trace, const std::string &trace_file = {});

// One whole run: arguments as the shell split them (the program's name first).
// Returns the exit code: 0 when nothing was reported (or for -h/-help), 1 when the run
// could not do what was asked, 2 when the output was written but errors were reported.
int Start(const std::vector<std::string> &args, const Start_Options &options = {});
int End_App();
void Print_Timing(); // the timing report of End_App
// Both passes over the input named in the state, from clearing the symbol tables to
// writing the output.
void Parser_Main();
