/*
 * Hashes rows of pixels while converting them, then uses the hashes to refresh or compare rows
 * copied from an earlier frame. A row goes through one of three implementations in 64-byte
 * stripes, its zero-padded end through tail_of, and the eight accumulators through final_mix,
 * which all three share. They must stay bit-for-bit equal, so a change to the arithmetic of one
 * belongs in the others too. The memo functions at the end trust prints that match the frame's
 * size and fall back to the pixels otherwise. The key table is constant, so printing shares no
 * changing state.
 */
#include "core/frames/row_prints.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Undefined on other processors, where the #if tests below read it as 0 and leave the scalar path
// alone.
#define QUORIN_PRINTS_X86 1
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "core/base/simd.h"

namespace quorin {
namespace {

// The print works on 64-byte stripes as eight 64-bit lanes. Lane l of a
// stripe adds the product of the two 32-bit halves of (data ^ key) to its
// accumulator and the data itself to its neighbour's (l ^ 1), so that a
// product that happens to be zero still leaves the data in the sum; the keys
// differ for each of 16 stripes, after which the accumulators are scrambled,
// so moving data to another place changes the print too. The last partial
// stripe is padded with zeros and the length goes into the final mix.
constexpr size_t kStripe = 64;
// A block is 1024 bytes, or 256 pixels. A row of 1920 pixels has 120 stripes, so it is scrambled 7
// times and ends with 8 stripes of an unfinished block.
constexpr size_t kStripesPerBlock = 16;
constexpr uint64_t kScramble = 0x9E3779B1u;  // odd, 32 bits: one multiply of the halves each

// Advances the caller's state, so successive calls give successive values of one fixed sequence.
constexpr uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The vector paths read stripe and scramble with aligned loads, hence the 32-byte alignment; each
// stripe's keys take 64 bytes, so every inner array starts aligned as well. start is read
// unaligned and finish by scalar code.
struct Keys {
    alignas(32) std::array<std::array<uint64_t, 8>, kStripesPerBlock> stripe{};
    alignas(32) std::array<uint64_t, 8> scramble{};
    std::array<uint64_t, 8> start{}, finish{};
};

// The seed and the order of these loops determine every key. Changing either changes the prints,
// so old and new prints could no longer be compared.
constexpr Keys make_keys() {
    Keys k;
    uint64_t state = 0x51A7E0F2C3D4B596ull;
    for (auto& s : k.stripe)
        for (uint64_t& v : s) v = splitmix(state);
    for (uint64_t& v : k.scramble) v = splitmix(state);
    for (uint64_t& v : k.start) v = splitmix(state);
    for (uint64_t& v : k.finish) v = splitmix(state);
    return k;
}

constexpr Keys kKeys = make_keys();

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Works on the pixel as a little-endian word: bytes 10 20 30 00 (hex) read as 0x00302010 become
// 0xFF102030, stored as 30 20 10 FF. Green stays in place, red and blue trade places, and the
// fourth byte is replaced.
uint32_t bgrx_word(uint32_t p) { return 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); }

// Converts `count` pixels one at a time (the ends of rows).
void convert_pixels(const uint8_t* src, uint8_t* dst, size_t count, RowForm form) {
    // Each pixel is read whole before it is written, and memcpy asks for no alignment of either
    // pointer.
    for (size_t i = 0; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, src + i * 4, 4);
        if (form == RowForm::bgrx) p = bgrx_word(p);
        std::memcpy(dst + i * 4, &p, 4);
    }
}

// Multiplies neighbouring accumulators to 128 bits and folds the high half onto the low one, so
// both halves of the product count. The length seeds the sum: all-zero rgba rows of 1 and 2 pixels
// pad to the same stripe, and just their 4 and 8 bytes tell them apart.
uint64_t final_mix(const uint64_t* acc, size_t bytes) {
    uint64_t h = bytes * 0x9E3779B185EBCA87ull;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 m = static_cast<unsigned __int128>(acc[2 * i] ^ kKeys.finish[2 * i]) *
                                    (acc[2 * i + 1] ^ kKeys.finish[2 * i + 1]);
        h += static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
    }
    // Shifts and a multiply carry differences in the high bits down to the low ones and back up.
    h ^= h >> 37;
    h *= 0x165667919E3779F9ull;
    return h ^ (h >> 32);
}

