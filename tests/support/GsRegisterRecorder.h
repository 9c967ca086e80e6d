#pragma once

// Fills both GS register handler tables with handlers that record every call: which table, which entry
// and the data the handler was given (a whole quadword for PACKED, the 64-bit value for A+D and REGLIST).

#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "GsRegisterTables.h"

struct GsRegisterCall
{
	char table; // 'P' PACKED, 'A' A+D and REGLIST
	u32 index;  // descriptor or register address
	u64 lo, hi; // hi only for PACKED

	bool operator==(const GsRegisterCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const GsRegisterCall& call)
{
	return out << call.table << std::hex << call.index << "(" << call.lo << "," << call.hi << ")" << std::dec;
}

class GsRegisterRecorder
{
public:
	// Records every entry of both tables; PACKED entries listed in `keep` keep the handler installed now.
	explicit GsRegisterRecorder(std::vector<u32> keep = {})
	{
		Calls().clear();
		Install(std::make_index_sequence<16>(), std::make_index_sequence<256>());
		for (u32 i : keep)
			PackedRegHandlers[i] = m_savedPacked[i];
	}
	~GsRegisterRecorder()
	{
		std::memcpy(PackedRegHandlers, m_savedPacked, sizeof(m_savedPacked));
		std::memcpy(AdRegHandlers, m_savedAd, sizeof(m_savedAd));
	}
	GsRegisterRecorder(const GsRegisterRecorder&) = delete;
	GsRegisterRecorder& operator=(const GsRegisterRecorder&) = delete;

	static std::vector<GsRegisterCall>& Calls()
	{
		static std::vector<GsRegisterCall> calls;
		return calls;
	}
	static std::vector<GsRegisterCall> Take()
	{
		std::vector<GsRegisterCall> taken;
		taken.swap(Calls());
		return taken;
	}

private:
	template <u32 I>
	static void __fastcall RecordPacked(const u32* d)
	{
		Calls().push_back({'P', I, d[0] | static_cast<u64>(d[1]) << 32, d[2] | static_cast<u64>(d[3]) << 32});
	}
	template <u32 I>
	static void __fastcall RecordAd(const u32* d)
	{
		Calls().push_back({'A', I, d[0] | static_cast<u64>(d[1]) << 32, 0});
	}
	template <size_t... P, size_t... A>
	void Install(std::index_sequence<P...>, std::index_sequence<A...>)
	{
		std::memcpy(m_savedPacked, PackedRegHandlers, sizeof(m_savedPacked));
		std::memcpy(m_savedAd, AdRegHandlers, sizeof(m_savedAd));
		((PackedRegHandlers[P] = &RecordPacked<P>), ...);
		((AdRegHandlers[A] = &RecordAd<A>), ...);
	}

	GsRegHandler m_savedPacked[16];
	GsRegHandler m_savedAd[256];
};

// A PACKED call and an A+D call, for expected logs.
inline GsRegisterCall PackedCall(u32 descriptor, u64 lo, u64 hi)
{
	return {'P', descriptor, lo, hi};
}
inline GsRegisterCall AdCall(u32 address, u64 value)
{
	return {'A', address, value, 0};
}
