// Writes N labels whose names all fall in one bucket of the label table (the table's
// FNV-1a hash, folded to 16 bits), as lines "NAME: nop" and "NAME: jmp NAME":
//     gen_collide N > collide.asm
// Never assemble its output with the trace log on: every lookup walks, and records,
// the whole chain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr int kCount = sizeof kChars - 1;
constexpr int kLength = 6; // characters after the leading L
constexpr std::uint32_t kBucket = 0x1234;
long g_want = 0, g_done = 0;
char g_name[kLength + 1];

std::uint32_t Step(std::uint32_t h, char c) {
    return (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
}

void Walk(int depth, std::uint32_t h) {
    if (g_done >= g_want) return;
    if (depth == kLength) {
        if (((h >> 16) ^ (h & 0xFFFFu)) != kBucket) return;
        if (g_done % 2 == 0)
            std::printf("L%s: nop\n", g_name);
        else
            std::printf("L%s: jmp L%s\n", g_name, g_name);
        ++g_done;
        return;
    }
    for (int i = 0; i < kCount && g_done < g_want; ++i) {
        g_name[depth] = kChars[i];
        Walk(depth + 1, Step(h, kChars[i]));
    }
}
} // namespace

int main(int argc, char **argv) {
    g_want = argc > 1 ? std::atol(argv[1]) : 100000;
    Walk(0, Step(2166136261u, 'L'));
    return g_done == g_want ? 0 : 1;
}
