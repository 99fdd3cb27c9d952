#include "platform/tesseract/network_steps.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include "core/base/simd.h"
#include "platform/tesseract/library_definition.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {
namespace {

// The layouts have stood since Tesseract 4; only the versions measured are
// taken, any other keeps the library's functions.
bool layout_known() {
    const char* version = tesseract::TessBaseAPI::Version();
    return version && std::strncmp(version, "5.3.", 4) == 0;
}

const bool inline_index = layout_known();
std::atomic<bool> lstm_steps{true};

// The library's own definitions, for a Tesseract of another layout: out of
// the way of the program's, which never take them where the layout is known.
enum class Own {
    max_index_of_dim, is_valid, is_last, set_t_from_indices, add_offset, increment, decrement, init_to_last_of_batch,
    write_time_step_part, copy_time_step_general, maxpool_time_step, forward_time_step, convolve_forward,
    maxpool_forward, lstm_forward, matrix_dot_vector
};
constexpr const char* kOwnNames[] = {
    "_ZNK9tesseract9StrideMap5Index13MaxIndexOfDimENS_14FlexDimensionsE",
    "_ZNK9tesseract9StrideMap5Index7IsValidEv",
    "_ZNK9tesseract9StrideMap5Index6IsLastENS_14FlexDimensionsE",
    "_ZN9tesseract9StrideMap5Index15SetTFromIndicesEv",
    "_ZN9tesseract9StrideMap5Index9AddOffsetEiNS_14FlexDimensionsE",
    "_ZN9tesseract9StrideMap5Index9IncrementEv",
    "_ZN9tesseract9StrideMap5Index9DecrementEv",
    "_ZN9tesseract9StrideMap5Index17InitToLastOfBatchEi",
    "_ZN9tesseract9NetworkIO17WriteTimeStepPartEiiiPKf",
    "_ZN9tesseract9NetworkIO19CopyTimeStepGeneralEiiiRKS0_ii",
    "_ZN9tesseract9NetworkIO15MaxpoolTimeStepEiRKS0_iPi",
    "_ZN9tesseract14FullyConnected15ForwardTimeStepEiPf",
    "_ZN9tesseract8Convolve7ForwardEbRKNS_9NetworkIOEPKNS_15TransposedArrayEPNS_14NetworkScratchEPS1_",
    "_ZN9tesseract7Maxpool7ForwardEbRKNS_9NetworkIOEPKNS_15TransposedArrayEPNS_14NetworkScratchEPS1_",
    "_ZN9tesseract4LSTM7ForwardEbRKNS_9NetworkIOEPKNS_15TransposedArrayEPNS_14NetworkScratchEPS1_",
    "_ZNK9tesseract12WeightMatrix15MatrixDotVectorEPKaPf",
};

// Only the library calls these functions, so it defines each one.
template <Own which, typename R, typename... A>
[[gnu::cold, gnu::noinline]] R own_call(A... args) {
    using F = R (*)(A...);
    static const auto f = library_definition<F>(kOwnNames[static_cast<int>(which)]);
    if (!f) std::abort();
    return f(args...);
}

}  // namespace

bool network_steps_inline() { return inline_index; }

}  // namespace quorin

