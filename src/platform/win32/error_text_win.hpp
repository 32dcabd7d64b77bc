#pragma once
// Readable texts for the system's error codes, and the one form in which a refused system
// or COM call becomes an error value.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace qmk::win {

// "系统说明 (0x80070002)": the system's message for a Win32 error code or HRESULT, followed
// by the code in hexadecimal. Never empty.
std::string error_text(unsigned long code);

// "<call> 失败：<error_text>".
Error call_failed(std::string_view call, unsigned long code);

} // namespace qmk::win