// The part of a row past its whole stripes, in the frame's form and padded
// with zeros; `dst` (if any) gets the converted pixels.
struct Tail {
    // Aligned because the AVX2 path reads it with aligned loads.
    alignas(32) uint8_t bytes[kStripe] = {};
    // False when the width is a multiple of 16; the callers then add no stripe, rather than one
    // made of padding.
    bool any = false;
};
Tail tail_of(const uint8_t* src, uint8_t* dst, size_t pixels, RowForm form) {
    Tail t;
    t.any = pixels > 0;
    // Converting into the local buffer first keeps the padding out of dst and lets dst be src:
    // just pixels * 4 bytes are read and written.
    convert_pixels(src, t.bytes, pixels, form);
    if (dst) std::memcpy(dst, t.bytes, pixels * 4);
    return t;
}

// --- scalar -----------------------------------------------------------------

struct ScalarLanes {
    uint64_t acc[8];
    ScalarLanes() { std::copy(kKeys.start.begin(), kKeys.start.end(), acc); }
    // The additions wrap modulo 2^64 and can be done in any order, which is why the vector paths
    // may add all products first and the swapped data afterwards with the same result.
    void stripe(const uint8_t* p, size_t s) {
        for (int l = 0; l < 8; ++l) {
            const uint64_t data = load64(p + 8 * l), dk = data ^ kKeys.stripe[s][l];
            acc[l] += (dk & 0xFFFFFFFFu) * (dk >> 32);
            acc[l ^ 1] += data;
        }
    }
    // Folds high bits down before the multiply, which by itself moves differences upward only. The
    // product is kept modulo 2^64, as the vector versions must reproduce it.
    void scramble() {
        for (int l = 0; l < 8; ++l) {
            uint64_t a = acc[l];
            a ^= a >> 47;
            a ^= kKeys.scramble[l];
            acc[l] = a * kScramble;
        }
    }
};

// A width of 20 gives one whole stripe of 16 pixels, then a tail of 4 pixels (16 bytes) with 48
// zero bytes, and final_mix gets 80 bytes. A width of 0 adds no stripe and mixes the starting
// values.
uint64_t print_row_scalar(const uint8_t* src, uint8_t* dst, uint32_t width, RowForm form) {
    ScalarLanes lanes;
    alignas(8) uint8_t stripe[kStripe];
    const size_t whole = width / 16;
    size_t s = 0;
    for (size_t i = 0; i < whole; ++i) {
        convert_pixels(src + i * kStripe, stripe, 16, form);
        if (dst) std::memcpy(dst + i * kStripe, stripe, kStripe);
        lanes.stripe(stripe, s);
        // Wrapping here keeps s below 16, so the tail below also finds a key. After exactly 256
        // pixels the scramble has run and the tail, if any, starts with stripe key 0.
        if (++s == kStripesPerBlock) lanes.scramble(), s = 0;
    }
    const Tail t = tail_of(src + whole * kStripe, dst ? dst + whole * kStripe : nullptr, width % 16, form);
    if (t.any) lanes.stripe(t.bytes, s);
    return final_mix(lanes.acc, size_t{width} * 4);
}

#if QUORIN_PRINTS_X86

// --- SSE2 (every x86-64) ------------------------------------------------------