namespace tesseract {

using Idx = StrideMap::Index;

// The bound of `dim` at the index's batch: the map's shape, or the batch's
// own height or width where it is shorter.
static inline int max_index_of(const Idx& i, FlexDimensions dim) {
    const StrideMap& m = *i.stride_map_;
    const int most = m.shape_[dim] - 1;
    if (dim == FD_BATCH) return most;
    const std::vector<int>& sizes = dim == FD_HEIGHT ? m.heights_ : m.widths_;
    const size_t batch = static_cast<size_t>(static_cast<ptrdiff_t>(i.indices_[FD_BATCH]));
    if (batch >= sizes.size() || sizes[batch] > most) return most;
    return sizes[batch] - 1;
}

static inline void set_t(Idx& i) {
    const int* inc = i.stride_map_->t_increments_;
    i.t_ = inc[0] * i.indices_[0] + inc[1] * i.indices_[1] + inc[2] * i.indices_[2];
}

static inline bool valid(const Idx& i) {
    const StrideMap& m = *i.stride_map_;
    const int batch = i.indices_[FD_BATCH], y = i.indices_[FD_HEIGHT], x = i.indices_[FD_WIDTH];
    if ((batch | y | x) < 0 || batch >= m.shape_[FD_BATCH]) return false;
    // The batch is one of the map's here: the bounds of max_index_of, spelt out.
    const auto b = static_cast<size_t>(batch);
    int most = m.shape_[FD_HEIGHT] - 1;
    if (b < m.heights_.size() && m.heights_[b] <= most) most = m.heights_[b] - 1;
    if (y > most) return false;
    most = m.shape_[FD_WIDTH] - 1;
    if (b < m.widths_.size() && m.widths_[b] <= most) most = m.widths_[b] - 1;
    return x <= most;
}

static inline void init_to_last_of_batch(Idx& i, int batch) {
    i.indices_[FD_BATCH] = batch;
    i.indices_[FD_HEIGHT] = max_index_of(i, FD_HEIGHT);
    i.indices_[FD_WIDTH] = max_index_of(i, FD_WIDTH);
    set_t(i);
}

int StrideMap::Index::MaxIndexOfDim(FlexDimensions dim) const {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::max_index_of_dim, int>(this, dim);
    return max_index_of(*this, dim);
}

bool StrideMap::Index::IsValid() const {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::is_valid, bool>(this);
    return valid(*this);
}

bool StrideMap::Index::IsLast(FlexDimensions dimension) const {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::is_last, bool>(this, dimension);
    return indices_[dimension] == max_index_of(*this, dimension);
}

void StrideMap::Index::SetTFromIndices() {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::set_t_from_indices, void>(this);
    set_t(*this);
}

bool StrideMap::Index::AddOffset(int offset, FlexDimensions dimension) {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::add_offset, bool>(this, offset, dimension);
    indices_[dimension] += offset;
    set_t(*this);
    return valid(*this);
}

bool StrideMap::Index::Increment() {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::increment, bool>(this);
    for (int d = FD_DIMSIZE - 1; d >= 0; --d) {
        if (indices_[d] != max_index_of(*this, static_cast<FlexDimensions>(d))) {
            t_ += stride_map_->t_increments_[d];
            ++indices_[d];
            return true;
        }
        t_ -= stride_map_->t_increments_[d] * indices_[d];
        indices_[d] = 0;
    }
    return false;
}

bool StrideMap::Index::Decrement() {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::decrement, bool>(this);
    for (int d = FD_DIMSIZE - 1; d >= 0; --d) {
        if (indices_[d] > 0) {
            --indices_[d];
            if (d == FD_BATCH)
                init_to_last_of_batch(*this, indices_[FD_BATCH]);
            else
                t_ -= stride_map_->t_increments_[d];
            return true;
        }
        indices_[d] = max_index_of(*this, static_cast<FlexDimensions>(d));
        t_ += indices_[d] * stride_map_->t_increments_[d];
    }
    return false;
}

void StrideMap::Index::InitToLastOfBatch(int batch) {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::init_to_last_of_batch, void>(this, batch);
    init_to_last_of_batch(*this, batch);
}

// A layer's output in 8 bits, as the library rounds it: times 127, half away
// from zero, then held to ±127 (a value past the 32-bit range, or none, comes
// out −127, as the library's conversion makes it).
static inline int8_t to_int8(float v) {
    const float x = v * 127.0f;
#if defined(__SSE2__)
    // The conversion's instruction itself (a C++ cast out of range is undefined).
    const int r0 = x >= 0.0f ? _mm_cvtt_ss2si(_mm_set_ss(x + 0.5f))
                             : static_cast<int>(0u - static_cast<unsigned>(_mm_cvtt_ss2si(_mm_set_ss(0.5f - x))));
#else
    const int r0 = x >= 0.0f ? static_cast<int>(x + 0.5f) : -static_cast<int>(0.5f - x);
#endif
    const int r = r0 > 127 ? 127 : r0;
    return static_cast<int8_t>(r < -127 ? -127 : r);
}

#if defined(__x86_64__)
// The rounding below thirty-two values at a time (the packs work within each
// half of the register: the last step puts the four quarters in order).
QUORIN_AVX2 inline __m256i rounded_eight(const float* p) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(p), _mm256_set1_ps(127.0f)), half = _mm256_set1_ps(0.5f);
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OQ));
    const __m256i above = _mm256_cvttps_epi32(_mm256_add_ps(x, half));
    const __m256i below = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_cvttps_epi32(_mm256_sub_ps(half, x)));
    return _mm256_blendv_epi8(below, above, up);
}

