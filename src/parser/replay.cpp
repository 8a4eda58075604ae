#include "parser/replay.h"

#include <algorithm>
#include <new>

#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/lexer.h"
#include "util/print.h"

namespace {
// Pass 2 assembles every line: what pass 1 noted is let go.
void Drop_Runs() {
    Replay_State &R = g.run.replay;
    R.mode = Replay_Mode::Off;
    decltype(R.runs)().swap(R.runs);
    decltype(R.marks)().swap(R.marks);
    std::vector<Replay_Owner>().swap(R.owners);
    std::vector<Replay_Walk>().swap(R.walks);
    std::vector<std::uint8_t>().swap(R.names);
}

// Nothing open that a line could carry on to the next: a run may begin or end here.
bool Neutral() {
    const Pass_State &p = g.pass;
    return p.section == kText && !p.section_stand_in && !p.stmt_open &&
           p.parse_mode == MODE_DEFAULT && p.parse_hll_mode == HLL_NONE && p.proc_crt == -1 &&
           p.stru_crt == -1 && p.smem_crt == -1 && p.times_depth == 0 && p.lex_resume == nullptr;
}

std::uint32_t Log_Size(std::uint32_t pass) {
    return g.run.log_statements ? static_cast<std::uint32_t>(g.run.stmt_log[pass].size()) : 0;
}

// Pass 1: the line from the mark up to `at` joins the last run or begins one, when its
// assembly depended on nothing but its text; the mark moves to `at`.
void Note_Line(Line_Mark &m, const std::uint8_t *at, const Lexer_Hold &hold) {
    Pass_State &p = g.pass;
    const std::uint64_t seq = p.line_seq++;
    Replay_State &R = g.run.replay;
    if ((++R.noted & 0x3FFFu) == 0 && R.joined * 16 < R.noted) {
        Drop_Runs();
        return;
    }
    if (!Neutral()) { // (inside a procedure, a structure, a statement: no run ends or begins)
        m.at = nullptr;
        return;
    }
    const std::uint32_t line = Get_Include_Context().include_line_crt;
    const std::uint32_t log = Log_Size(1);
    const std::uint64_t trace = Tracing() ? g.run.ods.Position() : 0;
    const std::uint32_t bytes = p.out_crt - m.out; // placed since the mark
    if (m.at != nullptr && p.context_uses == m.uses && p.out_crt >= m.out &&
        p.addr_crt - m.addr == bytes && p.placed - m.placed == bytes &&
        p.stored - m.stored == bytes) {
        ++R.joined;
        auto &runs = R.runs;
        // (a line that follows the last run goes on it, while its counts fit)
        const bool follows = !runs.empty() && runs.back().End() == m.at &&
                             runs.back().End_Seq() == m.seq &&
                             static_cast<std::uint64_t>(at - runs.back().begin) <= UINT32_MAX &&
                             seq - runs.back().seq <= UINT32_MAX &&
                             p.token_seq - runs.back().tokens_at <= UINT32_MAX;
        if (!follows) {
            Replay_Run begun;
            begun.begin = m.at;
            begun.seq = m.seq;
            begun.tokens_at = m.tokens;
            begun.out = m.out;
            begun.addr = m.addr;
            begun.line_at = m.line;
            try {
                runs.push_back(begun);
                if (R.marked) R.marks.push_back({m.log, 0, m.trace, 0});
            } catch (const std::bad_alloc &) { // pass 2 assembles every line instead
                Drop_Runs();
                return;
            }
        }
        Replay_Run &r = runs.back();
        r.length = static_cast<std::uint32_t>(at - r.begin);
        r.seqs = static_cast<std::uint32_t>(seq - r.seq);
        r.tokens = static_cast<std::uint32_t>(p.token_seq - r.tokens_at);
        r.bytes = p.out_crt - r.out;
        r.lines = line - r.line_at;
        r.token = hold.token;
        r.size = hold.size;
        r.crt = hold.crt;
        r.old = hold.old;
        if (R.marked) {
            R.marks.back().log_end = log;
            R.marks.back().trace_end = trace;
        }
        if (p.owner_sets != m.owners) { // (a label it defined owns the local names after it)
            const Replay_Owner owner{runs.size() - 1, p.owner_name, p.owner_size};
            if (!R.owners.empty() && R.owners.back().run == owner.run) {
                R.owners.back() = owner;
            } else {
                try {
                    R.owners.push_back(owner);
                } catch (const std::bad_alloc &) {
                    Drop_Runs();
                    return;
                }
            }
        }
    }
    m.at = at;
    m.seq = seq;
    m.uses = p.context_uses;
    m.tokens = p.token_seq;
    m.placed = p.placed;
    m.stored = p.stored;
    m.out = p.out_crt;
    m.addr = p.addr_crt;
    m.line = line;
    m.log = log;
    m.trace = trace;
    m.owners = p.owner_sets;
}

// Pass 2, with a trace log: the records of the run stepped over are pass 1's, with the
// walks of its deferred lookups written anew.
void Repeat_Records(const Replay_Marks &r) {
    Replay_State &R = g.run.replay;
    Trace_Log &log = g.run.ods;
    std::uint64_t from = r.trace_at;
    for (; R.next_walk < R.walks.size() && R.walks[R.next_walk].at < r.trace_end; ++R.next_walk) {
        const Replay_Walk &w = R.walks[R.next_walk];
        if (w.at < r.trace_at) continue; // (on a line pass 2 assembled)
        log.Repeat(from, w.at - from);
        Trace_Label_Walk(R.names.data() + w.name_at, w.size);
        from = w.end;
    }
    log.Repeat(from, r.trace_end - from);
}

// Pass 2: the run that begins at this line start, if pass 1 noted one and every counter
// stands as it stood then, is stepped over.
const std::uint8_t *Replay_Line(const std::uint8_t *at, Lexer_Hold &hold) {
    Pass_State &p = g.pass;
    Replay_State &R = g.run.replay;
    const std::uint64_t seq = p.line_seq++;
    while (R.next < R.runs.size() && R.runs[R.next].seq < seq)
        ++R.next;
    if (R.next == R.runs.size()) return at;
    const Replay_Run &r = R.runs[R.next];
    const Replay_Marks *marks = R.marked ? &R.marks[R.next] : nullptr;
    INCLUDE_CTX &ctx = Get_Include_Context();
    if (r.seq != seq || r.begin != at || r.out != p.out_crt || r.addr != p.addr_crt ||
        r.tokens_at != p.token_seq || r.line_at != ctx.include_line_crt ||
        (marks != nullptr ? marks->log_at : 0) != Log_Size(2) || !Neutral())
        return at;
    const std::size_t index = R.next;
    ++R.next;
    ++R.stepped;
    while (R.next_owner < R.owners.size() && R.owners[R.next_owner].run < index)
        ++R.next_owner; // (of runs pass 2 assembled)
    if (R.next_owner < R.owners.size() && R.owners[R.next_owner].run == index) {
        const Replay_Owner &o = R.owners[R.next_owner++];
        Set_Label_Owner(o.name, o.size);
    }
    p.out_crt += r.bytes;
    p.addr_crt += r.bytes;
    p.placed += r.bytes;
    p.stored += r.bytes;
    if (r.bytes != 0) p.store_end = std::max(p.store_end, p.out_crt);
    p.token_seq += r.tokens;
    ctx.include_line_crt += r.lines;
    p.line_seq = r.End_Seq() + 1; // (the line start at its end is passed too)
    if (g.run.log_statements) {
        const std::vector<Stmt_Log_Entry> &one = g.run.stmt_log[1];
        g.run.stmt_log[2].insert(g.run.stmt_log[2].end(), one.begin() + marks->log_at,
                                 one.begin() + marks->log_end);
    }
    if (Tracing()) Repeat_Records(*marks);
    hold.token = r.token;
    hold.size = r.size;
    hold.crt = r.crt;
    hold.old = r.old;
    return r.End();
}
} // namespace

