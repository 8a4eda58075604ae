// In-process helpers for the statement-layer tests: a fresh assembler state whose
// trace log goes to a scratch file and whose console text is captured, so that a
// test can call one routine and look at exactly the records and bytes it produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

#include "assembler_state.h"
#include "encodings/output_image.h"
#include "kex_asm.h"
#include "platform/platform.h"

namespace kex_test {

inline const std::uint8_t *U8(std::string_view s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}
inline std::uint32_t Size(std::string_view s) {
    return static_cast<std::uint32_t>(s.size());
}

// Message trace record: "\r\n", the text, a zero byte.
inline std::string Msg(std::string_view text) {
    std::string r = "\r\n";
    r.append(text);
    r.push_back('\0');
    return r;
}
// Inline trace record: the text and a zero byte.
inline std::string Inl(std::string_view text) {
    std::string r(text);
    r.push_back('\0');
    return r;
}
inline std::string Dec(long v) {
    return "dec=" + std::to_string(v) + " ";
}
inline std::string Hexa(const char *lower_hex) {
    return std::string("hexa=") + lower_hex + " ";
}

// A fresh assembly state with the trace log in a scratch file, the console captured,
// pass 1 reading line 3 of "t.asm", and (on request) the output image allocated. Take_Trace()
// returns what was traced since the last call.
class Fresh_State {
  public:
    explicit Fresh_State(bool with_image = false) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("kex_parser_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
                 ".ods");
        Begin_Assembly(Trace_To::File, path_.string());
        platform::Console_Capture(&console);
        if (with_image) Allocate_Output_Image();
        g.pass.pass_nr = 1;
        // As if line 3 of "t.asm" were being read, so that reports have a location.
        g.pass.include_ctx0.resize(1);
        g.pass.include_ctx0[0].include_file_name = "t.asm";
        g.pass.include_ctx0[0].include_line_crt = 3;
        g.pass.include_level = 0;
    }
    ~Fresh_State() {
        platform::Console_Capture(nullptr);
        g.Reset();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    Fresh_State(const Fresh_State &) = delete;
    Fresh_State &operator=(const Fresh_State &) = delete;

    std::string Take_Trace() {
        g.run.ods.Close();
        std::ifstream in(path_, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        g.run.ods.Open(path_.string().c_str()); // starts the file anew
        return all;
    }

    // The bytes emitted so far (the first out_crt bytes of the image).
    std::string Image() const {
        const std::uint8_t *buf = g.run.lp_out_buff.get();
        if (buf == nullptr) return {};
        return std::string(reinterpret_cast<const char *>(buf), g.pass.out_crt);
    }

    std::string console;

  private:
    std::filesystem::path path_;
};

} // namespace kex_test