QUORIN_AVX2 int to_int8_thirty_twos(const float* input, int8_t* line, int n) {
    const __m256i most = _mm256_set1_epi16(127), least = _mm256_set1_epi16(-127);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i lo = _mm256_packs_epi32(rounded_eight(input + i), rounded_eight(input + i + 8));
        __m256i hi = _mm256_packs_epi32(rounded_eight(input + i + 16), rounded_eight(input + i + 24));
        lo = _mm256_min_epi16(_mm256_max_epi16(lo, least), most);
        hi = _mm256_min_epi16(_mm256_max_epi16(hi, least), most);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i),
                            _mm256_permutevar8x32_epi32(_mm256_packs_epi16(lo, hi), order));
    }
    _mm256_zeroupper();
    return i;
}
#endif

void NetworkIO::WriteTimeStepPart(int t, int offset, int num_features, const float* input) {
    if (__builtin_expect(!quorin::inline_index, 0)) return quorin::own_call<quorin::Own::write_time_step_part, void>(this, t, offset, num_features, input);
    if (num_features <= 0) return;
    if (!int_mode_) {
        float* line = f_.row(t) + offset;
        for (int i = 0; i < num_features; ++i) line[i] = input[i];
        return;
    }
    int8_t* line = i_.row(t) + offset;
    int i = 0;
#if defined(__x86_64__)
    if (num_features >= 32 && quorin::cpu_has_avx2()) i = to_int8_thirty_twos(input, line, num_features);
#endif
#if defined(__SSE2__)
    // cvttps2dq answers 0x80000000 out of range as cvttss2si does; its
    // negation stays so, and the two packs saturate within what ±127 holds.
    const __m128i most = _mm_set1_epi16(127), least = _mm_set1_epi16(-127);
    const __m128 scale = _mm_set1_ps(127.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    auto four = [&](const float* p) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(p), scale);
        const __m128 up = _mm_cmpge_ps(x, zero);
        const __m128i above = _mm_cvttps_epi32(_mm_add_ps(x, half));
        const __m128i below = _mm_sub_epi32(_mm_setzero_si128(), _mm_cvttps_epi32(_mm_sub_ps(half, x)));
        const __m128i m = _mm_castps_si128(up);
        return _mm_or_si128(_mm_and_si128(m, above), _mm_andnot_si128(m, below));
    };
    for (; i + 16 <= num_features; i += 16) {
        __m128i lo = _mm_packs_epi32(four(input + i), four(input + i + 4));
        __m128i hi = _mm_packs_epi32(four(input + i + 8), four(input + i + 12));
        lo = _mm_min_epi16(_mm_max_epi16(lo, least), most);
        hi = _mm_min_epi16(_mm_max_epi16(hi, least), most);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packs_epi16(lo, hi));
    }
#endif
    for (; i < num_features; ++i) line[i] = to_int8(input[i]);
}

void NetworkIO::CopyTimeStepGeneral(int dest_t, int dest_offset, int num_features, const NetworkIO& src, int src_t,
                                    int src_offset) {
    // Copies between the two kinds are the library's error to raise.
    if (__builtin_expect(!quorin::inline_index || int_mode_ != src.int_mode_, 0))
        return quorin::own_call<quorin::Own::copy_time_step_general, void>(this, dest_t, dest_offset, num_features, &src,
                                                                          src_t, src_offset);
    if (int_mode_) {
        int8_t* to = i_.row(dest_t) + dest_offset;
        const int8_t* from = src.i_.row(src_t) + src_offset;
        // The convolution copies one value at a time.
        if (num_features == 1)
            *to = *from;
        else
            std::memcpy(to, from, static_cast<size_t>(num_features));
        return;
    }
    float* to = f_.row(dest_t) + dest_offset;
    const float* from = src.f_.row(src_t) + src_offset;
    if (num_features == 1)
        *to = *from;
    else
        std::memcpy(to, from, static_cast<size_t>(num_features) * sizeof(float));
}

void NetworkIO::MaxpoolTimeStep(int t, const NetworkIO& src, int src_t, int* max_line) {
    if (__builtin_expect(!quorin::inline_index || int_mode_ != src.int_mode_, 0))
        return quorin::own_call<quorin::Own::maxpool_time_step, void>(this, t, &src, src_t, max_line);
    if (!int_mode_) {
        float* dest = f_.row(t);
        const float* from = src.f_.row(src_t);
        for (int i = 0; i < f_.dim2_; ++i)
            if (from[i] > dest[i]) {
                dest[i] = from[i];
                max_line[i] = src_t;
            }
        return;
    }
    const int n = i_.dim2_;
    int8_t* dest = i_.row(t);
    const int8_t* from = src.i_.row(src_t);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i larger = _mm_cmpgt_epi8(s, d);
        int mask = _mm_movemask_epi8(larger);
        if (!mask) continue;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_or_si128(_mm_and_si128(larger, s), _mm_andnot_si128(larger, d)));
        for (; mask; mask &= mask - 1) max_line[i + __builtin_ctz(static_cast<unsigned>(mask))] = src_t;
    }
