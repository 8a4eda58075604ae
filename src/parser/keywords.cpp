#include "parser/keywords.h"

#include <array>
#include <cstring>

#include "assembler_state.h"
#include "encodings/encoders.h"
#include "encodings/form_table.h"
#include "parser/handlers.h"
#include "util/print.h"
#include "util/text.h"

namespace {
constexpr std::uint32_t I = TOKEN_TYPE_INSTRUCTION;
constexpr std::uint32_t D = TOKEN_TYPE_DIRECTIVE;
constexpr std::uint32_t Q = TOKEN_TYPE_DIRECTIVE | TOKEN_TYPE_QUALIFIER;

// One row per keyword, in lookup order.
constexpr Keyword_Entry token_list[] = {
    {"byte", Q, On_Token_BYTE, 0, 0, true},         {"word", Q, On_Token_WORD, 0, 0, true},
    {"dword", Q, On_Token_DWORD, 0, 0, true},       {"ptr", Q, On_Token_PTR, 0, 0, true},
    {"mov", I, On_Token_MOV, 0, 0, true},           {"struc", D, On_Token_STRU, 0, 0, true},
    {"ends", D, On_Token_ENDS, 0, 0, false},        {"proc", D, On_Token_PROC, 0, 0, true},
    {"uses", D, On_Token_USES, 0, 0, true},         {"arg", D, On_Token_ARG, 0, 0, true},
    {"local", D, On_Token_LOCAL, 0, 0, true},       {"endp", D, On_Token_ENDP, 0, 0, false},
    {"call", I, On_Token_CALL, 0, 0, true},         {"jmp", I, On_Token_JMP, 0, 0, true},
    {"org", D, On_Token_ORG, 0, 0, true},           {"disp", D, On_Token_DISP, 0, 0, true},
    {"cli", I, On_Inst_1byte, 0xFA, 0, false},      {"rep", I, On_Inst_1byte, 0xF3, 0, false},
    {"ret", I, On_Token_RET, 0xC3, 0, false},       {"retn", I, On_Token_RETN, 0, 0, true},
    {"include", D, On_Include_File, 0, 0, true},    {"db", I, On_Define_Byte, 0, 0, true},
    {"dw", I, On_Define_Word, 0, 0, true},          {"dd", I, On_Define_Dword, 0, 0, true},
    {"nop", I, On_Inst_1byte, 0x90, 0, false},      {"cbw", I, On_Inst_1byte, 0x98, 0, false},
    {"cdq", I, On_Inst_1byte, 0x99, 0, false},      {"cld", I, On_Inst_1byte, 0xFC, 0, false},
    {"clc", I, On_Inst_1byte, 0xF8, 0, false},      {"cmc", I, On_Inst_1byte, 0xF5, 0, false},
    {"hlt", I, On_Inst_1byte, 0xF4, 0, false},      {"int3", I, On_Inst_1byte, 0xCC, 0, false},
    {"into", I, On_Inst_1byte, 0xCE, 0, false},     {"iret", I, On_Inst_1byte, 0xCF, 0, false},
    {"iretd", I, On_Inst_1byte, 0xCF, 0, false},    {"aaa", I, On_Inst_1byte, 0x37, 0, false},
    {"cpuid", I, On_Inst_2byte, 0x0F, 0xA2, false}, {"rdtsc", I, On_Inst_2byte, 0x0F, 0x31, false},
    {"aad", I, On_Inst_2byte, 0xD5, 0x0A, false},   {"aam", I, On_Inst_2byte, 0xD4, 0x0A, false},
    {"aas", I, On_Inst_1byte, 0x3F, 0, false},      {"lahf", I, On_Inst_1byte, 0x9F, 0, false},
    {"leave", I, On_Inst_1byte, 0xC9, 0, false},    {"pushad", I, On_Inst_1byte, 0x60, 0, false},
    {"pusha", I, On_Inst_1byte, 0x60, 0, false},    {"pushfd", I, On_Inst_1byte, 0x9C, 0, false},
    {"pushf", I, On_Inst_1byte, 0x9C, 0, false},    {"pop", I, On_Token_POP, 0, 0, true},
    {"popad", I, On_Inst_1byte, 0x61, 0, false},    {"popa", I, On_Inst_1byte, 0x61, 0, false},
    {"popfd", I, On_Inst_1byte, 0x9D, 0, false},    {"popf", I, On_Inst_1byte, 0x9D, 0, false},
    {"push", I, On_Token_PUSH, 0, 0, true},         {"lock", I, On_Inst_1byte, 0xF0, 0, false},
    {"sti", I, On_Inst_1byte, 0xFB, 0, false},
};
constexpr std::size_t kSpecified = sizeof token_list / sizeof token_list[0];
static_assert(kSpecified == 55);

// The mnemonics of the table of forms that are not among the keywords above, each a
// keyword of its own, and `short`.
constexpr bool Specified(std::string_view name) {
    for (const Keyword_Entry &e : token_list)
        if (e.name == name) return true;
    return false;
}
constexpr std::size_t Count_New() {
    std::size_t n = 0;
    for (const Mnemonic &m : form_table::kMnemonics)
        n += !Specified(m.name);
    return n;
}
// Constants, alignment and sections.
constexpr Keyword_Entry kSymbolKeywords[] = {
    {"equ", D, On_Token_EQU, 0, 0, false},
    {"align", D, On_Token_ALIGN, 0, 0, true},
    {"section", D, On_Token_SECTION, 0, 0, true},
    {"segment", D, On_Token_SECTION, 0, 0, true},
};
// Declarations kept for other tools.
constexpr std::uint32_t S = TOKEN_TYPE_DIRECTIVE | TOKEN_TYPE_STATEMENT;
constexpr Keyword_Entry kDeclarationKeywords[] = {
    {"global", S, On_Token_GLOBAL, 0, 0, true},
    {"extern", S, On_Token_EXTERN, 0, 0, true},
};
// Reservations with a count and repetition (keywords only where a statement begins, as the
// declarations are).
constexpr std::uint32_t IS = TOKEN_TYPE_INSTRUCTION | TOKEN_TYPE_STATEMENT;
constexpr Keyword_Entry kReserveKeywords[] = {
    {"resb", IS, On_Token_RES, 1, 0, true},
    {"resw", IS, On_Token_RES, 2, 0, true},
    {"resd", IS, On_Token_RES, 4, 0, true},
    {"times", S, On_Token_TIMES, 0, 0, true},
};
constexpr std::uint32_t kKeywords = static_cast<std::uint32_t>(
    kSpecified + Count_New() + 1 + sizeof kSymbolKeywords / sizeof kSymbolKeywords[0] +
    sizeof kDeclarationKeywords / sizeof kDeclarationKeywords[0] +
    sizeof kReserveKeywords / sizeof kReserveKeywords[0]);

constexpr std::array<Keyword_Entry, kKeywords> Build_Table() {
    std::array<Keyword_Entry, kKeywords> t{};
    std::size_t n = 0;
    for (const Keyword_Entry &e : token_list)
        t[n++] = e;
    for (std::size_t i = 0; i < form_table::kMnemonicCount; ++i) {
        const Mnemonic &m = form_table::kMnemonics[i];
        if (Specified(m.name)) continue;
        // A keyword that only opens its statement may run in the look-ahead; one without
        // operands emits there and then.
        t[n++] = Keyword_Entry{m.name,        I, On_Token_Forms, static_cast<std::uint32_t>(i), 0,
                               m.max_ops != 0};
    }
    t[n++] = Keyword_Entry{"short", Q, On_Token_SHORT, 0, 0, true};
    for (const Keyword_Entry &e : kSymbolKeywords)
        t[n++] = e;
    for (const Keyword_Entry &e : kDeclarationKeywords)
        t[n++] = e;
    for (const Keyword_Entry &e : kReserveKeywords)
        t[n++] = e;
    return t;
}
constexpr std::array<Keyword_Entry, kKeywords> kTable = Build_Table();

// The lookup: a name of at most 8 bytes, case folded, packed into a 64-bit key; the key's
// hash picks a bucket of at most kPerBucket entries, each compared as one key. Every
// keyword is lower case letters and digits and starts with a letter.
constexpr std::uint32_t kMaxKeyword = 8;
constexpr std::uint32_t kBucketBits = 10;
constexpr std::uint32_t kPerBucket = 3;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

constexpr std::uint64_t Pack(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        key |= std::uint64_t{static_cast<std::uint8_t>(name[i])} << (8 * i);
    return key;
}
constexpr std::uint32_t Bucket(std::uint64_t key) {
    return static_cast<std::uint32_t>((key * kMultiplier) >> (64 - kBucketBits));
}

struct Keyword_Index {
    std::array<std::array<std::uint64_t, kPerBucket>, 1u << kBucketBits> keys{};
    std::array<std::array<std::uint16_t, kPerBucket>, 1u << kBucketBits> rows{};
    std::array<std::uint8_t, 1u << kBucketBits> counts{};
};
constexpr Keyword_Index Build_Index() {
    Keyword_Index ix{};
    for (std::uint32_t i = 0; i < kKeywords; ++i) {
        const std::uint64_t key = Pack(kTable[i].name);
        const std::uint32_t b = Bucket(key);
        if (ix.counts[b] < kPerBucket) {
            ix.keys[b][ix.counts[b]] = key;
            ix.rows[b][ix.counts[b]] = static_cast<std::uint16_t>(i);
        }
        ++ix.counts[b];
    }
    return ix;
}
constexpr Keyword_Index kIndex = Build_Index();
constexpr bool Index_Fits() {
    for (std::uint32_t i = 0; i < kKeywords; ++i) {
        const std::string_view n = kTable[i].name;
        if (n.empty() || n.size() > kMaxKeyword || n[0] < 'a' || n[0] > 'z') return false;
        for (const char c : n)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
        for (std::uint32_t j = 0; j < i; ++j)
            if (kTable[j].name == n) return false; // every name once
    }
    for (auto c : kIndex.counts)
        if (c > kPerBucket) return false;
    return true;
}
static_assert(Index_Fits());

// What a byte is to a word peeked at: a byte a keyword may hold (in any case), a byte
// that ends the word, or any other byte.
enum Peek_Byte : std::uint8_t { PEEK_OTHER, PEEK_KEYWORD, PEEK_END };
constexpr std::array<std::uint8_t, 256> Build_Peek_Bytes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                ? PEEK_KEYWORD
                : PEEK_OTHER;
    for (const std::uint8_t c : {' ', '\t', '\r', '\n'})
        t[c] = PEEK_END;
    return t;
}
constexpr std::array<std::uint8_t, 256> kPeekByte = Build_Peek_Bytes();

