// Every message text the assembler prints.
#pragma once

inline constexpr const char *sz_err_000 = "\r\nError:";
inline constexpr const char *sz_err_001 = "Unknown Instruction:";
inline constexpr const char *sz_err_002 = "\r\nCan not open include file:";
inline constexpr const char *sz_err_003 = "Number too big:";
inline constexpr const char *sz_err_004 = "Empty string:";
inline constexpr const char *sz_err_005 = "Can not take string here:";
inline constexpr const char *sz_err_006 = "Can not create more labels:";
inline constexpr const char *sz_err_007 = "Empty label:";
inline constexpr const char *sz_err_008 = "Label already defined:";
inline constexpr const char *sz_err_009 = "Label should exist:";
inline constexpr const char *sz_err_010 = "Unknown number format:";
inline constexpr const char *sz_err_011 = "Need number:";
inline constexpr const char *sz_err_012 = "Label undefined:";
inline constexpr const char *sz_err_015 = "Bracket nesting not allowed:";
inline constexpr const char *sz_err_016 = "Expecting end bracket:";
inline constexpr const char *sz_err_017 = "Empty barckets?:";
inline constexpr const char *sz_err_019 = "Expecting start bracket:";
inline constexpr const char *sz_err_020 = "Orphan barackets here:";
inline constexpr const char *sz_err_021 = "Wrong address expresion:";
inline constexpr const char *sz_err_022 = "Unknown option/switch:";
inline constexpr const char *sz_err_023 = "Expecting end quote:";
inline constexpr const char *sz_err_024 = "Can not create more procedures:";
inline constexpr const char *sz_err_025 = "Expecting register here:";
inline constexpr const char *sz_err_026 = "USES outside PROC:";
inline constexpr const char *sz_err_027 = "ARG outside PROC:";
inline constexpr const char *sz_err_028 = "Undefined symbol:";
inline constexpr const char *sz_err_030 = "Unknown Mode or Menmonic:";
inline constexpr const char *sz_err_031 = "Can not use here:";
inline constexpr const char *sz_err_032 = "Unmached ENDP ?:";
inline constexpr const char *sz_err_033 = "Can not create more structures:";
inline constexpr const char *sz_err_034 = "Unmached ENDS ?:";
inline constexpr const char *sz_err_035 = "Pass dependant error ?:";
inline constexpr const char *sz_err_036 = "Structure already defined:";
inline constexpr const char *sz_err_037 = "Can NOT create more structure members:";

// Limits and faults the assembler reports beyond the classic table.
inline constexpr const char *sz_err_name_too_long = "Name too long:";
inline constexpr const char *sz_err_include_depth = "Include nesting too deep:";
inline constexpr const char *sz_err_image_full = "Output image full:";
inline constexpr const char *sz_err_register_size = "Wrong register size:";
inline constexpr const char *sz_err_size_mismatch = "Operand size mismatch:";
inline constexpr const char *sz_err_late_declaration = "Declaration after first instruction:";
inline constexpr const char *sz_err_create_file = "Can not create output file:";
inline constexpr const char *sz_err_write_file = "Can not write output file:";
inline constexpr const char *sz_err_read_file = "Can not read file:";

inline constexpr const char *sz_no_filename_in = "\r\nError:NO input filename specified";
inline constexpr const char *sz_banner = "\r\nKEX Assembler v0.03\r\n===================";
inline constexpr const char *sz_parse_finished = "\r\n[Parse Finished]\r\n";
inline constexpr const char *sz_msg_help =
    "\r\n-----------------------------------------------------------\r\nUsage: kex_asm "
    "[-option] <input_filename> <output_filename>\r\n >>>Options are:\r\n\t-h, -help \t==> "
    "print this help\r\n\t-show_labels\t==> show defined labels\r\n\t-show_procs \t==> show "
    "defined procedures\r\n\t-show_strucs \t==> show defined structures\r\n\t-show_files "
    "\t==> show parsed files\r\n\t-no_errors  \t==> do not report errors\r\n\t-out_text   "
    "\t==> redir messages to out.txt\r\n-----------------------------------------------------"
    "------";