#endif
    for (; i < n; ++i)
        if (dest[i] < from[i]) {
            dest[i] = from[i];
            max_line[i] = src_t;
        }
}


namespace {

constexpr int kTanhType = 19;         // NT_TANH
constexpr unsigned kTableLast = 4094;  // the last entry interpolated from (the table holds 4096)

// The library's table functions of x ≥ 0 (or none), tanh and the logistic:
// the table at 256 entries a unit, interpolated, 1 past its end; its
// conversion takes 64 bits and keeps the lower 32.
float table_from(const float* table, float x) {
    const float s = x * 256.0f;
#if defined(__x86_64__)
    const auto index = static_cast<unsigned>(_mm_cvttss_si64(_mm_set_ss(s)));
#else
    const auto index = static_cast<unsigned>(static_cast<long long>(s));
#endif
    if (index > kTableLast) return 1.0f;
    const float t0 = table[index], t1 = table[index + 1];
    return t0 + (t1 - t0) * (s - static_cast<float>(static_cast<int>(index)));
}

// Below 0 the library answers −tanh(−x) and 1 − logistic(−x).
template <bool kLogistic>
float as_library(const float* table, float x) {
    if (!(x < 0.0f)) return table_from(table, x);
    const float r = table_from(table, -x);
    return kLogistic ? 1.0f - r : -r;
}

#if defined(__x86_64__)
// Eight at a time while every one lies under 2^31 table steps; a group with
// one past it (or none) goes a value at a time.
template <bool kLogistic>
QUORIN_AVX2 int table_eights(const float* table, float* v, int n) {
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    const __m256 steps = _mm256_set1_ps(256.0f), range = _mm256_set1_ps(2147483648.0f);
    const __m256i last = _mm256_set1_epi32(static_cast<int>(kTableLast)), next = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        const __m256 below = _mm256_cmp_ps(x, zero, _CMP_LT_OQ);
        const __m256 negative = _mm256_and_ps(below, sign);
        const __m256 s = _mm256_mul_ps(_mm256_xor_ps(x, negative), steps);
        if (_mm256_movemask_ps(_mm256_cmp_ps(s, range, _CMP_LT_OQ)) != 0xFF) {
            for (int k = i; k < i + 8; ++k) v[k] = as_library<kLogistic>(table, v[k]);
            continue;
        }
        const __m256i index = _mm256_cvttps_epi32(s);
        const __m256i past = _mm256_cmpgt_epi32(index, last);
        const __m256i at = _mm256_andnot_si256(past, index);
        const __m256 t0 = _mm256_i32gather_ps(table, at, 4);
        const __m256 t1 = _mm256_i32gather_ps(table, _mm256_add_epi32(at, next), 4);
        const __m256 r = _mm256_blendv_ps(
            _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), _mm256_sub_ps(s, _mm256_cvtepi32_ps(index)))), one,
            _mm256_castsi256_ps(past));
        _mm256_storeu_ps(v + i, kLogistic ? _mm256_blendv_ps(r, _mm256_sub_ps(one, r), below) : _mm256_xor_ps(r, negative));
    }
    _mm256_zeroupper();
    return i;
}
#endif

// A table function over n values in place, as the library works it out.
template <bool kLogistic>
void table_in_place(const float* table, float* v, int n) {
    int i = 0;
#if defined(__x86_64__)
    if (quorin::cpu_has_avx2()) i = table_eights<kLogistic>(table, v, n);
#endif
    for (; i < n; ++i) v[i] = as_library<kLogistic>(table, v[i]);
}

const float* library_table(const char* name) { return static_cast<const float*>(::dlsym(RTLD_DEFAULT, name)); }

// The library's tables of tanh and the logistic, looked up once (none where it has none).
const float* tanh_table() {
    static const float* table = library_table("_ZN9tesseract9TanhTableE");
    return table;
}
const float* logistic_table() {
    static const float* table = library_table("_ZN9tesseract13LogisticTableE");
    return table;
}

}  // namespace

void FullyConnected::ForwardTimeStep(int t, float* output_line) {
    const float* table = tanh_table();
    if (!quorin::inline_index || network_.type_ != kTanhType || !table)
        return quorin::own_call<quorin::Own::forward_time_step, void>(this, t, output_line);
    table_in_place<false>(table, output_line, network_.no_);
}

