/*
 * Checks how the VU registers go into a savestate and come back. BufferStream plays the savestate
 * over a byte vector: freezeVuMicroRegs makes its calls on the stream, and the stream's mode
 * decides which way the bytes go. The tests fill the global vuRegs through Scramble and save it,
 * then either check the bytes or scramble again with another seed and load. Each test ends by
 * zeroing vuRegs.
 */
#include "VU/VuState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A savestate stream over a byte buffer: 32-byte section tags, then the frozen bytes, in either direction.
class BufferStream
{
public:
	explicit BufferStream(bool saving) : m_saving(saving) {}
	BufferStream(std::vector<u8> data) : m_saving(false), m_data(std::move(data)) {}

	void CheckTag(const char* name)
	{
		char tag[32] = {};
		// Copies at most 31 characters, so the tag keeps its closing zero, and the unused rest of
		// the 32 bytes is zero as well.
		std::strncpy(tag, name, sizeof(tag) - 1);
		if (m_saving)
		{
			m_data.insert(m_data.end(), tag, tag + sizeof(tag));
			return;
		}
		// A mismatch throws before m_pos moves, so nothing behind the tag is read.
		if (std::memcmp(m_data.data() + m_pos, tag, sizeof(tag)) != 0)
			throw std::runtime_error(std::string("Savestate data corruption detected while reading tag: ") + name);
		m_pos += sizeof(tag);
	}
	void Freeze(void* data, size_t size)
	{
		if (m_saving)
		{
			const u8* p = static_cast<const u8*>(data);
			m_data.insert(m_data.end(), p, p + size);
			return;
		}
		// Loading needs `size` bytes left from m_pos on. The position moves with each call, so
		// loads must come in the order of the saves.
		std::memcpy(data, m_data.data() + m_pos, size);
		m_pos += size;
	}
	const std::vector<u8>& data() const { return m_data; }
	size_t position() const { return m_pos; }

private:
	bool m_saving;
	std::vector<u8> m_data;
	size_t m_pos = 0;
};

void Scramble(u32 seed)
{
	std::mt19937 rng(seed);
	for (VuRegisterFile& vu : vuRegs)
	{
		u8* bytes = reinterpret_cast<u8*>(&vu);
		// Stops in front of `dataMem`, so that pointer is not overwritten with random bytes.
		for (size_t i = 0; i < offsetof(VuRegisterFile, dataMem); ++i)
			bytes[i] = static_cast<u8>(rng());
		// The rng() calls in a braced list run left to right, so a seed gives the same slots each
		// time.
		for (VuFmacSlot& s : vu.fmacSlots)
			s = {1, rng(), rng(), rng(), 3, rng(), rng(), rng()};
		vu.fdivSlot = {1, rng(), rng(), 6, rng()};
	}
}

TEST(VuMicroRegs, SectionIs2088BytesInTheFixedOrder)
{
	Scramble(1);
	BufferStream out(true);
	freezeVuMicroRegs(out);
	const std::vector<u8>& data = out.data();
	// 2088 is two units of 1044 bytes: ACC 16, code 4, VF 512 and VI 512, which gives the offsets
	// 0, 16, 20 and 532 used below.
	ASSERT_EQ(data.size(), 32 + 2088u);
	EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "vuMicroRegs");
	const u8* p = data.data() + 32;
	for (const VuRegisterFile& vu : vuRegs)
	{
		EXPECT_EQ(std::memcmp(p, &vu.ACC, 16), 0);
		EXPECT_EQ(std::memcmp(p + 16, &vu.code, 4), 0);
		EXPECT_EQ(std::memcmp(p + 20, vu.VF, 512), 0);
		EXPECT_EQ(std::memcmp(p + 532, vu.VI, 512), 0);
		p += 1044;
	}
	std::memset(vuRegs, 0, sizeof(vuRegs));
}

TEST(VuMicroRegs, LoadRestoresTheSectionAndKeepsEverythingElse)
{
	Scramble(2);
	BufferStream out(true);
	freezeVuMicroRegs(out);
	const std::vector<VuRegisterFile> saved(std::begin(vuRegs), std::end(vuRegs));

	// Another seed makes the present contents differ from the saved ones, so each compare below
	// shows whether a field was loaded or kept.
	Scramble(3);
	const std::vector<VuRegisterFile> other(std::begin(vuRegs), std::end(vuRegs));
	BufferStream in(out.data());
	freezeVuMicroRegs(in);
	EXPECT_EQ(in.position(), out.data().size());
	for (int u = 0; u < 2; ++u)
	{
		const VuRegisterFile& vu = vuRegs[u];
		EXPECT_EQ(std::memcmp(&vu.ACC, &saved[u].ACC, 16), 0);
		EXPECT_EQ(vu.code, saved[u].code);
		EXPECT_EQ(std::memcmp(vu.VF, saved[u].VF, 512), 0);
		EXPECT_EQ(std::memcmp(vu.VI, saved[u].VI, 512), 0);
		// Not part of the section: kept from before the load.
		EXPECT_EQ(vu.cycle, other[u].cycle);
		EXPECT_EQ(vu.statusFlag, other[u].statusFlag);
		EXPECT_EQ(std::memcmp(&vu.pendingQ, &other[u].pendingQ, 16), 0);
		EXPECT_EQ(std::memcmp(vu.fmacSlots, other[u].fmacSlots, sizeof(vu.fmacSlots)), 0);
		EXPECT_EQ(std::memcmp(&vu.fdivSlot, &other[u].fdivSlot, sizeof(vu.fdivSlot)), 0);
	}
	// A byte-exact round trip: saving again gives the same bytes.
	BufferStream again(true);
	freezeVuMicroRegs(again);
	EXPECT_EQ(again.data(), out.data());
	std::memset(vuRegs, 0, sizeof(vuRegs));
}

TEST(VuMicroRegs, AWrongTagIsRefusedBeforeAnyFieldIsRead)
{
	Scramble(4);
	BufferStream out(true);
	freezeVuMicroRegs(out);
	std::vector<u8> corrupt = out.data();
	// Changes the third letter of the tag and leaves the data behind it as saved.
	corrupt[2] = 'X';
	Scramble(5);
	const std::vector<VuRegisterFile> before(std::begin(vuRegs), std::end(vuRegs));
	BufferStream in(corrupt);
	EXPECT_THROW(freezeVuMicroRegs(in), std::runtime_error);
	EXPECT_EQ(std::memcmp(vuRegs, before.data(), sizeof(vuRegs)), 0);
	std::memset(vuRegs, 0, sizeof(vuRegs));
}
} // namespace
