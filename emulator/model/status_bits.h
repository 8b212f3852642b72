// The weights of the two status bytes that every answer carries.
#pragma once

#include <cstdint>

namespace emulator {

namespace st1 {
// Each weight is a single bit, 128 down to 1, so an answer's first status byte is the OR of every
// weight that applies.
inline constexpr std::uint8_t kPaperOut = 128;
inline constexpr std::uint8_t kPaperLow = 64;
inline constexpr std::uint8_t kClockError = 32;
inline constexpr std::uint8_t kInError = 16;
inline constexpr std::uint8_t kNotEsc = 8;
inline constexpr std::uint8_t kUnknownCommand = 4;
inline constexpr std::uint8_t kReceiptOpen = 2;
inline constexpr std::uint8_t kBadNumber = 1;
} // namespace st1

namespace st2 {
// The second status byte works the same way; a refused command always carries kNotExecuted
// alongside whatever bit the refusal names.
inline constexpr std::uint8_t kBadParameter = 128;
inline constexpr std::uint8_t kMemoryFull = 64;
inline constexpr std::uint8_t kRamError = 32;
inline constexpr std::uint8_t kRateNotProgrammed = 16;
inline constexpr std::uint8_t kRatesFull = 8;
inline constexpr std::uint8_t kCancelRefused = 4;
inline constexpr std::uint8_t kNoCompanyIds = 2;
inline constexpr std::uint8_t kNotExecuted = 1;
} // namespace st2

} // namespace emulator
