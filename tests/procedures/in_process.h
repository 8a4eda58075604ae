// Both passes over a source in process, with the trace log discarded and the console
// captured; the tables stay in g for the test to look at until the object goes.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "assembler_state.h"
#include "kex_asm.h"
#include "platform/platform.h"

namespace proc_expect {

class In_Process_Run {
  public:
    explicit In_Process_Run(const std::string &source) {
        static int counter = 0;
        path_ =
            std::filesystem::temp_directory_path() / ("kex_proc_run_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(counter++) + ".asm");
        std::ofstream(path_, std::ios::binary) << source;
        Begin_Assembly(Trace_To::Discarded);
        platform::Console_Capture(&console);
        g.run.opt.sz_filename_in = path_.string();
        g.run.opt.flag_filename_in = true;
        Parser_Main();
        platform::Console_Capture(nullptr);
    }
    ~In_Process_Run() {
        g.Reset();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    In_Process_Run(const In_Process_Run &) = delete;
    In_Process_Run &operator=(const In_Process_Run &) = delete;

    std::string File() const { return path_.string(); }
    // The console between the pass headers and the timing report.
    static std::string Passes(const std::string &pass1, const std::string &pass2) {
        return "\r\n\r\nAssemble Pass:1" + pass1 +
               "\r\n[Parse Finished]\r\n\r\n\r\nAssemble Pass:2" + pass2 +
               "\r\n[Parse Finished]\r\n";
    }

    std::string console;

  private:
    std::filesystem::path path_;
};

} // namespace proc_expect
