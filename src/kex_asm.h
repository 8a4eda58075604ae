// Start and end of one run of the assembler.
#pragma once
#include <string>
#include <vector>

struct Start_Options {
    bool trace_to_file = true; // false: trace records are formatted and dropped
};

// One whole run: arguments as the shell split them (the program's name first).
// Returns the exit code: 0 when the output was written (source errors included) or for
// -h/-help, 1 when the run could not do what was asked.
int Start(const std::vector<std::string> &args, const Start_Options &options = {});
int End_App();
void Print_Timing(); // the timing report of End_App
void Parser_Main();
