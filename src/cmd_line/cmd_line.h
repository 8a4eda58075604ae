// The command line: options and the file names by position.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t CMD_STATUS_IDLE = 1;
inline constexpr std::uint32_t CMD_STATUS_TOKEN = 2;
inline constexpr std::uint32_t CMD_MODE_FILENAME = 1;
inline constexpr std::uint32_t CMD_MODE_OPTION = 2;

// Each argument (the program's name first) is one token, as the shell split them.
std::uint32_t Parse_Cmd_Line(const std::vector<std::string> &lpsz_cmd_line);
void On_Have_Token_Cmd(const std::uint8_t *token_start, std::uint32_t token_size);
std::int32_t Check_Cmd_Token(const std::uint8_t *token_start, std::uint32_t token_size);

void On_Cmd_Show_Labels();
void On_Cmd_Show_Procs();
void On_Cmd_Show_Strucs();
void On_Cmd_View_Files();
void On_Cmd_No_Errors();
void On_Cmd_Out_Text();
void On_Cmd_Help();

// The -h lines of the options beyond the classic usage text, each "\r\n\t-name\t==> what",
// then a rule.
std::string Extension_Help();
