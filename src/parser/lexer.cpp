#include "parser/lexer.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/recognise.h"
#include "platform/platform.h"
#include "util/listing.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/written_files.h"

namespace {
enum Char_Class : std::uint8_t {
    C_CR,
    C_LF,
    C_BLANK,
    C_TAB,
    C_SEMI,
    C_SLASH,
    C_STAR,
    C_COMMA,
    C_LBR,
    C_RBR,
    C_QUOTE,
    C_LETTER,
    C_POINT,
    C_EQUAL,
    C_DIGIT,
    C_MINUS,
    C_PAREN,
    C_OTHER
};

constexpr std::array<std::uint8_t, 256> Build_Classes() {
    std::array<std::uint8_t, 256> t{};
    for (auto &c : t)
        c = C_OTHER;
    for (int c = 0x41; c <= 0x7E; ++c)
        t[c] = C_LETTER;
    t[':'] = C_LETTER;
    t['?'] = C_LETTER;
    t['$'] = C_LETTER; // the current address starts a word
    for (int c = '0'; c <= '9'; ++c)
        t[c] = C_DIGIT;
    t['\r'] = C_CR;
    t['\n'] = C_LF;
    t[' '] = C_BLANK;
    t['\t'] = C_TAB;
    t[';'] = C_SEMI;
    t['/'] = C_SLASH;
    t['*'] = C_STAR;
    t[','] = C_COMMA;
    t['['] = C_LBR;
    t[']'] = C_RBR;
    t['"'] = C_QUOTE;
    t['\''] = C_QUOTE; // a string or character constant in single quotes
    t['('] = C_PAREN;  // starts a word: a parenthesised expression
    t['.'] = C_POINT;
    t['='] = C_EQUAL;
    t['-'] = C_MINUS;
    return t;
}
constexpr std::array<std::uint8_t, 256> kClass = Build_Classes();

// Bytes that, in a given status, only extend what is being read (a word, a comment, a
// string, a bracket, or blanks between words): bit (1 << status) is set for them. The
// scanner steps over a run of them at once.
constexpr std::array<std::uint8_t, 256> Build_Plain() {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t c = kClass[static_cast<std::size_t>(b)];
        std::uint8_t bits = 0;
        // (a left bracket may end a size keyword: dword[x])
        if (c != C_BLANK && c != C_TAB && c != C_COMMA && c != C_EQUAL && c != C_SEMI &&
            c != C_CR && c != C_LF && c != C_QUOTE && c != C_LBR)
            bits |= 1u << PARSE_STATUS_TOKEN;
        if (c != C_QUOTE && c != C_CR && c != C_LF) bits |= 1u << PARSE_STATUS_WORD_QUOTE;
        if (c != C_CR && c != C_LF) bits |= 1u << PARSE_STATUS_LINE_COMMENT;
        if (c != C_QUOTE && c != C_CR && c != C_LF) bits |= 1u << PARSE_STATUS_STRING;
        if (c != C_RBR && c != C_LBR && c != C_SEMI && c != C_CR && c != C_LF)
            bits |= 1u << PARSE_STATUS_BRACKET;
        if (c != C_STAR && c != C_CR && c != C_LF) bits |= 1u << PARSE_STATUS_BLOCK_COMMENT;
        // (a minus between words may start a negative number)
        if (c == C_BLANK || c == C_TAB || c == C_COMMA || c == C_EQUAL || c == C_OTHER)
            bits |= 1u << PARSE_STATUS_IDLE;
        t[static_cast<std::size_t>(b)] = bits;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kPlain = Build_Plain();

// What a byte does in each status: A_PLAIN where it only extends what is being read
// (kPlain), else the step the scanner takes for it.
enum Act : std::uint8_t {
    A_PLAIN,
    A_IDLE_LETTER,
    A_IDLE_POINT,
    A_IDLE_DIGIT,
    A_IDLE_MINUS,
    A_IDLE_WORD, // a star or a parenthesis
    A_IDLE_SLASH,
    A_IDLE_QUOTE,
    A_IDLE_LBR,
    A_IDLE_RBR,
    A_IDLE_SEMI,
    A_LINE_END, // a CR or LF, idle or in a line comment
    A_WORD_BLANK,
    A_WORD_QUOTE,
    A_WORD_COMMA, // a comma or an equal sign
    A_WORD_SEMI,
    A_WORD_LINE_END,
    A_WORD_LBR,
    A_CHAR_QUOTE,
    A_CHAR_LINE_END,
    A_STRING_QUOTE,
    A_STRING_LINE_END,
    A_BRACKET_RBR,
    A_BRACKET_LBR,
    A_BRACKET_SEMI,
    A_BRACKET_LINE_END,
    A_BLOCK_STAR,
    A_BLOCK_LINE_END,
};

constexpr std::uint8_t Act_Of(std::uint32_t status, std::uint8_t cls) {
    const bool line = cls == C_CR || cls == C_LF;
    switch (status) {
    case PARSE_STATUS_IDLE:
        switch (cls) {
        case C_LETTER: return A_IDLE_LETTER;
        case C_POINT: return A_IDLE_POINT;
        case C_DIGIT: return A_IDLE_DIGIT;
        case C_MINUS: return A_IDLE_MINUS;
        case C_STAR:
        case C_PAREN: return A_IDLE_WORD;
        case C_SLASH: return A_IDLE_SLASH;
        case C_QUOTE: return A_IDLE_QUOTE;
        case C_LBR: return A_IDLE_LBR;
        case C_RBR: return A_IDLE_RBR;
        case C_SEMI: return A_IDLE_SEMI;
        case C_CR:
        case C_LF: return A_LINE_END;
        default: return A_PLAIN; // blank, TAB, comma, equal, other
        }
    case PARSE_STATUS_TOKEN:
        switch (cls) {
        case C_BLANK:
        case C_TAB: return A_WORD_BLANK;
        case C_QUOTE: return A_WORD_QUOTE;
        case C_COMMA:
        case C_EQUAL: return A_WORD_COMMA;
        case C_SEMI: return A_WORD_SEMI;
        case C_CR:
        case C_LF: return A_WORD_LINE_END;
        case C_LBR: return A_WORD_LBR;
        default: return A_PLAIN;
        }
    case PARSE_STATUS_WORD_QUOTE:
        return cls == C_QUOTE ? A_CHAR_QUOTE : line ? A_CHAR_LINE_END : A_PLAIN;
    case PARSE_STATUS_STRING:
        return cls == C_QUOTE ? A_STRING_QUOTE : line ? A_STRING_LINE_END : A_PLAIN;
    case PARSE_STATUS_BRACKET:
        switch (cls) {
        case C_RBR: return A_BRACKET_RBR;
        case C_LBR: return A_BRACKET_LBR;
        case C_SEMI: return A_BRACKET_SEMI;
        case C_CR:
        case C_LF: return A_BRACKET_LINE_END;
        default: return A_PLAIN;
        }
    case PARSE_STATUS_LINE_COMMENT: return line ? A_LINE_END : A_PLAIN;
    case PARSE_STATUS_BLOCK_COMMENT:
        return cls == C_STAR ? A_BLOCK_STAR : line ? A_BLOCK_LINE_END : A_PLAIN;
    default: return A_PLAIN;
    }
}

// By status (1 to 7), by byte.
constexpr std::array<std::array<std::uint8_t, 256>, 8> Build_Acts() {
    std::array<std::array<std::uint8_t, 256>, 8> t{};
    for (std::uint32_t status = 0; status < 8; ++status)
        for (int b = 0; b < 256; ++b)
            t[status][static_cast<std::size_t>(b)] =
                Act_Of(status, kClass[static_cast<std::size_t>(b)]);
    return t;
}
constexpr std::array<std::array<std::uint8_t, 256>, 8> kActs = Build_Acts();

// A byte is plain in a status exactly where it has no step there.
constexpr bool Acts_Match_Plain() {
    for (std::uint32_t status = PARSE_STATUS_LINE_COMMENT; status <= PARSE_STATUS_BLOCK_COMMENT;
         ++status)
        for (std::size_t b = 0; b < 256; ++b)
            if ((kActs[status][b] == A_PLAIN) != ((kPlain[b] >> status & 1u) != 0)) return false;
    return true;
}
static_assert(Acts_Match_Plain());

// The byte after a file's text: plain in no status, so a run never steps past the end.
constexpr std::uint8_t kEndMark = '\n';
static_assert((kPlain[kEndMark] &
               ((1u << PARSE_STATUS_IDLE) | (1u << PARSE_STATUS_TOKEN) |
                (1u << PARSE_STATUS_STRING) | (1u << PARSE_STATUS_BRACKET) |
                (1u << PARSE_STATUS_LINE_COMMENT) | (1u << PARSE_STATUS_BLOCK_COMMENT) |
                (1u << PARSE_STATUS_WORD_QUOTE))) == 0);

// Operators of constant expressions, as they may stand alone between two words.
bool Operator_Byte(std::uint8_t c) {
    switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '&':
    case '|':
    case '^':
    case '<':
    case '>': return true;
    default: return false;
    }
}

// A byte a name, a constant or a character constant may start with.
bool Name_Start(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '$' ||
           c == '\'' || c == '"';
}

// A minus before a name negates the name's value, but a register has none: `-ebx` is
// `ebx`, the minus skipped as other bytes are. p is the byte after the minus.
bool Negates_Name(const std::uint8_t *p, const std::uint8_t *end) {
    const std::uint8_t *q = p;
    while (q < end &&
           ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9')))
        ++q;
    std::uint32_t reg = 0;
    return q - p > 3 || Register_Quiet(p, static_cast<std::uint32_t>(q - p), reg) == -1;
}

bool Blank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

const std::uint8_t *Skip_Line_Blanks(const std::uint8_t *p, const std::uint8_t *end) {
    while (p < end && Blank(*p))
        ++p;
    return p;
}

// Modes whose operands are values, where blanks may stand around an operator.
bool Value_Mode(std::uint32_t mode) {
    switch (mode) {
    case MODE_DEFAULT:
    case MODE_INCLUDE:
    case MODE_USES:
    case MODE_ARG:
    case MODE_LOCAL:
    case MODE_STRU: return false;
    default: return true;
    }
}

// What a minus before q negates: a number, a parenthesis, or a name where values stand
// (not a register). q may be the end, where the end mark stands.
bool Negates(const std::uint8_t *q, const std::uint8_t *end, bool values_stand) {
    return kClass[*q] == C_DIGIT || kClass[*q] == C_PAREN ||
           (Name_Start(*q) && (values_stand || Value_Mode(g.pass.parse_mode)) &&
            Negates_Name(q, end));
}

// An operator standing alone after the word in hand (blanks on both sides: "$ - msg",
// "BUF + 4"), or blanks after a word that ends with an operator or "(", or blanks
// before the ")" of a "(" the word holds: the word goes on after the blanks, and the
// position of the byte that goes on is returned; otherwise null. p is the blank that
// would end the word.
const std::uint8_t *Joined_Word(const std::uint8_t *word, const std::uint8_t *p,
                                const std::uint8_t *end) {
    const std::uint8_t last = p[-1];
    const std::uint8_t *q = p;
    while (q < end && Blank(*q))
        ++q;
    if (q >= end) return nullptr;
    if (*q == ')') { // only where the word opened a parenthesis
        int depth = 0;
        for (const std::uint8_t *w = word; w < p; ++w)
            depth += *w == '(' ? 1 : *w == ')' ? -1 : 0;
        return depth > 0 ? q : nullptr;
    }
    if (!Operator_Byte(last) && last != '(') {
        if (!Operator_Byte(*q)) return nullptr;
        const std::uint32_t len = (*q == '<' || *q == '>') ? 2 : 1;
        if (len == 2 && (end - q < 2 || q[1] != *q)) return nullptr;
        q += len;
        if (q >= end || !Blank(*q)) return nullptr; // an operator standing alone
        while (q < end && Blank(*q))
            ++q;
        if (q >= end) return nullptr;
    }
    // the next word's first byte
    const std::uint8_t c = kClass[*q];
    if (c == C_LETTER || c == C_DIGIT || c == C_POINT || c == C_QUOTE || c == C_PAREN ||
        c == C_MINUS || *q == '$')
        return q;
    return nullptr;
}

// What the lexer of one file works with; the statement layer sees the position of the
// byte in hand and the end of the text through the pass state.
struct File_Scan {
    const std::uint8_t *text;
    const std::uint8_t *end;
    const std::uint8_t *line_start = text; // where the line in hand begins
    bool again = false;                    // a line's text scanned again (times)
    Line_Mark mark;                        // where the last line began (parser/replay.h)
};

// A line end at p (a CR, or an LF that follows no CR; prev is the byte before it in
// this file): the line is counted (and listed).
void Count_Line(File_Scan &s, const std::uint8_t *p, std::uint8_t b, std::uint8_t prev) {
    if (b == '\r' || prev != '\r') {
        if (g_listing.on) [[unlikely]]
            Listing_Line_End({reinterpret_cast<const char *>(s.line_start),
                              static_cast<std::size_t>(p - s.line_start)},
                             g.pass.addr_crt);
        ++g.pass.include_ctx0[static_cast<std::size_t>(g.pass.include_level)].include_line_crt;
    }
    s.line_start = p + 1;
}

// Sanitizer builds give every inlined trace record stack room of its own, and an
// include nests the scanner (through the token handler) 2048 levels deep: there the
// token starts and ends stay out of line, so that the scanner's frame stays small.
#if KEX_ADDRESS_SANITIZER
#define KEX_SCANNER_STEP [[gnu::noinline]]
#else
#define KEX_SCANNER_STEP
#endif

// The trace record that ends a token, by the class of the byte that ends it (empty:
// none, at the end of the text).
constexpr std::array<std::string_view, C_OTHER + 1> Build_End_Texts() {
    std::array<std::string_view, C_OTHER + 1> t{};
    t[C_BLANK] = "End Token: space.";
    t[C_TAB] = "End Token: TAB.";
    t[C_COMMA] = "End Token: Comma.";
    t[C_EQUAL] = "End Token: =";
    t[C_SEMI] = "End Token: Semi.";
    t[C_CR] = "End Token: CR.";
    t[C_LF] = "End Token: LF.";
    t[C_LBR] = "End Token: Left Bracket.";
    t[C_QUOTE] = "End Token: Quote2.";
    t[C_RBR] = "End Token: Right Bracket.";
    return t;
}
constexpr std::array<std::string_view, C_OTHER + 1> kEndTexts = Build_End_Texts();

// The end of a token at `at`, the byte of class `cls`: its trace record, then the
// handler.
template <bool Traced>
KEX_SCANNER_STEP void Deliver(Token_Handler handler, std::uint8_t cls, const File_Scan &s,
                              const std::uint8_t *token, const std::uint8_t *at,
                              std::uint32_t size) {
    if (Traced && !kEndTexts[cls].empty()) Trace_Inline(kEndTexts[cls]);
    Pass_State &ps = g.pass;
    ps.lex_pos = at;
    ps.lex_end = s.end;
    ps.lex_text = s.text;
    ++ps.token_seq;
    // (only an open statement has anything to close)
    if (ps.parse_mode == MODE_DEFAULT && ps.stmt_open) Statement_Boundary();
    if (handler == On_Have_Token && !Traced) {
        // (On_Have_Token's untraced way, without its call in between)
        if (ps.parse_mode < kMode_Words.size()) kMode_Words[ps.parse_mode](token, size);
        return;
    }
    handler(token, size);
}

// (out of line: it runs only at a fault, and inlined at each of its places it slows the
// scanning loop)
[[gnu::noinline]] void Lexer_Error(Msg_Id msg, const std::uint8_t *token, std::uint32_t size) {
    Statement_Boundary();
    Report(msg, token, size);
    // A string or bracket left open, or a stray bracket, voids an open statement of the
    // table of forms, as any operand reported does.
    if (g.pass.parse_mode == MODE_FORMS) Void_Forms_Statement(msg);
}

// byte, word, dword or ptr, in any case.
bool Size_Word(const std::uint8_t *word, std::uint32_t size) {
    for (const std::string_view w : {"byte", "word", "dword", "ptr"}) {
        bool same = size == w.size();
        for (std::uint32_t i = 0; same && i < size; ++i)
            same = (word[i] | 0x20) == w[i];
        if (same) return true;
    }
    return false;
}

KEX_SCANNER_STEP void Trace_Start(std::string_view trace) {
    Trace_Msg(trace);
}

// Scans [s.text, s.end) from the status IDLE; the status at the end. Traced: the trace
// log records (it does for the whole run, or not at all), so that the untraced scanner
// holds no trace record's code.
//
// What changes byte by byte (the status, the word in hand, the bytes last seen) lives
// in locals, so that a byte costs no store to memory. The statement layer reads the
// byte that ended a word and the one before it (char_crt, char_old) from the pass
// state: they are written there before a handler runs and read back after it, since
// an include or a repetition the handler starts scans on from them.
template <bool Traced> std::uint32_t Scan(File_Scan &s) {
    Pass_State &ps = g.pass;
    std::uint32_t status = PARSE_STATUS_IDLE;
    const std::uint8_t *token = s.text; // the word in hand
    std::uint32_t size = 0;             // its bytes so far
    std::uint8_t prev = 0;              // this file's previous byte, for CR LF line counting
    std::uint8_t quote = 0;             // the quote of a character constant in a word
    std::uint8_t crt = ps.char_crt, old = ps.char_old;
    const std::uint8_t *p = s.text;
    auto deliver = [&](Token_Handler handler, std::uint8_t cls, std::uint32_t n) {
        ps.char_crt = crt;
        ps.char_old = old;
        Deliver<Traced>(handler, cls, s, token, p, n);
        crt = ps.char_crt;
        old = ps.char_old;
    };
    auto start = [&](std::uint32_t to, std::string_view trace) {
        if (Traced && !trace.empty()) Trace_Start(trace);
        token = p;
        size = 0;
        status = to;
    };
    // The handler of the word just ended took the line's text up to lex_resume itself
    // (N dup (...), times N ...): the scan goes on from there (p becomes the byte before
    // it, as the loop steps on), in the status it left.
    auto resume = [&] {
        if (ps.lex_resume == nullptr) [[likely]]
            return;
        Note_Context_Use();
        p = ps.lex_resume - 1;
        status = ps.lex_resume_status;
        ps.lex_resume = nullptr;
        ps.lex_resume_status = PARSE_STATUS_IDLE;
    };
    // The byte at p, examined (it is crt), and the bytes after it up to q (blanks and an
    // operator standing alone) join the word in hand; the scan goes on at q.
    auto join_blanks = [&](const std::uint8_t *q) {
        if (q - p >= 2) {
            old = q[-2];
            crt = q[-1];
        }
        prev = q[-1];
        size += static_cast<std::uint32_t>(q - p);
        p = q - 1;
    };
    // A line begins at `at` (with `size_there` the word's size as the scan goes on
    // there): pass 2 may step over lines from there (parser/replay.h); where the scan
    // goes on is returned, the lexer's state as pass 1 had it there.
    auto line_begins = [&](const std::uint8_t *at, std::uint32_t size_there) {
        if (g.run.replay.mode == Replay_Mode::Off || s.again) return at;
        Lexer_Hold h{token, size_there, crt, old};
        const std::uint8_t *q = Line_Begins(s.mark, at, h);
        if (q != at) {
            token = h.token;
            size = h.size;
            crt = h.crt;
            old = h.old;
            s.line_start = q;
            prev = q[-1];
        }
        return q;
    };
    p = line_begins(p, size);
    for (; p < s.end; ++p) {
        // A run of bytes that change nothing but the counters is taken in one step,
        // leaving the state as the byte-by-byte steps would; the byte after it is
        // examined at once (it is none of the run's).
        const std::uint8_t *const acts = kActs[status].data();
        std::uint8_t act = acts[*p];
        if (act == A_PLAIN) {
            const std::uint8_t *q = p + 1;
            while ((act = acts[*q]) == A_PLAIN) // stops at the end mark at the latest
                ++q;
            old = q - p >= 2 ? q[-2] : crt;
            crt = q[-1];
            prev = q[-1];
            size += static_cast<std::uint32_t>(q - p);
            p = q;
            if (p >= s.end) break;
        }
        const std::uint8_t b = *p;
        old = crt;
        crt = b;
        bool line_end = false;
        switch (act) {
        // idle, between words
        case A_IDLE_LETTER: start(PARSE_STATUS_TOKEN, "Start Token: letter,"); break;
        case A_IDLE_POINT: start(PARSE_STATUS_TOKEN, "Start Token: point,"); break;
        case A_IDLE_DIGIT: start(PARSE_STATUS_TOKEN, "Start Token: Value,"); break;
        case A_IDLE_MINUS: // -N and -(...) are values, and so is -name where values stand
                           // (not -register), and so are they with blanks after the minus
                           // where values stand; any other minus is skipped, as other
                           // bytes are
            if (Negates(p + 1, s.end, false) ||
                (Blank(p[1]) && Value_Mode(g.pass.parse_mode) &&
                 Negates(Skip_Line_Blanks(p + 1, s.end), s.end, true)))
                start(PARSE_STATUS_TOKEN, "Start Token: Value,");
            break;
        case A_IDLE_WORD: start(PARSE_STATUS_TOKEN, {}); break; // a star or a parenthesis
        case A_IDLE_SLASH:
            if (p + 1 < s.end && p[1] == '*') {
                if (Traced) Trace_Start("Start Block Comment:Is Slash+Star");
                status = PARSE_STATUS_BLOCK_COMMENT;
            } else {
                start(PARSE_STATUS_TOKEN, {});
            }
            break;
        case A_IDLE_QUOTE: start(PARSE_STATUS_STRING, "Start Token: Quote2,"); break;
        case A_IDLE_LBR: start(PARSE_STATUS_BRACKET, "Start Token: Left Bracket,"); break;
        case A_IDLE_RBR: Lexer_Error(Msg_Id::Expecting_Start_Bracket, token, size); break;
        case A_IDLE_SEMI:
            status = PARSE_STATUS_LINE_COMMENT;
            On_Statement_End();
            ps.parse_mode = MODE_DEFAULT;
            break;
        case A_LINE_END:
            line_end = true;
            break; // idle, or in a line comment
        // in a word
        case A_WORD_BLANK:
            if (const std::uint8_t *q =
                    Value_Mode(ps.parse_mode) ? Joined_Word(token, p, s.end) : nullptr) {
                join_blanks(q);
                continue;
            }
            deliver(On_Have_Token, kClass[b], size);
            status = PARSE_STATUS_IDLE;
            resume();
            break;
        case A_WORD_QUOTE: // after an operator, a parenthesis or a blank: a character constant
            if (Operator_Byte(old) || old == '(' || Blank(old)) {
                status = PARSE_STATUS_WORD_QUOTE;
                quote = b;
            }
            break;
        case A_WORD_COMMA: // or an equal sign
            deliver(On_Have_Token, kClass[b], size);
            status = PARSE_STATUS_IDLE;
            resume();
            break;
        case A_WORD_SEMI:
            deliver(On_Have_Token, C_SEMI, size);
            status = PARSE_STATUS_LINE_COMMENT;
            On_Statement_End();
            ps.parse_mode = MODE_DEFAULT;
            break;
        case A_WORD_LINE_END:
            deliver(On_Have_Token, kClass[b], size);
            line_end = true;
            break;
        case A_WORD_LBR: // byte[x], dword[ebx+4]: the size keyword, then the bracket
            if (Size_Word(token, size)) {
                deliver(On_Have_Token, C_LBR, size);
                start(PARSE_STATUS_BRACKET, "Start Token: Left Bracket,");
            }
            break; // else part of the word
        // in a character constant inside a word
        case A_CHAR_QUOTE:
            if (b == quote) status = PARSE_STATUS_TOKEN;
            break;
        case A_CHAR_LINE_END:
            Lexer_Error(Msg_Id::Expecting_End_Quote, token, size);
            line_end = true;
            break;
        // in a string
        case A_STRING_QUOTE:
            if (b != *token) break; // the other quote: an ordinary byte of the string
            {
                // A string followed by an operator is the start of an expression ('a'+1,
                // 'a' - 'A'): the word goes on.
                const std::uint8_t *q = nullptr;
                if (Value_Mode(ps.parse_mode) &&
                    (Operator_Byte(p[1]) ||
                     (Blank(p[1]) && (q = Joined_Word(token, p + 1, s.end))))) {
                    status = PARSE_STATUS_TOKEN;
                    if (q != nullptr) {
                        join_blanks(q);
                        continue;
                    }
                    break;
                }
            }
            deliver(On_Have_Token_String, C_QUOTE, size + 1);
            status = PARSE_STATUS_IDLE;
            break;
        case A_STRING_LINE_END:
            Lexer_Error(Msg_Id::Expecting_End_Quote, token, size);
            line_end = true;
            break;
        // in a bracket
        case A_BRACKET_RBR:
            deliver(On_Have_Token_Br, C_RBR, size + 1);
            status = PARSE_STATUS_IDLE;
            break;
        case A_BRACKET_LBR: Lexer_Error(Msg_Id::Bracket_Nesting, token, size); break;
        case A_BRACKET_SEMI: // a comment cuts the expression
            Lexer_Error(Msg_Id::Expecting_End_Bracket, token, size);
            status = PARSE_STATUS_LINE_COMMENT;
            On_Statement_End();
            ps.parse_mode = MODE_DEFAULT;
            break;
        case A_BRACKET_LINE_END:
            Lexer_Error(Msg_Id::Expecting_End_Bracket, token, size);
            line_end = true;
            break;
        // in a block comment
        case A_BLOCK_STAR:
            if (p + 1 < s.end && p[1] == '/') {
                if (Traced) Trace_Start("End Block Coment:Is Star+Slash");
                status = PARSE_STATUS_IDLE;
                ++size;
                prev = b;
                ++p; // the closing slash is consumed with the star
                continue;
            }
            break;
        case A_BLOCK_LINE_END: Count_Line(s, p, b, prev); break;
        default: break;
        }
        if (line_end) {
            status = PARSE_STATUS_IDLE;
            if (b == '\r' || prev != '\r') On_Statement_End(); // once per CR LF
            ps.parse_mode = MODE_DEFAULT;
            Count_Line(s, p, b, prev);
            // (the word's size as the scan goes on after the line end)
            if (const std::uint8_t *q = line_begins(p + 1, size + 1); q != p + 1) {
                p = q - 1; // pass 2 stepped over lines: the scan goes on after them
                continue;
            }
        }
        prev = b;
        ++size;
    }
    if (status == PARSE_STATUS_TOKEN) {
        old = crt;
        crt = ' ';
        p = s.end;
        deliver(On_Have_Token, C_OTHER, size);
    } else if (status == PARSE_STATUS_STRING ||
               status == PARSE_STATUS_WORD_QUOTE) { // the file ends as a line end would
        Lexer_Error(Msg_Id::Expecting_End_Quote, token, size);
    } else if (status == PARSE_STATUS_BRACKET) {
        Lexer_Error(Msg_Id::Expecting_End_Bracket, token, size);
    }
    ps.char_crt = crt;
    ps.char_old = old;
    On_Statement_End(); // the end of the file ends its last statement
    if (s.again) return status;
    if (g_listing.on && s.line_start < s.end) [[unlikely]] // a last line without its end
        Listing_Line_End({reinterpret_cast<const char *>(s.line_start),
                          static_cast<std::size_t>(s.end - s.line_start)},
                         g.pass.addr_crt);
    return status;
}

std::uint32_t Scan_Text(File_Scan &s) {
    return Tracing() ? Scan<true>(s) : Scan<false>(s);
}
} // namespace

namespace {
// Is the file open at one of the include levels below the current one?
bool Is_Open_Above(const std::string &name) {
    const auto &ctx = g.pass.include_ctx0;
    for (std::int32_t i = 0; i < g.pass.include_level && static_cast<std::size_t>(i) < ctx.size();
         ++i)
        if (ctx[static_cast<std::size_t>(i)].include_file_name == name) return true;
    return false;
}

// Opens an included file. A name that cannot be opened as written (relative to the
// current directory) and is not absolute is looked for in the directory of the
// including file and then in each include directory of the command line, in order;
// `name` becomes the name as found. A path the run has read a file from already is not
// opened again: the run reads each file once, so the text it read there is the file's
// (also once the file has gone). Its index in the run's sources is returned, or -1 with
// `fd` the file opened (-1 when there is none).
std::ptrdiff_t Open_Include(std::string &name, int &fd) {
    const Run_State &r = g.run;
    std::ptrdiff_t read = -1;
    auto try_path = [&](std::string path) {
        const auto known = r.source_paths.find(path);
        if (known != r.source_paths.end())
            read = static_cast<std::ptrdiff_t>(known->second);
        else
            fd = platform::File_Open_Read(path);
        const bool found = read >= 0 || fd >= 0;
        if (found) name = std::move(path);
        return found;
    };
    if (try_path(name) || name.empty() || name[0] == '/') return read;
    const std::string &including =
        g.pass.include_ctx0[static_cast<std::size_t>(g.pass.include_level) - 1].include_file_name;
    const std::size_t slash = including.rfind('/');
    auto try_in = [&](std::string_view dir) {
        if (dir.empty()) return false;
        std::string path(dir);
        if (path.back() != '/') path.push_back('/');
        path.append(name);
        return try_path(std::move(path));
    };
    if (slash != std::string::npos && try_in(std::string_view(including).substr(0, slash + 1)))
        return read;
    for (const std::string &dir : g_options.include_paths)
        if (try_in(dir)) break;
    return read;
}

// What a file name in the source stands for: the name itself (the input, an absolute
// name), or else the name as written in that including file (it may be found beside it).
std::string Source_Key(const std::string &name) {
    if (g.pass.include_level == 0 || name.empty() || name[0] == '/') return name;
    const std::string &including =
        g.pass.include_ctx0[static_cast<std::size_t>(g.pass.include_level) - 1].include_file_name;
    return including + '\n' + name;
}

// A name (by its key) that led to the run's source `index`, found as the path `found_as`.
void Remember_Source(const std::string &key, std::size_t index, const std::string &found_as) {
    g.run.source_names.emplace(key, Source_Name{index, found_as});
    g.run.source_paths.emplace(found_as, index);
}

// The text of a file the run has read already under the name, or from the path the
// name leads to (`name` becomes the name it was found as), or else the file opened
// (`fd`, -1 when it cannot be). The name's key waits in the pass state for Load_Source.
const Source_Text *Find_Source(std::string &name, int &fd) {
    Pass_State &ps = g.pass;
    ps.source_key = Source_Key(name);
    fd = -1;
    const auto known = g.run.source_names.find(ps.source_key);
    if (known != g.run.source_names.end()) {
        name = known->second.found_as;
        return g.run.sources[known->second.index].get();
    }
    if (ps.include_level == 0) {
        fd = platform::File_Open_Read(name);
        return nullptr;
    }
    const std::ptrdiff_t read = Open_Include(name, fd);
    if (read < 0) return nullptr;
    const auto index = static_cast<std::size_t>(read);
    Remember_Source(ps.source_key, index, name);
    return g.run.sources[index].get();
}

// The text of a file, read when the run first meets it (by name, or by identity under
// another name) and kept for the rest of the run: every include level and both passes
// share it. `fd` is the file opened, unless `text` is known already. The trace records
// are those of opening and sizing the file each time.
std::uint32_t Load_Source(const std::string &name, int fd, const Source_Text *&text) {
    Run_State &r = g.run;
    const std::string &key = g.pass.source_key;
    Trace_Msg("OK opening input file");
    Trace_Text(name);
    if (text != nullptr) {
        Trace_Msg("File size is:");
        Trace_Dec(static_cast<std::uint32_t>(text->size));
        return 0;
    }
    const platform::File_Id id = platform::Files().Identity(fd);
    Note_File_Read(id); // a file being written that is this one is dropped
    for (std::size_t i = 0; i < r.sources.size(); ++i) {
        if (!(r.sources[i]->id == id)) continue;
        platform::File_Close(fd);
        text = r.sources[i].get();
        Remember_Source(key, i, name);
        Trace_Msg("File size is:");
        Trace_Dec(static_cast<std::uint32_t>(text->size));
        return 0;
    }
    std::uint64_t size = 0;
    bool sized = platform::File_Size(fd, size) && size <= 0xFFFFFFFFu - 32u;
    Trace_Msg("File size is:");
    Trace_Dec(static_cast<std::uint32_t>(size));
    // The text, then a line end that stops the scanner's runs (kEndMark) and zero bytes:
    // only the room after the text is cleared.
    auto source = std::make_unique<Source_Text>();
    source->id = id;
    source->size = size;
    if (sized) {
        const auto n = static_cast<std::size_t>(size);
        source->bytes = {static_cast<std::uint8_t *>(platform::Big_Alloc(n + 32)),
                         platform::Big_Deleter{n + 32}};
        if (!source->bytes) {
            platform::File_Close(fd);
            Report_Out_Of_Memory(name);
            return PARSE_FILE_NOT_READ;
        }
        std::memset(source->bytes.get() + n, 0, 32);
        source->bytes.get()[n] = kEndMark;
        sized = platform::File_Read(fd, source->bytes.get(), n) == size;
        if (sized && std::memchr(source->bytes.get(), 0, n) != nullptr)
            r.ods.Texts_Zero_Free(false); // its words may hold a zero: a text ends there
    }
    platform::File_Close(fd);
    if (!sized) {
        // Assembling on without the file's text would write an incomplete output as
        // if all were well: the run fails (also for an include).
        r.status.Fail(Failure::Source);
        Report(Msg_Id::Cannot_Read_File, name);
        return PARSE_FILE_NOT_READ;
    }
    text = source.get();
    Remember_Source(key, r.sources.size(), name);
    r.sources.push_back(std::move(source));
    return 0;
}
} // namespace

std::uint32_t Scan_Line_Again(const std::uint8_t *begin, const std::uint8_t *end) {
    Pass_State &ps = g.pass;
    const std::uint8_t *const lex_pos = ps.lex_pos, *const lex_end = ps.lex_end,
                              *const lex_text = ps.lex_text;
    File_Scan s{begin, end, begin, false, {}};
    s.again = true;
    const std::uint32_t status = Scan_Text(s);
    ps.parse_mode = MODE_DEFAULT; // as at a line end
    ps.lex_pos = lex_pos;
    ps.lex_end = lex_end;
    ps.lex_text = lex_text;
    return status == PARSE_STATUS_BLOCK_COMMENT ? PARSE_STATUS_BLOCK_COMMENT : PARSE_STATUS_IDLE;
}

namespace {
// Everything before the scan: the level checks, opening, reading. Out of line, so that
// the strings and trace records it needs take no room in the frame that stays on the
// stack while an include nests the scanner 2048 levels deep. 0, or the failure code;
// on success `text` is the file's text (read once per run, see Load_Source).
[[gnu::noinline]] std::uint32_t Enter_File(std::string &lpsz_file, const Source_Text *&text) {
    Pass_State &ps = g.pass;
    if (g_listing.on && ps.include_level >= 0) Listing_Touch(ps.addr_crt); // the include line
    ++ps.include_level;
    Note_Context_Use();
    Trace_Msg("+++Parse file:");
    Trace_Text(lpsz_file);
    Trace_Dec(static_cast<std::uint32_t>(ps.include_level));
    Trace_Msg("---------------");
    // After the nesting limit was reached in this pass, a file that is still open
    // further up is not entered again: otherwise a file that includes itself twice
    // would take 2^2048 steps. The limit is reported once per pass.
    if (ps.include_too_deep && Is_Open_Above(lpsz_file)) {
        --ps.include_level;
        Trace_Msg("Include of an open file skipped");
        return PARSE_FILE_TOO_DEEP;
    }
    if (static_cast<std::uint32_t>(ps.include_level) >= kIncludeLevels) {
        --ps.include_level;
        if (!ps.include_too_deep)
            Report(Msg_Id::Include_Too_Deep,
                   reinterpret_cast<const std::uint8_t *>(lpsz_file.data()),
                   static_cast<std::uint32_t>(lpsz_file.size()));
        ps.include_too_deep = true;
        return PARSE_FILE_TOO_DEEP;
    }
    int fd = -1;
    text = Find_Source(lpsz_file, fd);
    if (g_options.flag_option_files) {
        std::string line = "\r\n";
        line.append(static_cast<std::size_t>(ps.include_level) + 1, '>');
        line.append(lpsz_file);
        Print_Text(line);
    }
    if (ps.include_ctx0.size() <= static_cast<std::size_t>(ps.include_level))
        ps.include_ctx0.resize(static_cast<std::size_t>(ps.include_level) + 1);
    INCLUDE_CTX &ctx = Get_Include_Context();
    ctx.include_file_name = lpsz_file;
    ctx.include_line_crt = 1;
    Trace_Msg("Include context:");
    Trace_Text(ctx.include_file_name);

    if (text == nullptr && fd < 0) {
        Trace_Msg("ERROR opening input file");
        --ps.include_level;
        Report_Missing_Include(lpsz_file); // at the including line
        // A missing include is an error of the source (the input itself: of the run).
        if (ps.include_level >= 0) ++g.run.status.errors;
        return PARSE_FILE_NOT_OPENED;
    }
    if (const std::uint32_t failed = Load_Source(lpsz_file, fd, text)) {
        --ps.include_level;
        return failed;
    }

    if (g.run.files_read_set.insert(lpsz_file).second) g.run.files_read.push_back(lpsz_file);
    if (g_listing.on) Listing_File(lpsz_file);
    return 0;
}

[[gnu::noinline]] void Leave_File() {
    Pass_State &ps = g.pass;
    --ps.include_level;
    if (ps.include_level == -1 && !g_options.quiet) Print_Text(sz_parse_finished);
    Trace_Msg("---End Parse file---");
    Trace_Inline("level:");
    Trace_Dec(static_cast<std::uint32_t>(ps.include_level));
    Trace_Msg("-------------------");
}
} // namespace

std::uint32_t Parse_File(std::string lpsz_file) {
    const Source_Text *text = nullptr;
    if (const std::uint32_t failed = Enter_File(lpsz_file, text)) return failed;
    Pass_State &ps = g.pass;
    ps.parse_mode = MODE_DEFAULT;
    ps.parse_hll_mode = HLL_NONE;
    ps.proc_crt = -1;
    ps.proc_code_begun = false;
    ps.stru_crt = -1;
    ps.smem_crt = -1;
    const std::uint8_t *bytes = text->bytes.get();
    File_Scan s{bytes, bytes + text->size, bytes, false, {}};
    if (ps.include_level == 0) { // (the input's size)
        Expect_Text(text->size);
        Expect_Labels(text->size);
    }
    Scan_Text(s);
    Leave_File();
    return 0;
}
