#pragma once
// The boundary every callback from outside passes through: a window procedure, a COM
// method, a thread body. A C++ exception must not unwind into the system's or the
// runtime's frames (that ends the process, or worse, corrupts the caller), so it is caught
// here, reported as "内部错误：<what>" and the client goes on.
#include <atomic>
#include <exception>
#include <string>

namespace qmk {

// Where the reports go; set once at start-up (the diagnostics log). Callable from any
// thread, so a plain function rather than an object with state.
using InternalErrorSink = void (*)(const std::string& line);

inline std::atomic<InternalErrorSink>& internal_error_sink() {
    static std::atomic<InternalErrorSink> sink{nullptr};
    return sink;
}

inline void set_internal_error_sink(InternalErrorSink sink) {
    internal_error_sink().store(sink);
}

inline void report_internal_error(const char* what) noexcept {
    if (const InternalErrorSink sink = internal_error_sink().load()) {
        try {
            sink(std::string("内部错误：") + what);
        } catch (...) {
            // The report itself failed (no memory): nothing is left to tell.
        }
    }
}

// Runs `body`; true when it returned normally, false when it threw (reported).
template <class F> bool run_guarded(F&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        report_internal_error(e.what());
    } catch (...) {
        report_internal_error("未知异常");
    }
    return false;
}

} // namespace qmk
