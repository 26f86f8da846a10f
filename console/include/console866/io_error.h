// The run-time error numbers: the exit code and the number in the message
// of a program that a failed statement stopped.
#pragma once

#include <cstdint>

namespace console {

// 150 and above are device errors: 150 plus the device's error code.
namespace io_error {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t not_enough_memory = 8;  // the screen's cells
inline constexpr std::uint16_t disk_full = 101;
inline constexpr std::uint16_t not_open_for_input = 104;
inline constexpr std::uint16_t not_open_for_output = 105;
inline constexpr std::uint16_t invalid_number = 106;
inline constexpr std::uint16_t device_not_ready = 152;
inline constexpr std::uint16_t write_fault = 160;
inline constexpr std::uint16_t read_fault = 161;
inline constexpr std::uint16_t general_failure = 162;
}  // namespace io_error

}  // namespace console
