// The whole state of one assembly, grouped by lifetime: the run (options, file names,
// symbol tables, output image, output channels), the pass (counters, modes, lexer and
// include contexts, current records) and the statement (keyword lookup result, operand
// records, memory operand descriptor). Reset() starts a fresh assembly.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "labels/symbol_tables.h"
#include "parser/keywords.h"
#include "util/trace_log.h"

inline constexpr std::uint32_t kIncludeLevels = 2048;

struct INCLUDE_CTX {
    std::string include_file_name;
    std::uint32_t include_line_crt = 0;
};

struct PARAM_STRU {
    std::uint32_t par_type = 0; // 0: not written by this statement
    std::uint32_t par_value = 0;
    std::uint32_t par_size = 0;
    const std::uint8_t *par_tkn_start = nullptr;
    std::uint32_t par_tkn_size = 0;
    // A bracketed label that pass 1 had not met yet at this point.
    bool par_forward = false;
};

struct Free_Deleter {
    void operator()(std::uint8_t *p) const { std::free(p); }
};

struct Run_State {
    // command line
    std::string sz_filename_myself, sz_filename_in, sz_filename_out;
    std::string main_lp_cmd_line;
    std::uint32_t flag_filename_in = 0;
    std::uint32_t flag_option_help = 0, flag_option_labels = 0, flag_option_procs = 0;
    std::uint32_t flag_option_strucs = 0, flag_option_files = 0, flag_option_errors = 0;
    std::uint32_t flag_debug_file = 0;
    std::uint32_t p1_parse_status = 1, p1_parse_mode = 1, cmd_line_file_crt = 0;

    // output channels
    Trace_Log ods;              // "ods.txt"
    int file_handle_debug = -1; // "out.txt"
    std::string debug_buffer;   // buffered text for "out.txt"
    bool debug_write_failed = false;

    std::uint32_t time_start = 0, time_end = 0;
    int exit_code = 0;

    // symbol tables
    Symbol_Table<LABEL_STRU> labels;
    Symbol_Table<PROC_STRU> procs;
    Symbol_Table<STRU_STRU> strus;
    Symbol_Table<SMEM_STRU> smems;

    // output image
    std::unique_ptr<std::uint8_t, Free_Deleter> lp_out_buff;
    bool image_overflow = false; // some byte fell outside the image in pass 2
    bool read_failed = false;    // a source or include file could not be read whole

    // Observables for tests and the fuzzer: reports made (silenced ones included), one
    // past the highest image index stored to, and out_crt at the end of each pass.
    std::uint32_t error_count = 0;
    std::uint64_t image_store_end = 0;
    std::uint32_t pass_end_out_crt[3] = {};

    // The record each procedure definition created in pass 1 (-1 when refused), in
    // source order: pass 2 compares it with the record it selects by name.
    std::vector<std::int32_t> proc_created;
};

struct Pass_State {
    std::uint32_t pass_nr = 0;
    std::uint32_t out_crt = 0;
    std::uint32_t addr_crt = 0;
    bool image_full_reported = false;
    // An include went deeper than kIncludeLevels in this pass (reported once).
    bool include_too_deep = false;

    // lexer
    std::int32_t include_level = -1;
    std::vector<INCLUDE_CTX> include_ctx0;
    std::uint32_t parse_status = 5;
    std::uint8_t char_crt = 0, char_old = 0;
    const std::uint8_t *lex_pos = nullptr; // byte in hand (the one that ended a token)
    const std::uint8_t *lex_end = nullptr; // end of the current file's text
    std::uint64_t token_seq = 0;           // tokens handed to the statement layer

    // statement layer
    std::uint32_t parse_mode = 0, parse_hll_mode = 0;
    std::uint32_t parse_mode_old = 0, parse_hll_mode_old = 0;
    std::int32_t proc_crt = -1, stru_crt = -1, smem_crt = -1;
    std::uint32_t proc_definition_nr = 0; // procedure definitions met in this pass
};

struct Stmt_State {
    std::uint32_t token_type = 0;
    Keyword_Handler token_method = nullptr;
    const Keyword_Entry *token_params = nullptr;

    std::uint32_t flag_ptr = 0, flag_byte = 0, flag_word = 0, flag_dword = 0;
    PARAM_STRU par_base0[64];

    // memory operand descriptor
    std::uint32_t factor_nr = 0;
    std::uint32_t flag_modrm_base = 0, modrm_base = 0;
    std::uint32_t flag_modrm_index = 0, modrm_index = 0;
    std::uint32_t flag_modrm_scale = 0, modrm_scale = 0;
    std::uint32_t flag_modrm_disp = 0, modrm_disp = 0;
    std::uint32_t flag_modrm_star = 0;
    std::uint32_t flag_modrm_narrow = 0; // an 8- or 16-bit register was named

    std::string sz_expression;
};

struct Assembler_State {
    Run_State run;
    Pass_State pass;
    Stmt_State stmt;

    void Reset() {
        run.~Run_State();
        new (&run) Run_State();
        pass = Pass_State{};
        stmt = Stmt_State{};
    }
};

extern Assembler_State g;
