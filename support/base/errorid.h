// Message identifiers: a 32-bit code (severity, argument count, generic,
// subsystem, subcode from the top bit down) and a format in the
// message-format language.
#pragma once

#include <cstdint>

enum ErrorSeverity {
    E_EMPTY = 0,
    E_INFO = 1,
    E_WARN = 2,
    E_FAILED = 3,
    E_FATAL = 4,
};

struct ErrorId {
    uint32_t code;
    const char* fmt;

    static constexpr uint32_t MakeCode(int severity, int argCount, int generic, int subsystem, int subcode)
    {
        return (uint32_t(severity) << 28) | (uint32_t(argCount) << 24) | (uint32_t(generic) << 16) |
               (uint32_t(subsystem) << 10) | uint32_t(subcode);
    }

    int Severity() const { return static_cast<int>(code >> 28); }
    int ArgCount() const { return static_cast<int>((code >> 24) & 0x0F); }
    int Generic() const { return static_cast<int>((code >> 16) & 0xFF); }
    int SubSystem() const { return static_cast<int>((code >> 10) & 0x3F); }
    int SubCode() const { return static_cast<int>(code & 0x3FF); }
    int UniqueCode() const { return static_cast<int>(code & 0xFFFF); }
};

// A catalog record: ErrorId{ TARN_MSG(sev, args, generic, subsystem, subcode), "text" }.
#define TARN_MSG(sev, args, generic, subsystem, subcode) ErrorId::MakeCode(sev, args, generic, subsystem, subcode)
