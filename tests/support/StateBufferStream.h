#pragma once

// The machine's savestate stream (StateSaver or StateLoader) over a buffer of its own, for tests of one unit's
// freeze routine: stream() goes to the routine, data() is what a saver wrote, position() how far a loader read.

#include <cstring>
#include <memory>
#include <vector>

#include "SaveState.h"
#include "Utilities/Types.h"

class StateBufferStream
{
public:
	// A saving stream.
	StateBufferStream() : m_buffer(L"Test state"), m_stream(std::make_unique<StateSaver>(m_buffer)) {}
	// A loading stream over saved bytes.
	explicit StateBufferStream(const std::vector<u8>& data) : m_buffer(L"Test state")
	{
		m_buffer.ExactAlloc(int(data.size()));
		if (!data.empty())
			std::memcpy(m_buffer.GetPtr(), data.data(), data.size());
		m_stream = std::make_unique<StateLoader>(m_buffer);
	}

	StateStream& stream() { return *m_stream; }
	// The stream's own operations, for routines instantiated over this class.
	bool IsSaving() const { return m_stream->IsSaving(); }
	void CheckTag(const char* tag) { m_stream->CheckTag(tag); }
	void Freeze(void* data, size_t size) { m_stream->Freeze(data, int(size)); }

	// The bytes written so far.
	std::vector<u8> data() const
	{
		const u8* begin = m_buffer.GetPtr();
		return std::vector<u8>(begin, begin + m_stream->GetCurrentPos());
	}
	size_t position() const { return size_t(m_stream->GetCurrentPos()); }

private:
	SafeArray<u8> m_buffer;
	std::unique_ptr<StateStream> m_stream;
};