struct Sse2Lanes {
    // Register j holds lanes 2j and 2j + 1, the pair that exchange their data.
    __m128i acc[4];
    Sse2Lanes() {
        for (int j = 0; j < 4; ++j) acc[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kKeys.start[2 * j]));
    }
    // Two lanes: the product of the halves of (v ^ key), and v with its halves swapped.
    static __m128i add(__m128i acc, __m128i v, const uint64_t* key) {
        const __m128i dk = _mm_xor_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(key)));
        // The multiply reads just the low 32 bits of each lane, so the shuffle brings each lane's
        // high half down to serve as the other factor.
        acc = _mm_add_epi64(acc, _mm_mul_epu32(dk, _mm_shuffle_epi32(dk, _MM_SHUFFLE(0, 3, 0, 1))));
        return _mm_add_epi64(acc, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    }
    // Takes registers rather than memory, so the main loop can print the converted pixels without
    // reading them back; the overload below loads the tail's bytes.
    void stripe(__m128i v0, __m128i v1, __m128i v2, __m128i v3, size_t s) {
        const uint64_t* key = kKeys.stripe[s].data();
        acc[0] = add(acc[0], v0, key);
        acc[1] = add(acc[1], v1, key + 2);
        acc[2] = add(acc[2], v2, key + 4);
        acc[3] = add(acc[3], v3, key + 6);
    }
    void stripe(const uint8_t* p, size_t s) {
        auto at = [p](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)); };
        stripe(at(0), at(1), at(2), at(3), s);
    }
    void scramble() {
        const __m128i m = _mm_set1_epi32(static_cast<int>(kScramble));
        for (int j = 0; j < 4; ++j) {
            __m128i a = acc[j];
            a = _mm_xor_si128(a, _mm_srli_epi64(a, 47));
            a = _mm_xor_si128(a, _mm_load_si128(reinterpret_cast<const __m128i*>(&kKeys.scramble[2 * j])));
            // SSE2 has no 64-bit multiply. As the factor fits in 32 bits, the product modulo 2^64
            // is the low half's product plus the high half's product shifted up by 32.
            acc[j] = _mm_add_epi64(_mm_mul_epu32(a, m), _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), m), 32));
        }
    }
    uint64_t finish(size_t bytes) const {
        alignas(16) uint64_t a[8];
        for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(a + 2 * j), acc[j]);
        return final_mix(a, bytes);
    }
};

// Does what bgrx_word does for four pixels, with masks and shifts because SSE2 has no byte
// shuffle. The first mask also drops the fourth byte, so the final OR sets alpha to exactly 255.
__m128i bgrx_to_rgba_sse2(__m128i p) {
    const __m128i rb = _mm_and_si128(p, _mm_set1_epi32(0x00FF00FF));
    const __m128i g = _mm_and_si128(p, _mm_set1_epi32(0x0000FF00));
    const __m128i swapped = _mm_or_si128(_mm_srli_epi32(rb, 16), _mm_slli_epi32(rb, 16));
    return _mm_or_si128(_mm_or_si128(swapped, g), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

uint64_t print_row_sse2(const uint8_t* src, uint8_t* dst, uint32_t width, RowForm form) {
    Sse2Lanes lanes;
    const size_t whole = width / 16;
    size_t s = 0;
    for (size_t i = 0; i < whole; ++i) {
        const uint8_t* in = src + i * kStripe;
        __m128i v[4];
        // All four registers of the stripe are loaded before any is stored, so converting in place
        // does not read bytes already overwritten.
        for (int j = 0; j < 4; ++j) {
            v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
            if (form == RowForm::bgrx) v[j] = bgrx_to_rgba_sse2(v[j]);
        }
        if (dst)
            for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * kStripe + 16 * j), v[j]);
        lanes.stripe(v[0], v[1], v[2], v[3], s);
        if (++s == kStripesPerBlock) lanes.scramble(), s = 0;
    }
    const Tail t = tail_of(src + whole * kStripe, dst ? dst + whole * kStripe : nullptr, width % 16, form);
    if (t.any) lanes.stripe(t.bytes, s);
    return lanes.finish(size_t{width} * 4);
}

// --- AVX2 (when the processor has it) -------------------------------------------
// The same lanes four to a register: a 256-bit register holds what two SSE2
// registers hold, and its shuffles stay within 128-bit halves, as theirs do.

QUORIN_AVX2 inline __m256i avx2_add(__m256i acc, __m256i v, const uint64_t* key) {
    const __m256i dk = _mm256_xor_si256(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(key)));
    acc = _mm256_add_epi64(acc, _mm256_mul_epu32(dk, _mm256_shuffle_epi32(dk, _MM_SHUFFLE(0, 3, 0, 1))));
    return _mm256_add_epi64(acc, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
}

QUORIN_AVX2 inline __m256i avx2_scramble(__m256i a, const uint64_t* key) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(kScramble));
    a = _mm256_xor_si256(a, _mm256_srli_epi64(a, 47));
    a = _mm256_xor_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(key)));
    return _mm256_add_epi64(_mm256_mul_epu32(a, m),
                            _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), m), 32));
}

