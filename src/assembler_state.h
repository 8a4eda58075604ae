// The whole state of one assembly, grouped by lifetime: the run (options, file names,
// symbol tables, output image, output channels), the pass (counters, modes, lexer and
// include contexts, current records) and the statement (keyword lookup result, operand
// records, memory operand descriptor). Reset() starts a fresh assembly.
// The parts a lower room needs are defined in that room's own header (the reporters'
// channel and location, the symbol tables, the output image) and reached there through
// a reference of their own type (g_report, g_location, g_tables, g_table_pass, g_image,
// g_image_pass), bound to this object in assembler_state.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "encodings/forms.h"
#include "encodings/modrm.h"
#include "encodings/output_image.h"
#include "labels/symbol_tables.h"
#include "parser/keywords.h"
#include "parser/replay.h"
#include "platform/platform.h"
#include "util/listing.h"
#include "util/options.h"
#include "util/report_state.h"

inline constexpr std::uint32_t kIncludeLevels = 2048;

struct PARAM_STRU {
    std::uint32_t par_type = 0; // 0: not written by this statement
    std::uint32_t par_value = 0;
    std::uint32_t par_size = 0;
    const std::uint8_t *par_tkn_start = nullptr;
    std::uint32_t par_tkn_size = 0;
    // A bracketed label, or an immediate's value, that pass 1 had not met yet at this point.
    bool par_forward = false;
    // An immediate: written with a minus; its digits did not fit 32 bits.
    bool par_minus = false;
    bool par_too_big = false;
};

// What one statement did in one pass, as the statement log keeps it.
struct Stmt_Log_Entry {
    std::uint64_t placed = 0; // bytes emitted or reserved
    bool reported = false;    // a report that voids an instruction was made in it
    bool instruction = false;
};

// A source file as read: read once per run and kept once, shared by every include level
// and both passes. The text is followed by the lexer's end mark and zero bytes.
struct Source_Text {
    platform::File_Id id;
    std::unique_ptr<std::uint8_t, platform::Big_Deleter> bytes;
    std::uint64_t size = 0;
};

// A name that led to a source text: the text, and the name it was found as (through
// the include directories).
struct Source_Name {
    std::size_t index;
    std::string found_as;
};

struct Run_State : Report_Run_State, Table_Run_State, Image_Run_State, Listing_State {
    // what the command line asked for, and the state of its scan
    Cmd_Options opt;
    std::string main_lp_cmd_line;
    std::uint32_t p1_parse_status = 1, p1_parse_mode = 1, cmd_line_file_crt = 0;

    // Every source file read, each once, in reading order (names as opened).
    std::vector<std::string> files_read;
    std::unordered_set<std::string> files_read_set;

    std::uint32_t time_start = 0, time_end = 0;
    // An observable for tests and the fuzzer: out_crt at the end of each pass.
    std::uint32_t pass_end_out_crt[3] = {};
    // Another, kept only when log_statements is set: what each statement did in each
    // pass, in source order.
    bool log_statements = false;
    std::vector<Stmt_Log_Entry> stmt_log[3];

    // The record each procedure definition created in pass 1 (-1 when refused), in
    // source order: pass 2 compares it with the record it selects by name.
    std::vector<std::int32_t> proc_created;

    // Constants, structure layouts and named frame slots (pass 1 records them).
    std::vector<Pending_Constant> constants_pending;
    std::vector<Stru_Layout> layouts; // by structure record
    std::unordered_map<std::string, std::int32_t> layout_by_name;
    std::unordered_map<std::string, Frame_Slot> frame_slots; // by procedure ordinal and name
    // the texts of the files read, each once, and the names that led to them
    std::vector<std::unique_ptr<Source_Text>> sources;
    std::unordered_map<std::string, Source_Name> source_names;
    // the paths those texts were found as (a path read once is not opened again)
    std::unordered_map<std::string, std::size_t> source_paths;
    // The lines pass 2 may step over (parser/replay.h).
    Replay_State replay;
};

struct Pass_State : Report_Pass_State, Table_Pass_State, Image_Pass_State {
    // An include went deeper than kIncludeLevels in this pass (reported once).
    bool include_too_deep = false;

    // lexer
    std::string source_key; // the file being opened, as the source names it
    std::uint8_t char_crt = 0, char_old = 0;
    const std::uint8_t *lex_pos = nullptr;  // byte in hand (the one that ended a token)
    const std::uint8_t *lex_end = nullptr;  // end of the current file's text
    const std::uint8_t *lex_text = nullptr; // start of the text being scanned
    // Set by a handler that took the line's text up to here itself: the lexer goes on
    // from this byte (on the same line, or its end), in this status.
    const std::uint8_t *lex_resume = nullptr;
    std::uint32_t lex_resume_status = 5; // PARSE_STATUS_IDLE
    std::uint64_t line_seq = 0;          // line starts the scanners met in this pass
    // times N: the repetitions in hand (0: none), and the address of the times
    // statement, which is $ in every repetition.
    std::uint32_t times_depth = 0;
    std::uint32_t times_addr = 0;

    // statement layer
    std::uint32_t parse_mode = 0, parse_hll_mode = 0;
    std::uint32_t parse_mode_old = 0, parse_hll_mode_old = 0;
    std::uint32_t proc_definition_nr = 0; // procedure definitions met in this pass
    bool proc_code_begun = false;         // the current procedure's entry code was placed

    // The statement in hand, from its keyword to its end: the keyword as written and its
    // line (the keyword is kept in Image_Pass_State), the reports made before it (less
    // those that keep pass 1's bytes), the bytes placed before it, and whether it is an
    // instruction (not data, not a directive).
    std::uint32_t stmt_line = 0;
    std::uint32_t stmt_errors = 0;
    std::uint64_t stmt_placed = 0;
    std::uint64_t stmt_stored = 0;
    bool stmt_open = false;
    bool stmt_instruction = false;
};

struct Stmt_State {
    std::uint32_t token_type = 0;
    Keyword_Handler token_method = nullptr;
    const Keyword_Entry *token_params = nullptr;

    std::uint32_t flag_ptr = 0, flag_byte = 0, flag_word = 0, flag_dword = 0;
    PARAM_STRU par_base0[64];
    Modrm_Descriptor modrm; // the memory operand of the bracketed expression in hand

    std::string sz_expression;

    // The keyword last found, as written (a report about its statement shows it).
    const std::uint8_t *keyword_start = nullptr;
    std::uint32_t keyword_size = 0;

    // A statement of a mnemonic from the table of forms: its keyword and operands so far.
    std::int32_t form_mnemonic = -1; // index in Mnemonics(); -1: none open
    const std::uint8_t *form_keyword = nullptr;
    std::uint32_t form_keyword_size = 0;
    bool form_void = false;  // an operand was reported: the statement places nothing
    bool flag_short = false; // `short` before a jump target
    std::uint32_t form_op_count = 0;
    Operand form_ops[3];

    // Address of the current statement's start ($), and the name written before equ.
    std::uint32_t stmt_addr = 0;
    const std::uint8_t *equ_name = nullptr;
    std::uint32_t equ_name_size = 0;
    std::uint64_t equ_name_seq = 0;

    // The names of a global (false) or extern (true) statement.
    bool names_extern = false;

    // The include in hand was written %include: it takes a quoted name.
    bool include_quoted = false;
    // The unit of the resb, resw or resd in hand (1, 2, 4).
    std::uint32_t res_unit = 1;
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
