// Lines that pass 2 need not assemble again.
//
// Without a listing, pass 1 notes each run of consecutive lines whose assembly depended
// on nothing but their own text and the counters where they began: no name was looked up
// or defined that pass 2 could read otherwise (labels that read alike, Reads_Alike, may
// be), nothing was reported, no file was entered, no choice was made that only one pass
// makes (g_location.context_uses did not move), the bytes were all stored in .text where
// the counters stood, and no statement, procedure, structure or repetition was open at
// either end. Such lines place the same bytes in pass 2, and pass 1 has stored them in
// the image already: when pass 2 meets the run at the same line with the same counters,
// it steps over it, advancing what the lines would have advanced (counters, line
// numbers, token count, statement log, the owner of local names). With a trace log the
// lines' records are those pass 1 wrote, save the walks along hash chains of lookups,
// which show the table as it stands (Replay_Walk): pass 2 copies them from the log (where
// the log can give them back: Trace_Log::Keep_For_Repeats) and writes the walks anew.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

// (kept small: a big program has a run for every few lines; the counts from where it
// begins to where it ends fit 32 bits, or the run ends sooner)
struct Replay_Run {
    const std::uint8_t *begin = nullptr; // its text: whole lines, `length` bytes
    // The lexer's word in hand at its end (in a blank stretch, its reports show the bytes
    // from the last word's start on).
    const std::uint8_t *token = nullptr;
    std::uint64_t seq = 0;       // the line start (counted through the pass) where it begins
    std::uint64_t tokens_at = 0; // the token count where it begins
    std::uint32_t length = 0;
    std::uint32_t seqs = 0;               // the line starts from its beginning to its end
    std::uint32_t tokens = 0;             // its tokens
    std::uint32_t out = 0, addr = 0;      // the counters where it begins
    std::uint32_t bytes = 0;              // the bytes it stores
    std::uint32_t line_at = 0, lines = 0; // the line number where it begins, and its lines
    std::uint32_t size = 0;               // the size of the word in hand at its end
    std::uint8_t crt = 0, old = 0;        // the last two bytes the lexer examined
    const std::uint8_t *End() const { return begin + length; }
    std::uint64_t End_Seq() const { return seq + seqs; }
};

// A run whose lines set the owner of local names (label definitions): the last owner
// they set, as the source writes it.
struct Replay_Owner {
    std::size_t run = 0;
    const std::uint8_t *name = nullptr;
    std::uint32_t size = 0;
};

// Where a run's statements stand in pass 1's statement log and its records in pass 1's
// trace log (kept beside the runs, one each, only where there is either).
struct Replay_Marks {
    std::uint32_t log_at = 0, log_end = 0;
    std::uint64_t trace_at = 0, trace_end = 0;
};

// What the lexer of one file holds at a line start besides its position (a copy: the
// scanner keeps its own in registers).
struct Lexer_Hold {
    const std::uint8_t *token;
    std::uint32_t size;
    std::uint8_t crt, old;
};

enum class Replay_Mode : std::uint8_t { Off, Record, Replay };

// With a trace log: a lookup in a run whose answer is the same in both passes, but whose
// walk along the hash chain shows the table as it stands (pass 2 knows more names). Pass 2
// writes that walk anew where it copies the run's other records.
struct Replay_Walk {
    std::uint64_t at = 0, end = 0;       // the walk's records in pass 1's log
    std::uint32_t name_at = 0, size = 0; // the name looked up, in Replay_State::names
};

// Lives as long as the run: pass 1 fills it, pass 2 reads it.
struct Replay_State {
    Replay_Mode mode = Replay_Mode::Off;
    bool allowed = true; // false: pass 2 assembles every line
    // (from pages of their own once large: reserved from the input's size, see Expect_Text)
    std::vector<Replay_Run, platform::Big_Allocator<Replay_Run>> runs;
    bool marked = false; // a statement log or a trace log: marks holds a Replay_Marks per run
    std::vector<Replay_Marks, platform::Big_Allocator<Replay_Marks>> marks;
    std::vector<Replay_Owner> owners; // in the order of the runs
    std::size_t next_owner = 0;       // pass 2: the first owner it has not passed
    std::vector<Replay_Walk> walks;   // in the order of the log
    std::vector<std::uint8_t> names;  // the names the walks looked up
    // pass 1: the lines noted, and those of them that joined a run (where few do, the
    // runs are let go: noting them would cost more than pass 2 gains)
    std::uint64_t noted = 0, joined = 0;
    std::size_t next = 0;      // pass 2: the first run it has not passed
    std::size_t next_walk = 0; // pass 2: the first walk it has not passed
    std::size_t stepped = 0;   // pass 2: the runs it stepped over (an observable for tests)
};

// Where a line began in the scan of one file, as pass 1 saw it (at is null where the line
// did not begin in a state a run may begin in).
struct Line_Mark {
    const std::uint8_t *at = nullptr;
    std::uint64_t seq = 0, uses = 0, tokens = 0, placed = 0, stored = 0, trace = 0, owners = 0;
    std::uint32_t out = 0, addr = 0, line = 0, log = 0;
};

// At the start of each pass.
void Begin_Replay_Pass();
// The input's text is `bytes` long: pass 1 reserves room for its runs at once (address
// space only, until used), so that they are never copied as they grow.
void Expect_Text(std::uint64_t bytes);
// A line begins at `at` in the scan of a file (hold: the lexer's state as it goes on
// there). Pass 1 notes the line that ended there; pass 2 may step over a run that begins
// there: the scan goes on from the position returned (at, or the run's end, with the
// lexer's state as pass 1 had it there).
const std::uint8_t *Line_Begins(Line_Mark &mark, const std::uint8_t *at, Lexer_Hold &hold);
// Pass 1, with a trace log: the lookup of `name` just made, whose answer pass 2 gives too
// (nothing, or a label that reads alike), has its walk's records from `at` to where the
// log stands now (for a label just made, the records of making it too): pass 2 writes
// there the walk as its table shows it. True when it can (the lookup need not count as a
// use of context).
bool Defer_Walk(const std::uint8_t *name, std::uint32_t size, std::uint64_t at);