static_assert(offsetof(NetworkMembers, ni_) == 24 && offsetof(NetworkMembers, no_) == 28 &&
              offsetof(NetworkMembers, randomizer_) == 88 && sizeof(NetworkMembers) == 96);
static_assert(offsetof(Convolve, half_x_) == 96 && offsetof(Convolve, half_y_) == 100);
static_assert(offsetof(Maxpool, back_map_) == 96 && offsetof(Maxpool, x_scale_) == 168 &&
              offsetof(Maxpool, maxes_) == 176 && sizeof(Array2DLayout<int>) == 32);

namespace {

// The values of input time step `from` copied to output time step `to` at `offset`.
template <typename T>
inline void copy_values(T* to, const T* from, int n) {
    if (n == 1)
        *to = *from;
    else
        std::memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
}

// Whether every picture of the map is a pixel or more each way: the walks
// below take the pictures' bounds as the index does only then (the library's
// index steps otherwise through an empty picture).
bool walkable(const StrideMap& map) {
    if (map.shape_[FD_BATCH] <= 0) return false;
    for (int b = 0; b < map.shape_[FD_BATCH]; ++b) {
        const Idx at{&map, 0, {b, 0, 0}};
        if (max_index_of(at, FD_HEIGHT) < 0 || max_index_of(at, FD_WIDTH) < 0) return false;
    }
    return true;
}

// The library's walk for one kind of value: every position of every picture
// in the index's order (width fastest, then height, then the picture), and
// round it the neighbours from −half_x, −half_y on, a column of them at a
// time; a column outside the picture is filled at random whole, a neighbour
// outside it alone.
template <typename T>
void gather(const Convolve& layer, const StrideMap& map, const Array2DLayout<T>& in, const Array2DLayout<T>& out,
            NetworkIO& output) {
    const int* inc = map.t_increments_;
    const int ni = layer.network_.ni_, hx = layer.half_x_, hy = layer.half_y_, column = (2 * hy + 1) * ni;
    // Inside the picture by the window's half each way, every neighbour is
    // there: its time step lies a fixed step from the position's, in the
    // window's order.
    thread_local std::vector<int> steps;
    steps.clear();
    for (int dx = -hx; dx <= hx; ++dx)
        for (int dy = -hy; dy <= hy; ++dy) steps.push_back(inc[FD_HEIGHT] * dy + inc[FD_WIDTH] * dx);
    for (int b = 0; b < map.shape_[FD_BATCH]; ++b) {
        const Idx at{&map, 0, {b, 0, 0}};
        const int h = max_index_of(at, FD_HEIGHT) + 1, w = max_index_of(at, FD_WIDTH) + 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int t = inc[FD_BATCH] * b + inc[FD_HEIGHT] * y + inc[FD_WIDTH] * x;
                T* row = out.row(t);
                if (y >= hy && y + hy < h && x >= hx && x + hx < w) {
                    if (ni == 1)
                        for (size_t k = 0; k < steps.size(); ++k) row[k] = *in.row(t + steps[k]);
                    else
                        for (size_t k = 0; k < steps.size(); ++k)
                            copy_values(row + static_cast<ptrdiff_t>(k) * ni, in.row(t + steps[k]), ni);
                    continue;
                }
                int out_ix = 0;
                for (int dx = -hx; dx <= hx; ++dx, out_ix += column) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= w) {
                        output.Randomize(t, out_ix, column, layer.network_.randomizer_);
                        continue;
                    }
                    int out_iy = out_ix;
                    for (int dy = -hy; dy <= hy; ++dy, out_iy += ni) {
                        const int yy = y + dy;
                        if (yy < 0 || yy >= h)
                            output.Randomize(t, out_iy, ni, layer.network_.randomizer_);
                        else
                            copy_values(row + out_iy, in.row(inc[FD_BATCH] * b + inc[FD_HEIGHT] * yy + inc[FD_WIDTH] * xx), ni);
                    }
                }
            }
    }
}

