/*
 * Builds settings records from a seeded generator, so one seed and one order of calls repeat the
 * same records with the same standard library. A single recursive template, fill, picks its branch
 * from the type at compile time and goes down through optionals, lists, maps and nested records to
 * plain values. Each draw advances the one shared generator, so an added draw changes the values
 * after it.
 */
#pragma once
// Random settings records for round trips: every member of every record gets
// a random value of its kind, walked through the same field tables as the
// readers and writers.
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/config/fields.h"

namespace quorin::test {

class RandomRecords {
public:
    explicit RandomRecords(uint64_t seed) : rng_(seed) {}

    Config config() {
        Config c;
        fill(c);
        c.fx_view.clear();  // written only: never read back
        return c;
    }

    // The order of the branches matters: std::string also has push_back and bool also counts as
    // unsigned, so both are tested before the general cases that would take them.
    template <class T>
    void fill(T& v) {
        if constexpr (std::is_same_v<T, std::string>) {
            v = text();
        } else if constexpr (std::is_same_v<T, bool>) {
            v = coin();
        } else if constexpr (std::is_unsigned_v<T>) {
            // The maximum comes up in a quarter of the draws, but the next line replaces a third
            // of the results with a number below 100, leaving it about one time in six.
            v = below(4) == 0 ? std::numeric_limits<T>::max() : static_cast<T>(rng_());
            if (below(3) == 0) v = static_cast<T>(below(100));
        } else if constexpr (std::is_same_v<T, double>) {
            v = number();
        } else if constexpr (std::is_same_v<T, Crop>) {
            v = Crop{number(), number(), number(), number()};
        } else if constexpr (requires { v.fill(0.0); }) {  // std::array<double, N>
            for (double& d : v) d = number();
        } else if constexpr (requires { v.has_value(); v.reset(); }) {
            if (coin()) {
                v.emplace();
                fill(*v);
            } else {
                v.reset();
            }
        } else if constexpr (requires { v.push_back(v.front()); }) {
            v.clear();
            // The two outer list levels get 0 to 3 elements and deeper ones 0 or 1, which keeps
            // nested records small.
            v.resize(below(depth_ > 1 ? 2 : 4));
            ++depth_;
            for (auto& e : v) fill(e);
            --depth_;
        } else if constexpr (requires { v.try_emplace(std::string()); }) {
            v.clear();
            for (size_t i = below(4); i > 0; --i) {
                typename T::mapped_type m{};
                fill(m);
                // Random keys can repeat or be empty, so the map may end up with fewer entries
                // than were drawn.
                v.insert_or_assign(text(), std::move(m));
            }
        } else {
            fields::for_each_field<T>([&](auto f) { fill(decltype(f)::get(v)); });
        }
    }

private:
    bool coin() { return (rng_() & 1) != 0; }
    // n must not be zero, as it is the divisor.
    size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }

    std::string text() {
        static const char* fragments[] = {"a", "Z", "0", " ", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f", "\x7f",
                                       "é", "پیام", "\u200c", "😀", "{", "]", ",", ":", "null", "\\u0041"};
        std::string s;
        for (size_t n = below(8); n > 0; --n) s += fragments[below(std::size(fragments))];
        return s;
    }

    double number() {
        switch (below(6)) {
            case 0: return std::uniform_real_distribution<double>(0, 1)(rng_);
            case 1: return static_cast<double>(static_cast<int64_t>(rng_() % 2001) - 1000);
            case 2: {
                static const double awkward[] = {0.1 + 0.2, 1e-7, 1.5e-7, 1e15, 1e16, 5e-324, -0.0, 0.0,
                                                 std::numeric_limits<double>::max(), 2.2250738585072014e-308};
                return awkward[below(std::size(awkward))];
            }
            default: {
                for (;;) {
                    uint64_t bits = rng_();
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    // Random bits can spell an infinity or a NaN, which JSON cannot write, so
                    // those are drawn again.
                    if (std::isfinite(d)) return d;
                }
            }
        }
    }

    std::mt19937_64 rng_;
    int depth_ = 0;
};

}  // namespace quorin::test