QUORIN_AVX2 uint64_t print_row_avx2(const uint8_t* src, uint8_t* dst, uint32_t width, RowForm form) {
    // a0 holds lanes 0 to 3 and a1 lanes 4 to 7, which is why a1 takes its keys from offset 4
    // throughout.
    __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kKeys.start[0]));
    __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kKeys.start[4]));
    // The byte shuffle works within each 128-bit half, so the 16-byte pattern appears twice. It
    // leaves the fourth byte in place, and the OR with opaque then makes it 255.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                           10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const size_t whole = width / 16;
    size_t s = 0;
    for (size_t i = 0; i < whole; ++i) {
        const uint8_t* in = src + i * kStripe;
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
        if (form == RowForm::bgrx) {
            v0 = _mm256_or_si256(_mm256_shuffle_epi8(v0, order), opaque);
            v1 = _mm256_or_si256(_mm256_shuffle_epi8(v1, order), opaque);
        }
        if (dst) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * kStripe), v0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * kStripe + 32), v1);
        }
        const uint64_t* key = kKeys.stripe[s].data();
        a0 = avx2_add(a0, v0, key);
        a1 = avx2_add(a1, v1, key + 4);
        if (++s == kStripesPerBlock) {
            a0 = avx2_scramble(a0, &kKeys.scramble[0]);
            a1 = avx2_scramble(a1, &kKeys.scramble[4]);
            s = 0;
        }
    }
    const Tail t = tail_of(src + whole * kStripe, dst ? dst + whole * kStripe : nullptr, width % 16, form);
    if (t.any) {
        const uint64_t* key = kKeys.stripe[s].data();
        a0 = avx2_add(a0, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.bytes)), key);
        a1 = avx2_add(a1, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.bytes + 32)), key + 4);
    }
    alignas(32) uint64_t a[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), a0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(a + 4), a1);
    // The compiler does not clear the upper halves after a function of another
    // target: left dirty, they slow every later SSE instruction of the thread.
    _mm256_zeroupper();
    return final_mix(a, size_t{width} * 4);
}

#endif  // QUORIN_PRINTS_X86

// The processor is asked once, at the first call; later rows reuse the stored answer.
PrintPath best_path() {
    static const PrintPath best = print_path_available(PrintPath::avx2)   ? PrintPath::avx2
                                  : print_path_available(PrintPath::sse2) ? PrintPath::sse2
                                                                          : PrintPath::scalar;
    return best;
}

}  // namespace

bool print_path_available(PrintPath path) {
    switch (path) {
        case PrintPath::best:
        case PrintPath::scalar: return true;
#if QUORIN_PRINTS_X86
        case PrintPath::sse2: return true;
        case PrintPath::avx2: return cpu_has_avx2();
#else
        default: return false;
#endif
    }
    return false;
}

// A named path is used without asking whether the processor has it, so callers check
// print_path_available before naming avx2. In builds without the x86 paths, each value ends in the
// scalar one.
uint64_t print_row(const uint8_t* src, uint8_t* dst, uint32_t width, RowForm form, PrintPath path) {
    if (path == PrintPath::best) path = best_path();
    if (dst == src && form == RowForm::rgba) dst = nullptr;  // nothing to write back
#if QUORIN_PRINTS_X86
    if (path == PrintPath::avx2) return print_row_avx2(src, dst, width, form);
    if (path == PrintPath::sse2) return print_row_sse2(src, dst, width, form);
#endif
    return print_row_scalar(src, dst, width, form);
}

// Source rows lie stride bytes apart but written rows are packed: at width 1920, row y goes to dst
// + y * 7680 whatever the stride. With a null dst the rows are printed and nothing is written.
std::shared_ptr<const RowPrints> print_rows(const uint8_t* src, size_t stride, uint32_t width, uint32_t height,
                                            uint8_t* dst, RowForm form, PrintPath path) {
    auto prints = std::make_shared<RowPrints>();
    prints->width = width;
    prints->rows.resize(height);
    const size_t row_bytes = size_t{width} * 4;
    for (uint32_t y = 0; y < height; ++y)
        prints->rows[y] = print_row(src + y * stride, dst ? dst + y * row_bytes : nullptr, width, form, path);
    return prints;
}

