#pragma once

// A fuzz input read front to back as commands and their operands. Reads past the end give zeros, so a cut
// input is still a whole run of commands.

#include <cstddef>
#include <cstdint>

class FuzzInput
{
public:
	FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

	bool Empty() const { return m_left == 0; }

	uint8_t Byte()
	{
		if (m_left == 0)
			return 0;
		--m_left;
		return *m_data++;
	}

	// n bytes (at most 8), little-endian.
	uint64_t Bytes(unsigned n)
	{
		uint64_t v = 0;
		for (unsigned i = 0; i < n; ++i)
			v |= static_cast<uint64_t>(Byte()) << (8 * i);
		return v;
	}

	// n little-endian 32-bit words.
	void Words(uint32_t* out, unsigned n)
	{
		for (unsigned i = 0; i < n; ++i)
			out[i] = static_cast<uint32_t>(Bytes(4));
	}

	// Up to `want` 16-byte quadwords, as many whole ones as are left: their count, and where they start.
	size_t Quadwords(size_t want, const uint8_t*& at)
	{
		const size_t n = want < m_left / 16 ? want : m_left / 16;
		at = m_data;
		m_data += 16 * n;
		m_left -= 16 * n;
		return n;
	}

private:
	const uint8_t* m_data;
	size_t m_left;
};
