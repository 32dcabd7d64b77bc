#pragma once
// Errors are values: an operation that can fail returns a Status (or a Result<T>) holding
// either success or a readable description such as "CreateWindowExW 失败 (0x80070005)".
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qmk {

struct Error {
    std::string message;
};

class Status {
public:
    Status() = default;
    Status(Error e) : error_(std::move(e.message)) {}
    static Status ok() { return {}; }
    bool is_ok() const { return !error_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    const std::string& message() const {
        static const std::string none;
        return error_ ? *error_ : none;
    }

private:
    std::optional<std::string> error_;
};

template <class T> class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool is_ok() const { return v_.index() == 0; }
    explicit operator bool() const { return is_ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& message() const { return std::get<1>(v_).message; }
    Status status() const { return is_ok() ? Status{} : Status{Error{message()}}; }

private:
    std::variant<T, Error> v_;
};

} // namespace qmk
