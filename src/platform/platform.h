// Stand-in for the operating-system services the assembler relies on:
// console text, one console line, whole-file access, a millisecond tick count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Console output goes to standard output (a terminal, a file or a pipe alike).
// It is buffered; Console_Flush pushes it out (done before reading input and at exit).
void Console_Write(std::string_view text);
// Text for standard error, buffered the same way (pushed out by Console_Flush too);
// while a capture string is set, it goes there.
void Console_Error_Write(std::string_view text);
void Console_Flush();
// When a capture string is set, console text is appended to it instead of written
// (used by in-process runs such as the fuzzer). Pass nullptr to restore. Returns the
// capture string that was set before.
std::string *Console_Capture(std::string *sink);

// Reads one line of at most max_chars characters from standard input; returns at the
// end of the line or of the input. The text is returned but callers may ignore it.
std::string Console_Read_Line(std::size_t max_chars);

// Files are plain descriptors; -1 means failure.
// A file created anew gets mode 0666 (plain) or 0777 (executable), less the umask.
enum class File_Mode { plain, executable };
// Write access, truncated or created anew.
int File_Create(const std::string &name, File_Mode mode = File_Mode::plain);
int File_Open_Read(const std::string &name); // existing regular files only
bool File_Size(int fd, std::uint64_t &size);
// Reads up to size bytes; returns the number of bytes read (short on failure).
std::size_t File_Read(int fd, void *dest, std::size_t size);
// Writes all bytes; false when any could not be written.
bool File_Write(int fd, const void *src, std::size_t size);
bool File_Close(int fd);
// True when `name` is absent or a plain regular file (no symbolic link, device or
// further hard link), so that a new file may be renamed over it.
bool File_Replaceable(const std::string &name);
// Creates a new file beside `name` (same folder) for writing; its name goes to temp_name.
// A plain file keeps the permissions of the file it replaces; an executable always gets
// 0777 less the umask, as a linker's output does.
int File_Create_Temp_Beside(const std::string &name, std::string &temp_name,
                            File_Mode mode = File_Mode::plain);
bool File_Rename(const std::string &from, const std::string &to);
void File_Remove(const std::string &name);

// Milliseconds since an arbitrary start, wrapping at 32 bits. The environment
// variable KEX_ASM_TICK, when set to a number, fixes the value (for tests).
std::uint32_t Tick_Count();

// Test hook: when set to n > 0, the n-th File_Write from now on fails (0 disables).
void Inject_Write_Failure(int nth);
// Test hook: when set to n > 0, the n-th File_Read from now on reads nothing (0 disables).
void Inject_Read_Failure(int nth);

} // namespace platform
