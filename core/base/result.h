/*
 * Lets a function return either its outcome or a failure text, so callers test ok() before
 * reading. Result keeps both cases in one variant and throws std::logic_error when a value is read
 * from a failure. Status has no value to carry, so it stores just an optional text, whose absence
 * means success.
 */
#pragma once
// A value or an error text. Failures inside the program travel as texts
// (complete sentences where a user sees them).
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace quorin {

struct Error {
    std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function can return a plain value or make_error(...)
    // directly.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check(); return std::get<0>(v_); }
    const T& value() const& { check(); return std::get<0>(v_); }
    T&& value() && { check(); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only for a failed result: on success std::get throws std::bad_variant_access.
    const std::string& error() const { return std::get<1>(v_).text; }
    T value_or(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

private:
    void check() const {
        if (!ok()) throw std::logic_error("Result holds an error: " + std::get<1>(v_).text);
    }
    std::variant<T, Error> v_;
};

// Success or an error text.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error e) : err_(std::move(e.text)) {}
    static Status success() { return {}; }

    bool ok() const { return !err_; }
    explicit operator bool() const { return ok(); }
    // Requires !ok(); on success err_ is empty and must not be dereferenced.
    const std::string& error() const { return *err_; }

private:
    std::optional<std::string> err_;
};

}  // namespace quorin