// The pooling's walk: each output position takes its first input's values
// and then, window column by column, the larger of every input in the window
// that lies inside the picture, with the time step each came from.
template <typename T>
void pool(Maxpool& layer, const NetworkIO& input, const Array2DLayout<T>& in, NetworkIO& output,
          const Array2DLayout<T>& out) {
    const StrideMap &from = input.stride_map_, &to = output.stride_map_;
    const int xs = layer.x_scale_, ys = layer.y_scale_, ni = layer.network_.ni_;
    const int *in_inc = from.t_increments_, *out_inc = to.t_increments_;
    const size_t values = static_cast<size_t>(out.dim2_) * sizeof(T);
    for (int b = 0; b < to.shape_[FD_BATCH]; ++b) {
        const Idx out_at{&to, 0, {b, 0, 0}}, in_at{&from, 0, {b, 0, 0}};
        const int h = max_index_of(out_at, FD_HEIGHT) + 1, w = max_index_of(out_at, FD_WIDTH) + 1;
        const int in_h = max_index_of(in_at, FD_HEIGHT) + 1, in_w = max_index_of(in_at, FD_WIDTH) + 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int out_t = out_inc[FD_BATCH] * b + out_inc[FD_HEIGHT] * y + out_inc[FD_WIDTH] * x;
                const int sy = y * ys, sx = x * xs;
                const int in_t = in_inc[FD_BATCH] * b + in_inc[FD_HEIGHT] * sy + in_inc[FD_WIDTH] * sx;
                int* max_line = layer.maxes_.row(out_t);
                std::memcpy(out.row(out_t), in.row(in_t), values);
                for (int i = 0; i < ni; ++i) max_line[i] = in_t;
                for (int dx = 0; dx < xs; ++dx) {
                    if (sx + dx >= in_w) continue;
                    for (int dy = 0; dy < ys; ++dy)
                        if (sy + dy < in_h)
                            output.MaxpoolTimeStep(out_t, input, in_t + in_inc[FD_HEIGHT] * dy + in_inc[FD_WIDTH] * dx,
                                                   max_line);
                }
            }
    }
}

}  // namespace

void Convolve::Forward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                       NetworkScratch* scratch, NetworkIO* output) {
    if (__builtin_expect(!quorin::inline_index || debug || !walkable(input.stride_map_), 0))
        return quorin::own_call<quorin::Own::convolve_forward, void>(this, debug, &input, input_transpose, scratch,
                                                                    output);
    output->ResizeToMap(input.int_mode_, input.stride_map_, network_.no_);
    if (output->int_mode_)
        gather(*this, output->stride_map_, input.i_, output->i_, *output);
    else
        gather(*this, output->stride_map_, input.f_, output->f_, *output);
}

void Maxpool::Forward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                      NetworkScratch* scratch, NetworkIO* output) {
    if (__builtin_expect(!quorin::inline_index || !walkable(input.stride_map_), 0))
        return quorin::own_call<quorin::Own::maxpool_forward, void>(this, debug, &input, input_transpose, scratch,
                                                                   output);
    output->ResizeScaled(input, x_scale_, y_scale_, network_.no_);
    // A picture pooled to nothing: the library's walk (the resize above is
    // the one it makes again).
    if (__builtin_expect(!walkable(output->stride_map_), 0))
        return quorin::own_call<quorin::Own::maxpool_forward, void>(this, debug, &input, input_transpose, scratch,
                                                                   output);
    // The maxima's array as the library sizes it, without clearing.
    const int width = output->int_mode_ ? output->i_.dim1_ : output->f_.dim1_, ni = network_.ni_;
    if (width * ni > maxes_.size_allocated_) {
        delete[] maxes_.array_;
        maxes_.array_ = new int[static_cast<size_t>(width * ni)];
        maxes_.size_allocated_ = width * ni;
    }
    maxes_.dim1_ = width;
    maxes_.dim2_ = ni;
    back_map_ = input.stride_map_;
    if (output->int_mode_)
        pool(*this, input, input.i_, *output, output->i_);
    else
        pool(*this, input, input.f_, *output, output->f_);
}

static_assert(offsetof(WeightMatrix, wi_) == 32 && offsetof(WeightMatrix, int_mode_) == 96 &&
              offsetof(WeightMatrix, scales_) == 104 && offsetof(WeightMatrix, shaped_w_) == 224 &&
              sizeof(WeightMatrix) == 248 && alignof(WeightMatrix) == 8);

