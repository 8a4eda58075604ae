// Every message text the assembler prints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

inline constexpr const char *sz_err_000 = "\r\nError:";
// Printed as it stands, not as a report: never silenced, no location.
inline constexpr const char *sz_err_002 = "\r\nCan not open include file:";

// Every report the assembler makes, by its id; the texts and the way each is reported
// stand in kMessages below, in the order of the ids.
enum class Msg_Id : std::uint8_t {
    Unknown_Instruction,
    Number_Too_Big,
    Empty_String,
    String_Not_Here,
    Too_Many_Labels,
    Empty_Label,
    Label_Already_Defined,
    Label_Should_Exist,
    Unknown_Number_Format,
    Need_Number,
    Label_Undefined,
    Bracket_Nesting,
    Expecting_End_Bracket,
    Empty_Brackets,
    Expecting_Start_Bracket,
    Orphan_Brackets,
    Wrong_Address_Expression,
    Unknown_Option,
    Expecting_End_Quote,
    Too_Many_Procedures,
    Expecting_Register,
    Uses_Outside_Proc,
    Arg_Outside_Proc,
    Undefined_Symbol,
    Unknown_Mode,
    Cannot_Use_Here,
    Unmatched_Endp,
    Too_Many_Structures,
    Unmatched_Ends,
    Pass_Dependent,
    Structure_Already_Defined,
    Too_Many_Members,
    Name_Too_Long,
    Include_Too_Deep,
    Image_Full_Here,
    Image_Full,
    Wrong_Register_Size,
    Size_Mismatch,
    Late_Declaration,
    Cannot_Create_File,
    Cannot_Write_File,
    Cannot_Read_File,
    Invalid_Operand,
    Missing_Operand,
    Jump_Out_Of_Range,
    Entry_Outside_Segment,
    Refused_File,
    Out_Of_Memory,
    Count
};

// How a report is made. Every report writes its trace record, counts in status.errors and
// prints "\r\nError:" and the text, then:
enum class Reporter : std::uint8_t {
    Located,       // the token and the location; silenced by -no_errors ("+++Print Error")
    Statement,     // the location only (the statement as a whole); silenced ("+++Print Error1")
    Unlocated,     // the token only; never silenced ("+++Print Error0"): the command line
    Fault,         // the location only; never silenced ("+++Print Error1"): a limit of the run
    Run_Fault,     // as Unlocated, and on the console when the messages should go to
                   // "out.txt" but it is not open: the run itself failed
    Console_Fault, // as Unlocated, and always on the console
};

struct Message_Row {
    Msg_Id id;
    std::string_view text;
    Reporter reporter;
    bool pass_1_only; // only pass 1 reports it (pass 2 made or checked the same thing)
};

