#include "SaveState.h"

#include "Utilities/MemcpyFast.h"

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

void StateStream::CheckTag(const char* tag)
{
	std::memset(m_tagspace, 0, sizeof(m_tagspace));
	std::strncpy(m_tagspace, tag, sizeof(m_tagspace) - 1);
	Freeze(m_tagspace, sizeof(m_tagspace));
	if (std::strcmp(m_tagspace, tag) != 0)
		throw Exception::SaveStateLoadError().SetDiagMsg(L"Savestate data corruption detected while reading tag: " +
														 wxString::FromUTF8(tag));
}

void StateStream::PrepBlock(int size)
{
	const int end = m_idx + size;
	if (IsSaving())
	{
		if (m_memory.GetSizeInBytes() < end)
			m_memory.ExactAlloc(end);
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