inline std::uint8_t Fold(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
}
} // namespace

const Keyword_Entry *Keyword_Table(std::uint32_t &count) {
    count = kKeywords;
    return kTable.data();
}

std::uint32_t Str_Cmp_Nz_Token(const std::uint8_t *lp_str1, std::uint32_t len1,
                               const std::uint8_t *lp_str2, std::uint32_t len2) {
    if (len1 != len2) return 0;
    for (std::uint32_t i = 0; i < len1; ++i)
        if (Fold(lp_str1[i]) != lp_str2[i]) return 0;
    return 1;
}

namespace {
// Fold on every byte of a key at once: A..Z gain the bit 20h, every other byte (those
// from 80h on too) stays.
std::uint64_t Fold_Key(std::uint64_t key) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t low7 = key & (kOnes * 0x7F);
    const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A'); // top bit: at least 'A'
    const std::uint64_t past_z = low7 + kOnes * (0x7F - 'Z'); // top bit: above 'Z'
    const std::uint64_t upper = from_a & ~past_z & ~key & (kOnes * 0x80);
    return key | upper >> 2;
}
} // namespace

const Keyword_Entry *Find_Keyword(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (token_size == 0 || token_size > kMaxKeyword) return nullptr;
    const std::uint64_t key = Fold_Key(Load_Short(token_start, token_size));
    const std::uint32_t b = Bucket(key);
    const std::uint32_t n = kIndex.counts[b];
    for (std::uint32_t k = 0; k < n; ++k)
        if (kIndex.keys[b][k] == key) {
            // A word with a zero byte may pack to a shorter keyword's key ("nop" and
            // "nop\0"): the lengths tell them apart.
            const Keyword_Entry &e = kTable[kIndex.rows[b][k]];
            return e.name.size() == token_size ? &e : nullptr;
        }
    return nullptr;
}

