// The files a run writes, seen from the run: none of them may be a file the run reads.
// Every writer opens and commits its file through these, so that a name that leads to a
// source (the same file by device and inode: hard links and symbolic links count) is
// refused with "Can not create output file:", and a failed write is reported.
#pragma once
#include <new>
#include <string>

#include "platform/output_file.h"

// A memory allocation failed: "Out of memory:" with the file or table concerned; the
// run writes no output file (exit code 1).
void Report_Out_Of_Memory(const std::string &what);
// Thrown where a table cannot grow; the run reports it with the table's name.
struct Out_Of_Memory : std::bad_alloc {
    explicit Out_Of_Memory(const char *table) : table(table) {}
    const char *table;
};

// A source file was opened: it is noted as read, and the files being written (the trace
// log, "out.txt") that are that file are dropped and reported ("Can not create output
// file:" on the console, once); the run goes on and exits 1.
void Note_File_Read(const platform::File_Id &id);
// True when `id` is a file the run has read.
bool Is_Source_File(const platform::File_Id &id);

// Opens `file` under `name` for writing, unless the name leads to a file the run has
// read or nothing can be made there ("Can not create output file:"). `mode` as for
// platform::Output_File::Open.
bool Open_Written_File(platform::Output_File &file, const std::string &name,
                       platform::File_Mode mode = platform::File_Mode::plain);
// Puts the file in place: "Can not write output file:" when a write failed, "Can not
// create output file:" when the name now leads to a source or the file cannot be put
// there; nothing is left beside the name either way.
bool Commit_Written_File(platform::Output_File &file);

// "out.txt" for -out_text: refused (and the messages kept on the console) when it is the
// input file; false when it cannot be made.
bool Open_Out_Txt(const std::string &input);
// Writes what is buffered for "out.txt" and puts it in place.
void Close_Out_Txt();
// Just before the trace log is put in place: it is dropped when its name now leads to a
// source.
void Check_Trace_Log_At_End();