void Begin_Replay_Pass() {
    Replay_State &R = g.run.replay;
    g.pass.line_seq = 0;
    R.next = 0;
    R.next_walk = 0;
    R.next_owner = 0;
    R.stepped = 0;
    if (g.pass.pass_nr == 1) {
        R.noted = R.joined = 0;
        R.runs.clear();
        R.marks.clear();
        R.owners.clear();
        R.marked = g.run.log_statements || Tracing();
        R.walks.clear();
        R.names.clear();
        R.mode =
            R.allowed && g_options.listing_file.empty() ? Replay_Mode::Record : Replay_Mode::Off;
        return;
    }
    // (bytes pass 1 stored before an org or disp moved back may have been stored over)
    // (with a trace log, the records of the lines stepped over are those pass 1 wrote)
    if (R.mode == Replay_Mode::Record && !g.run.out_moved_back && !g.run.odd_names &&
        !R.runs.empty() && (!Tracing() || g.run.ods.Keep_For_Repeats())) {
        R.mode = Replay_Mode::Replay;
        return;
    }
    Drop_Runs();
}

bool Defer_Walk(const std::uint8_t *name, std::uint32_t size, std::uint64_t at) {
    Replay_State &R = g.run.replay;
    if (R.mode != Replay_Mode::Record || Is_Local_Name(name, size) ||
        R.names.size() + size > UINT32_MAX)
        return false;
    try {
        R.walks.push_back(
            {at, g.run.ods.Position(), static_cast<std::uint32_t>(R.names.size()), size});
        R.names.insert(R.names.end(), name, name + size);
    } catch (const std::bad_alloc &) { // pass 2 assembles every line instead
        Drop_Runs();
        return false;
    }
    return true;
}

void Expect_Text(std::uint64_t bytes) {
    Replay_State &R = g.run.replay;
    if (R.mode != Replay_Mode::Record || R.runs.capacity() != 0) return;
    // (a run holds a line at least, and mostly a few lines of some 20 bytes each)
    try {
        R.runs.reserve(static_cast<std::size_t>(bytes / 64) + 16);
        if (R.marked) R.marks.reserve(R.runs.capacity());
    } catch (const std::bad_alloc &) {
        // the runs grow as they are noted instead
    }
}

const std::uint8_t *Line_Begins(Line_Mark &mark, const std::uint8_t *at, Lexer_Hold &hold) {
    if (g.run.replay.mode == Replay_Mode::Record) {
        if (g.run.out_moved_back || g.run.odd_names) { // (pass 2 will step over nothing)
            Drop_Runs();
            return at;
        }
        Note_Line(mark, at, hold);
        return at;
    }
    return Replay_Line(at, hold);
}