namespace {
void Take_Keyword(const Keyword_Entry *e, const std::uint8_t *token_start,
                  std::uint32_t token_size) {
    g.stmt.token_type = e->type;
    g.stmt.token_method = e->handler;
    g.stmt.token_params = e;
    g.stmt.keyword_start = token_start;
    g.stmt.keyword_size = token_size;
}

// Check_Token with its trace records: out of line, so that the untraced lookup saves
// no registers for it.
[[gnu::noinline]] std::int32_t Check_Token_Traced(const std::uint8_t *token_start,
                                                  std::uint32_t token_size) {
    Trace_Log::Run t(g.run.ods); // the lookup itself writes no records
    t.Msg("+++Check Token:");
    t.Text(token_start, token_size);
    t.Dec(token_size);
    if (const Keyword_Entry *e = Find_Keyword(token_start, token_size)) {
        t.Inline("Token Match OK");
        Take_Keyword(e, token_start, token_size);
        return 0;
    }
    t.Inline("NO Match");
    return -1;
}
} // namespace

std::int32_t Check_Token(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (!Tracing()) [[likely]] {
        const Keyword_Entry *e = Find_Keyword(token_start, token_size);
        if (e == nullptr) return -1;
        Take_Keyword(e, token_start, token_size);
        return 0;
    }
    return Check_Token_Traced(token_start, token_size);
}

std::int32_t Peek_Line_For_Token(const std::uint8_t *start_pos, const std::uint8_t *&word_start,
                                 std::uint32_t &word_size) {
    Trace_Msg("+++Peek Line for Token");
    const std::uint8_t *end = g.pass.lex_end;
    const std::uint8_t *p = start_pos;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p >= end || *p == '\r' || *p == '\n') return -1;
    const std::uint8_t *q = p;
    if (!Tracing()) [[likely]] {
        // Only the trace log shows the word beyond what can still be a keyword: without
        // it the scan stops at the first byte that no keyword holds (taken into the word,
        // so that the word is none), or after one byte more than the longest keyword.
        const std::uint8_t *stop =
            static_cast<std::size_t>(end - p) > kMaxKeyword + 1 ? p + kMaxKeyword + 1 : end;
        while (q < stop && kPeekByte[*q] == PEEK_KEYWORD)
            ++q;
        if (q < stop && kPeekByte[*q] == PEEK_OTHER) ++q;
        word_start = p;
        word_size = static_cast<std::uint32_t>(q - p);
        return 0;
    }
    const std::uint8_t *stop = end;
    while (q < stop && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n')
        ++q;
    word_start = p;
    word_size = static_cast<std::uint32_t>(q - p);
    return 0;
}
