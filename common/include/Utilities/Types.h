#pragma once

// Fixed-width integer names used across the whole program, and a few compiler shorthands.

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using uptr = std::uintptr_t;
using sptr = std::intptr_t;

// A 128-bit value as the guest's multimedia registers hold it: lowest word first in memory.
union alignas(16) u128
{
	struct
	{
		u64 lo;
		u64 hi;
	};
	u64 _u64[2];
	u32 _u32[4];
	u16 _u16[8];
	u8 _u8[16];

	static u128 From64(u64 lo, u64 hi = 0)
	{
		u128 v;
		v.lo = lo;
		v.hi = hi;
		return v;
	}
	bool operator==(const u128& right) const { return lo == right.lo && hi == right.hi; }
	bool operator!=(const u128& right) const { return !(*this == right); }
};
static_assert(sizeof(u128) == 16);

#define __fi         inline __attribute__((always_inline))
#define __ri         __attribute__((noinline))
#define __aligned(n) __attribute__((aligned(n)))
#define __aligned16  __attribute__((aligned(16)))
#define __fastcall __attribute__((fastcall))
#define __stdcall __attribute__((stdcall))
// Functions that generated code calls directly get only 4-byte stack alignment on entry.
#define __jitcallable __attribute__((force_align_arg_pointer))

#define ArraySize(x) (sizeof(x) / sizeof((x)[0]))