namespace {

// The library's SIMD product of the processor's kind: its AVX2 one, whose
// shaped weights the program reads (null where the library chose another).
const void* avx2_product() {
    static const void* const avx2 = ::dlsym(RTLD_DEFAULT, "_ZN9tesseract13IntSimdMatrix17intSimdMatrixAVX2E");
    static const void* const* const chosen =
        static_cast<const void* const*>(::dlsym(RTLD_DEFAULT, "_ZN9tesseract13IntSimdMatrix13intSimdMatrixE"));
    // The choice may move with the library's settings: asked at each product.
    return avx2 && chosen && *chosen == avx2 ? avx2 : nullptr;
}

#if defined(__x86_64__)
// One group of 8 × R outputs as the library's AVX2 code works it out: for
// every four inputs, each output's four weights times them, the pairs' sums
// in 16 bits (the weights' signs moved onto the inputs, as it does), then in
// 32; then the bias times 127 added, and the sum in floats times the scale.
// The shaped weights hold, for every four inputs, the group's outputs' four
// weights each, then the group's biases.
template <int R>
QUORIN_AVX2 inline void product_group(const int8_t*& w, const float*& scales, const int8_t* u, int fours, float*& v) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sum[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) sum[r] = _mm256_setzero_si256();
    for (int g = 0; g < fours; ++g) {
        int32_t four;
        std::memcpy(&four, u + 4 * g, sizeof four);
        const __m256i inputs = _mm256_set1_epi32(four);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32 * r));
            const __m256i pairs =
                _mm256_maddubs_epi16(_mm256_sign_epi8(weights, weights), _mm256_sign_epi8(inputs, weights));
            sum[r] = _mm256_add_epi32(sum[r], _mm256_madd_epi16(pairs, ones));
        }
        w += 32 * R;
    }
    const __m256i bias_scale = _mm256_set1_epi32(127);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const __m256i bias = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + 8 * r)));
        const __m256i total = _mm256_add_epi32(sum[r], _mm256_mullo_epi32(bias, bias_scale));
        _mm256_storeu_ps(v + 8 * r, _mm256_mul_ps(_mm256_cvtepi32_ps(total), _mm256_loadu_ps(scales + 8 * r)));
    }
    w += 8 * R;
    scales += 8 * R;
    v += 8 * R;
}

// The product over the library's groups: of 64 outputs while they last, then
// of 32, 16 and 8 (the outputs rounded up to 8, as many written).
QUORIN_AVX2 void shaped_product(const int8_t* w, const float* scales, const int8_t* u, int num_in, int num_out,
                                float* v) {
    const int fours = (num_in + 3) / 4, rounded_out = (num_out + 7) / 8 * 8;
    int out = 0;
    for (; out + 64 <= rounded_out; out += 64) product_group<8>(w, scales, u, fours, v);
    if (out + 32 <= rounded_out) product_group<4>(w, scales, u, fours, v), out += 32;
    if (out + 16 <= rounded_out) product_group<2>(w, scales, u, fours, v), out += 16;
    if (out + 8 <= rounded_out) product_group<1>(w, scales, u, fours, v);
    _mm256_zeroupper();
}
#endif

}  // namespace

// The library's AVX2 product rotates its register of inputs for every four of
// them and reaches its groups through a chain of calls; the same integer
// steps here from the same shaped weights, the same sums to the bit.
void WeightMatrix::MatrixDotVector(const int8_t* u, float* v) const {
#if defined(__x86_64__)
    if (__builtin_expect(quorin::inline_index && int_mode_ && !shaped_w_.empty() && avx2_product(), 1))
        return shaped_product(shaped_w_.data(), scales_.data(), u, wi_.dim2_ - 1, wi_.dim1_, v);
#endif
    quorin::own_call<quorin::Own::matrix_dot_vector, void>(this, u, v);
}

static_assert(offsetof(LSTM, ns_) == 100 && offsetof(LSTM, is_2d_) == 108 && offsetof(LSTM, gate_weights_) == 112 &&
              offsetof(LSTM, softmax_) == 1352 && offsetof(LSTM, source_) == 1360 && offsetof(LSTM, state_) == 1504 &&
              offsetof(LSTM, input_map_) == 2400 && offsetof(LSTM, input_width_) == 2472);

namespace {

constexpr int kLstmType = 14, kLstmSummaryType = 15;  // NT_LSTM, NT_LSTM_SUMMARY
constexpr int kTrainingEnabled = 1;                   // TS_ENABLED
constexpr float kStateClip = 100.0f;

// The state forgotten by the forget gate, the cell's input added through the
// input gate, held to ±100 (none stays none), and copied to `out`: per value
// the library's steps in its order, four values at a time.
void new_state(const float* ci, const float* gi, const float* gf, float* state, float* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 least = _mm_set1_ps(-kStateClip), most = _mm_set1_ps(kStateClip);
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(state + i), _mm_loadu_ps(gf + i));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_loadu_ps(ci + i), _mm_loadu_ps(gi + i)));
        const __m128 below = _mm_cmplt_ps(v, least), above = _mm_cmpgt_ps(v, most);
        v = _mm_or_ps(_mm_and_ps(below, least), _mm_andnot_ps(below, v));
        v = _mm_or_ps(_mm_and_ps(above, most), _mm_andnot_ps(above, v));
        _mm_storeu_ps(state + i, v);
        _mm_storeu_ps(out + i, v);
    }