inline constexpr Message_Row kMessages[] = {
    {Msg_Id::Unknown_Instruction, "Unknown Instruction:", Reporter::Located, false},
    {Msg_Id::Number_Too_Big, "Number too big:", Reporter::Located, false},
    {Msg_Id::Empty_String, "Empty string:", Reporter::Located, false},
    {Msg_Id::String_Not_Here, "Can not take string here:", Reporter::Located, false},
    {Msg_Id::Too_Many_Labels, "Can not create more labels:", Reporter::Located, true},
    {Msg_Id::Empty_Label, "Empty label:", Reporter::Located, false},
    {Msg_Id::Label_Already_Defined, "Label already defined:", Reporter::Located, true},
    {Msg_Id::Label_Should_Exist, "Label should exist:", Reporter::Located, false},
    {Msg_Id::Unknown_Number_Format, "Unknown number format:", Reporter::Located, false},
    {Msg_Id::Need_Number, "Need number:", Reporter::Located, false},
    {Msg_Id::Label_Undefined, "Label undefined:", Reporter::Located, false},
    {Msg_Id::Bracket_Nesting, "Bracket nesting not allowed:", Reporter::Located, false},
    {Msg_Id::Expecting_End_Bracket, "Expecting end bracket:", Reporter::Located, false},
    {Msg_Id::Empty_Brackets, "Empty barckets?:", Reporter::Located, false},
    {Msg_Id::Expecting_Start_Bracket, "Expecting start bracket:", Reporter::Located, false},
    {Msg_Id::Orphan_Brackets, "Orphan barackets here:", Reporter::Located, false},
    {Msg_Id::Wrong_Address_Expression, "Wrong address expresion:", Reporter::Located, false},
    {Msg_Id::Unknown_Option, "Unknown option/switch:", Reporter::Unlocated, false},
    {Msg_Id::Expecting_End_Quote, "Expecting end quote:", Reporter::Located, false},
    {Msg_Id::Too_Many_Procedures, "Can not create more procedures:", Reporter::Located, true},
    {Msg_Id::Expecting_Register, "Expecting register here:", Reporter::Located, true},
    {Msg_Id::Uses_Outside_Proc, "USES outside PROC:", Reporter::Located, true},
    {Msg_Id::Arg_Outside_Proc, "ARG outside PROC:", Reporter::Located, false},
    {Msg_Id::Undefined_Symbol, "Undefined symbol:", Reporter::Located, false},
    {Msg_Id::Unknown_Mode, "Unknown Mode or Menmonic:", Reporter::Located, false},
    {Msg_Id::Cannot_Use_Here, "Can not use here:", Reporter::Located, false},
    {Msg_Id::Unmatched_Endp, "Unmached ENDP ?:", Reporter::Statement, false},
    {Msg_Id::Too_Many_Structures, "Can not create more structures:", Reporter::Located, true},
    {Msg_Id::Unmatched_Ends, "Unmached ENDS ?:", Reporter::Statement, false},
    {Msg_Id::Pass_Dependent, "Pass dependant error ?:", Reporter::Located, false},
    {Msg_Id::Structure_Already_Defined, "Structure already defined:", Reporter::Located, true},
    {Msg_Id::Too_Many_Members, "Can NOT create more structure members:", Reporter::Located, true},
    {Msg_Id::Name_Too_Long, "Name too long:", Reporter::Located, true},
    {Msg_Id::Include_Too_Deep, "Include nesting too deep:", Reporter::Located, false},
    // A byte placed outside the image, where it happens; then the run's own report of an
    // image it could not allocate or whose end lies beyond its size.
    {Msg_Id::Image_Full_Here, "Output image full:", Reporter::Fault, false},
    {Msg_Id::Image_Full, "Output image full:", Reporter::Run_Fault, false},
    {Msg_Id::Wrong_Register_Size, "Wrong register size:", Reporter::Located, false},
    {Msg_Id::Size_Mismatch, "Operand size mismatch:", Reporter::Located, false},
    {Msg_Id::Late_Declaration, "Declaration after first instruction:", Reporter::Located, false},
    {Msg_Id::Cannot_Create_File, "Can not create output file:", Reporter::Run_Fault, false},
    {Msg_Id::Cannot_Write_File, "Can not write output file:", Reporter::Run_Fault, false},
    {Msg_Id::Cannot_Read_File, "Can not read file:", Reporter::Run_Fault, false},
    {Msg_Id::Invalid_Operand, "Invalid operand:", Reporter::Located, false},
    {Msg_Id::Missing_Operand, "Missing operand:", Reporter::Located, false},
    {Msg_Id::Jump_Out_Of_Range, "Jump out of range:", Reporter::Located, false},
    // The program's entry label, after the passes: no location.
    {Msg_Id::Entry_Outside_Segment, "Invalid operand:", Reporter::Unlocated, false},
    // The trace log or "out.txt" is a file the run reads: it is not written.
    {Msg_Id::Refused_File, "Can not create output file:", Reporter::Console_Fault, false},
    {Msg_Id::Out_Of_Memory, "Out of memory:", Reporter::Run_Fault, false},
};
static_assert(std::size(kMessages) == static_cast<std::size_t>(Msg_Id::Count),
              "one row per message id");

constexpr bool Rows_In_Id_Order() {
    for (std::size_t i = 0; i < std::size(kMessages); ++i)
        if (static_cast<std::size_t>(kMessages[i].id) != i) return false;
    return true;
}
static_assert(Rows_In_Id_Order(), "the rows stand in the order of the ids");

constexpr bool Texts_Without_Zero() {
    for (const Message_Row &m : kMessages)
        if (m.text.find('\0') != std::string_view::npos) return false;
    return true;
}
static_assert(Texts_Without_Zero(), "a report prints its message text whole");

constexpr const Message_Row &Message(Msg_Id id) {
    return kMessages[static_cast<std::size_t>(id)];
}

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
