#include "SaveState.h"

#include "Utilities/MemcpyFast.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>

namespace Exception
{
wxString SaveStateLoadError::GetDiagnosticMessage() const
{
	return L"Savestate is corrupt or incomplete!\n" + BadStream::GetDiagnosticMessage();
}

wxString SaveStateLoadError::GetUserMessage() const
{
	return wxGetTranslation(L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.") + L"\n" +
		   BadStream::GetUserMessage();
}
} // namespace Exception

// --------------------------------------------------------------------------------------------------------------------
//  The stream
// --------------------------------------------------------------------------------------------------------------------
void StateStream::CheckTag(const char* tag)
{
	char expected[sizeof(m_tagspace)] = {};
	std::strncpy(expected, tag, sizeof(expected) - 1);
	std::memcpy(m_tagspace, expected, sizeof(m_tagspace));
	Freeze(m_tagspace, sizeof(m_tagspace));
	// All 32 bytes: a damaged tag is never read past its end, and damage behind the text counts too.
	if (std::memcmp(m_tagspace, expected, sizeof(expected)) != 0)
		throw Exception::SaveStateLoadError().SetDiagMsg(L"Savestate data corruption detected while reading tag: " +
														 wxString::FromUTF8(tag));
}

void StateStream::PrepBlock(int size)
{
	const s64 end = s64(m_idx) + size;
	if (IsSaving())
	{
		if (size < 0 || end > 0x7fffffff)
			throw Exception::OutOfMemory(m_memory.Name)
				.SetDiagMsg(wxString::Format(L"A savestate block of %d bytes at offset %d does not fit.", size, m_idx));
		// Grown by half its size at least, so that a state of many small blocks moves the buffer only a few
		// times rather than once per block.
		const s64 have = m_memory.GetSizeInBytes();
		if (have < end)
			m_memory.ExactAlloc(static_cast<int>(
				std::min<s64>(0x7fffffff, std::max<s64>(end, have + std::max<s64>(have / 2, m_memory.ChunkSize)))));
	}
	else if (size < 0 || m_memory.GetSizeInBytes() < end)
		throw Exception::SaveStateLoadError().SetDiagMsg(
			wxString::Format(L"The state ends before its block of %d bytes at offset %d.", size, m_idx));
}

void StateSaver::Freeze(void* data, int size)
{
	if (size == 0)
		return;
	PrepBlock(size);
	FastBlockCopy(m_memory.GetPtr(m_idx), data, size);
	m_idx += size;
}

void StateLoader::Freeze(void* data, int size)
{
	PrepBlock(size);
	if (size == 0)
		return;
	FastBlockCopy(data, m_memory.GetPtr(m_idx), size);
	m_idx += size;
}