// Rounds up, since the first row counts even when the last step is cut short: y0 = 10, y1 = 20,
// step = 4 reads rows 10, 14 and 18, and (10 + 3) / 4 = 3. A step of 0 counts as 1.
size_t RowSpan::rows() const {
    if (y1 <= y0) return 0;
    const uint32_t s = std::max<uint32_t>(step, 1);
    return (size_t{y1 - y0} + s - 1) / s;
}

// Either the outer pointer or the shared pointer it leads to may be null. The size check lets
// callers index rows by any y inside the frame.
const RowPrints* prints_of(const PrintedView& frame) {
    if (!frame.prints || !*frame.prints) return nullptr;
    const RowPrints& p = **frame.prints;
    return p.width == frame.pixels.width && p.rows.size() == frame.pixels.height ? &p : nullptr;
}

// Null kept prints make the refresh copy each row of the span.
std::shared_ptr<const RowPrints> keep_rows(const PrintedView& frame, const RowSpan& span, uint8_t* kept) {
    return refresh_kept_rows(frame, span, kept, nullptr);
}

std::shared_ptr<const RowPrints> refresh_kept_rows(const PrintedView& frame, const RowSpan& span, uint8_t* kept,
                                                   const RowPrints* kept_prints) {
    const size_t n = span.row_bytes();
    const uint32_t s = std::max<uint32_t>(span.step, 1);
    const RowPrints* now = prints_of(frame);
    // From here on, non-null kept_prints means that both sides have prints of one size, so the
    // loop may read both without further checks.
    if (!now || (kept_prints && (kept_prints->width != now->width || kept_prints->rows.size() != now->rows.size())))
        kept_prints = nullptr;
    // The span must lie inside the frame, as its ends are not compared with the frame's size here.
    // kept moves on for skipped rows too, and the 64-bit y cannot wrap when a large step passes
    // y1.
    for (uint64_t y = span.y0; y < span.y1; y += s, kept += n)
        if (!kept_prints || kept_prints->rows[y] != now->rows[y])
            std::memcpy(kept, frame.pixels.pixel(span.x0, static_cast<uint32_t>(y)), n);
    // Shares ownership of the frame's prints. A null answer makes the next refresh copy
    // everything.
    return now ? *frame.prints : nullptr;
}

bool kept_rows_unchanged(const PrintedView& frame, const RowSpan& span, const uint8_t* kept,
                         std::shared_ptr<const RowPrints>& kept_prints, size_t kept_stride) {
    // A span that is empty or reaches past this frame, as after the picture shrank, counts as
    // changed, which also keeps the reads below in range.
    if (span.empty() || span.x1 > frame.pixels.width || span.y1 > frame.pixels.height || frame.pixels.empty())
        return false;
    const RowPrints* now = prints_of(frame);
    const RowPrints* before = kept_prints.get();
    // The same prints object means the frame the memo already describes, so no row needs a look.
    if (now && before == now) return true;
    // Dropping before whenever now is missing or the sizes differ lets the lambda use now->rows as
    // soon as before is set.
    if (!now || !before || before->width != now->width || before->rows.size() != now->rows.size()) before = nullptr;
    const size_t n = span.row_bytes(), count = span.rows(), kept_step = kept_stride ? kept_stride : n;
    const uint32_t s = std::max<uint32_t>(span.step, 1);
    // Takes the index of a kept row, not of a frame row: with y0 = 10 and step 4, index 2 is frame
    // row 18 and lies 2 * kept_step bytes into kept.
    auto same = [&](size_t i) {
        const auto y = static_cast<uint32_t>(span.y0 + i * s);
        if (before && before->rows[y] == now->rows[y]) return true;
        return std::memcmp(frame.pixels.pixel(span.x0, y), kept + i * kept_step, n) == 0;
    };
    // Rows spread over the span first: a change is usually found without
    // reading most of it.
    constexpr size_t kSpread = 8;
    // With 20 kept rows this tests 0, 8 and 16, and the second loop tests the other 17.
    for (size_t i = 0; i < count; i += kSpread)
        if (!same(i)) return false;
    for (size_t i = 0; i < count; ++i)
        if (i % kSpread != 0 && !same(i)) return false;
    // Reached when all rows matched, so the new prints fit the kept pixels, and rows that differed
    // just outside the span's columns need no byte comparison next time. After a no, the memo
    // keeps its old prints, which still describe its pixels.
    if (now) kept_prints = *frame.prints;
    return true;
}

}  // namespace quorin
