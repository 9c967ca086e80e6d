#pragma once

// A savestate stream over a byte vector with the operations the units' freeze routines use: 32-byte section tags,
// blocks copied in or out, and the direction. Loading past the end or a wrong tag throws SaveStateLoadError, as
// the machine's stream does.

#include <cstring>
#include <vector>

#include "SaveState.h"
#include "Utilities/Types.h"

class StateBufferStream
{
public:
	// A saving stream.
	StateBufferStream() = default;
	// A loading stream over saved bytes.
	explicit StateBufferStream(std::vector<u8> data) : m_saving(false), m_data(std::move(data)) {}

	bool IsSaving() const { return m_saving; }

	void CheckTag(const char* name)
	{
		char tag[32] = {};
		std::strncpy(tag, name, sizeof(tag) - 1);
		char read[32];
		std::memcpy(read, tag, sizeof(tag));
		Freeze(read, sizeof(read));
		if (std::memcmp(read, tag, sizeof(tag)) != 0)
			throw Exception::SaveStateLoadError().SetDiagMsg(
				wxString("Savestate data corruption detected while reading tag: ") + name);
	}

	void Freeze(void* data, size_t size)
	{
		if (m_saving)
		{
			const u8* p = static_cast<const u8*>(data);
			m_data.insert(m_data.end(), p, p + size);
			return;
		}
		if (m_data.size() - m_pos < size)
			throw Exception::SaveStateLoadError().SetDiagMsg("Savestate data ends early");
		std::memcpy(data, m_data.data() + m_pos, size);
		m_pos += size;
	}

	const std::vector<u8>& data() const { return m_data; }
	std::vector<u8>& data() { return m_data; }
	size_t position() const { return m_pos; }

private:
	bool m_saving = true;
	std::vector<u8> m_data;
	size_t m_pos = 0;
};
