#include "platform/tesseract/network_steps.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include "core/base/simd.h"

#include <cstddef>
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

template <typename F>
F library(const char* mangled) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, mangled));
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
    if (i.indices_[0] < 0 || i.indices_[1] < 0 || i.indices_[2] < 0) return false;
    for (int d = 0; d < FD_DIMSIZE; ++d)
        if (i.indices_[d] > max_index_of(i, static_cast<FlexDimensions>(d))) return false;
    return true;
}

static inline void init_to_last_of_batch(Idx& i, int batch) {
    i.indices_[FD_BATCH] = batch;
    i.indices_[FD_HEIGHT] = max_index_of(i, FD_HEIGHT);
    i.indices_[FD_WIDTH] = max_index_of(i, FD_WIDTH);
    set_t(i);
}

int StrideMap::Index::MaxIndexOfDim(FlexDimensions dim) const {
    using F = int (*)(const Idx*, FlexDimensions);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZNK9tesseract9StrideMap5Index13MaxIndexOfDimENS_14FlexDimensionsE");
        if (own) return own(this, dim);
    }
    return max_index_of(*this, dim);
}

bool StrideMap::Index::IsValid() const {
    using F = bool (*)(const Idx*);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZNK9tesseract9StrideMap5Index7IsValidEv");
        if (own) return own(this);
    }
    return valid(*this);
}

bool StrideMap::Index::IsLast(FlexDimensions dimension) const {
    using F = bool (*)(const Idx*, FlexDimensions);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZNK9tesseract9StrideMap5Index6IsLastENS_14FlexDimensionsE");
        if (own) return own(this, dimension);
    }
    return indices_[dimension] == max_index_of(*this, dimension);
}

void StrideMap::Index::SetTFromIndices() {
    using F = void (*)(Idx*);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZN9tesseract9StrideMap5Index15SetTFromIndicesEv");
        if (own) return own(this);
    }
    set_t(*this);
}

bool StrideMap::Index::AddOffset(int offset, FlexDimensions dimension) {
    using F = bool (*)(Idx*, int, FlexDimensions);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZN9tesseract9StrideMap5Index9AddOffsetEiNS_14FlexDimensionsE");
        if (own) return own(this, offset, dimension);
    }
    indices_[dimension] += offset;
    set_t(*this);
    return valid(*this);
}

bool StrideMap::Index::Increment() {
    using F = bool (*)(Idx*);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZN9tesseract9StrideMap5Index9IncrementEv");
        if (own) return own(this);
    }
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
    using F = bool (*)(Idx*);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZN9tesseract9StrideMap5Index9DecrementEv");
        if (own) return own(this);
    }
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
    using F = void (*)(Idx*, int);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZN9tesseract9StrideMap5Index17InitToLastOfBatchEi");
        if (own) return own(this, batch);
    }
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

void NetworkIO::WriteTimeStepPart(int t, int offset, int num_features, const float* input) {
    using F = void (*)(NetworkIO*, int, int, int, const float*);
    if (!quorin::inline_index) {
        static const auto own = quorin::library<F>("_ZN9tesseract9NetworkIO17WriteTimeStepPartEiiiPKf");
        if (own) return own(this, t, offset, num_features, input);
    }
    if (num_features <= 0) return;
    if (!int_mode_) {
        float* line = f_.row(t) + offset;
        for (int i = 0; i < num_features; ++i) line[i] = input[i];
        return;
    }
    int8_t* line = i_.row(t) + offset;
    int i = 0;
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
    using F = void (*)(NetworkIO*, int, int, int, const NetworkIO&, int, int);
    // Copies between the two kinds are the library's error to raise.
    if (!quorin::inline_index || int_mode_ != src.int_mode_) {
        static const auto own = quorin::library<F>("_ZN9tesseract9NetworkIO19CopyTimeStepGeneralEiiiRKS0_ii");
        if (own) return own(this, dest_t, dest_offset, num_features, src, src_t, src_offset);
    }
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
    using F = void (*)(NetworkIO*, int, const NetworkIO&, int, int*);
    if (!quorin::inline_index || int_mode_ != src.int_mode_) {
        static const auto own = quorin::library<F>("_ZN9tesseract9NetworkIO15MaxpoolTimeStepEiRKS0_iPi");
        if (own) return own(this, t, src, src_t, max_line);
    }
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

static_assert(offsetof(FullyConnected, type_) == 8 && offsetof(FullyConnected, no_) == 28);

namespace {

constexpr int kTanhType = 19;         // NT_TANH
constexpr unsigned kTableLast = 4094;  // the last entry interpolated from (the table holds 4096)

// The library's tanh of x ≥ 0 (or none): the table at 256 entries a unit,
// interpolated; its conversion takes 64 bits and keeps the lower 32.
float tanh_from(const float* table, float x) {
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

float tanh_as_library(const float* table, float x) { return x < 0.0f ? -tanh_from(table, -x) : tanh_from(table, x); }

#if defined(__x86_64__)
// Eight at a time while every one lies under 2^31 table steps; a group with
// one past it (or none) goes a value at a time.
QUORIN_AVX2 int tanh_eights(const float* table, float* v, int n) {
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    const __m256 steps = _mm256_set1_ps(256.0f), range = _mm256_set1_ps(2147483648.0f);
    const __m256i last = _mm256_set1_epi32(static_cast<int>(kTableLast)), next = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        const __m256 negative = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), sign);
        const __m256 s = _mm256_mul_ps(_mm256_xor_ps(x, negative), steps);
        if (_mm256_movemask_ps(_mm256_cmp_ps(s, range, _CMP_LT_OQ)) != 0xFF) {
            for (int k = i; k < i + 8; ++k) v[k] = tanh_as_library(table, v[k]);
            continue;
        }
        const __m256i index = _mm256_cvttps_epi32(s);
        const __m256i past = _mm256_cmpgt_epi32(index, last);
        const __m256i at = _mm256_andnot_si256(past, index);
        const __m256 t0 = _mm256_i32gather_ps(table, at, 4);
        const __m256 t1 = _mm256_i32gather_ps(table, _mm256_add_epi32(at, next), 4);
        const __m256 r = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), _mm256_sub_ps(s, _mm256_cvtepi32_ps(index))));
        _mm256_storeu_ps(v + i, _mm256_xor_ps(_mm256_blendv_ps(r, one, _mm256_castsi256_ps(past)), negative));
    }
    _mm256_zeroupper();
    return i;
}
#endif

}  // namespace

void FullyConnected::ForwardTimeStep(int t, float* output_line) {
    using F = void (*)(FullyConnected*, int, float*);
    static const auto* table = static_cast<const float*>(::dlsym(RTLD_DEFAULT, "_ZN9tesseract9TanhTableE"));
    if (!quorin::inline_index || type_ != kTanhType || !table) {
        static const auto own = quorin::library<F>("_ZN9tesseract14FullyConnected15ForwardTimeStepEiPf");
        if (own) own(this, t, output_line);
        return;
    }
    int i = 0;
#if defined(__x86_64__)
    if (quorin::cpu_has_avx2()) i = tanh_eights(table, output_line, no_);
#endif
    for (; i < no_; ++i) output_line[i] = tanh_as_library(table, output_line[i]);
}

}  // namespace tesseract