#endif
    for (; i < n; ++i) {
        float v = state[i] * gf[i];
        v += ci[i] * gi[i];
        if (v < -kStateClip)
            v = -kStateClip;
        else if (v > kStateClip)
            v = kStateClip;
        state[i] = out[i] = v;
    }
}

// out[i] *= by[i], four at a time.
void times(const float* by, float* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(by + i)));
#endif
    for (; i < n; ++i) out[i] *= by[i];
}

}  // namespace

// The library's walk of a 1-D LSTM over its input in 8 bits, time step by
// time step: the input and the last output side by side, the four gates'
// products and functions, the state forgotten, added to and held to ±100,
// and the output its tanh times the output gate (for a summary, only each
// row's last); the state and output start again at each row's end. Other
// LSTMs (2-D, with a softmax, training, in floats) are the library's.
void LSTM::Forward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose, NetworkScratch* scratch,
                   NetworkIO* output) {
    const float* const tanh_values = tanh_table();
    const float* const logistic_values = logistic_table();
    const int type = network_.type_;
    if (__builtin_expect(!quorin::inline_index || !quorin::lstm_steps.load(std::memory_order_relaxed) || debug ||
                             is_2d_ || softmax_ || !input.int_mode_ ||
                             network_.training_ == kTrainingEnabled || (type != kLstmType && type != kLstmSummaryType) ||
                             !tanh_values || !logistic_values || !walkable(input.stride_map_),
                         0))
        return quorin::own_call<quorin::Own::lstm_forward, void>(this, debug, &input, input_transpose, scratch, output);
    input_map_ = input.stride_map_;
    input_width_ = input.i_.dim1_;
    if (type == kLstmSummaryType)
        output->ResizeXTo1(input, network_.no_);
    else
        output->ResizeToMap(input.int_mode_, input.stride_map_, network_.no_);
    ResizeForward(input);
    const int ns = ns_, ni = network_.ni_;
    // The gates' lines with room for the SIMD products' rounded outputs.
    thread_local std::vector<float> lines;
    const size_t room = static_cast<size_t>(ns) + 64;
    lines.assign(room * 6, 0.0f);
    float* gate[4] = {&lines[0], &lines[room], &lines[2 * room], &lines[3 * room]};
    float* const state = &lines[4 * room];
    float* const out = &lines[5 * room];
    Idx src{&input_map_, 0, {0, 0, 0}}, dest{&output->stride_map_, 0, {0, 0, 0}};
    do {
        const int t = src.t_;
        source_.CopyTimeStepGeneral(t, 0, ni, input, t, 0);
        source_.WriteTimeStepPart(t, ni + nf_, ns, out);
        const int8_t* step = source_.i_.row(t);
        for (int g = CI; g <= GO; ++g) gate_weights_[g].MatrixDotVector(step, gate[g]);
        table_in_place<false>(tanh_values, gate[CI], ns);
        table_in_place<true>(logistic_values, gate[GI], ns);
        table_in_place<true>(logistic_values, gate[GF1], ns);
        table_in_place<true>(logistic_values, gate[GO], ns);
        new_state(gate[CI], gate[GI], gate[GF1], state, out, ns);
        table_in_place<false>(tanh_values, out, ns);
        times(gate[GO], out, ns);
        const bool row_end = src.IsLast(FD_WIDTH);
        if (type == kLstmSummaryType) {
            if (row_end) {
                output->WriteTimeStep(dest.t_, out);
                dest.Increment();
            }
        } else {
            output->WriteTimeStep(t, out);
        }
        if (row_end) {
            std::fill_n(state, ns, 0.0f);
            std::fill_n(out, ns, 0.0f);
        }
    } while (src.Increment());
}

}  // namespace tesseract

namespace quorin {

void set_network_lstm_steps(bool program_walks) { lstm_steps.store(program_walks); }

void network_table_function(bool logistic, float* values, int n) {
    if (logistic)
        tesseract::table_in_place<true>(tesseract::logistic_table(), values, n);
    else
        tesseract::table_in_place<false>(tesseract::tanh_table(), values, n);
}

}  // namespace quorin
