#include "CDVD/Cdvd.h"

#include "CDVD/CdvdSource.h"
#include "Config.h"
#include "SaveState.h"

#include <cstring>

CdvdState cdvd;
u8 cdvdTransferBuffer[CdvdTransferBufferSize];

bool (*cdvdVideoIsPal)() = [] { return EmuConfig.GS.DefaultRegionMode == Region_PAL; };

namespace
{
[[noreturn]] void Refuse(const char* field, s64 value)
{
	throw Exception::SaveStateLoadError().SetDiagMsg(
		wxString::Format(L"The CDVD drive's state is damaged: %s = %lld is out of range.", field, (long long)value));
}
} // namespace

void cdvdCheckState(const CdvdState& s)
{
	constexpr u32 slots = sizeof(s.params);
	if (s.paramCount > slots)
		Refuse("paramCount", s.paramCount);
	if (s.paramWritePos > slots)
		Refuse("paramWritePos", s.paramWritePos);
	if (s.resultCount > sizeof(s.results))
		Refuse("resultCount", s.resultCount);
	if (s.resultReadPos > s.resultCount)
		Refuse("resultReadPos", s.resultReadPos);
	// A block is copied out of the transfer buffer, and the DMA bookkeeping divides by it.
	if (s.blockSize <= 0 || size_t(s.blockSize) > CdvdTransferBufferSize)
		Refuse("blockSize", s.blockSize);
	if (s.speed <= 0)
		Refuse("speed", s.speed);
	if (s.readTime < 0)
		Refuse("readTime", s.readTime);
	if (s.retryLimit < 0)
		Refuse("retryLimit", s.retryLimit);
}

void cdvdLoadState(const CdvdState& state)
{
	cdvdCheckState(state);
	std::memcpy(&cdvd, &state, sizeof(cdvd));
	// The block being read when the state was saved is read again; its data follows at the next block event.
	if (cdvd.reading == 1)
		cdvd.readResult = cdvdSourceReadTrack(cdvd.atPosition ? cdvd.sector : cdvd.seekTarget, cdvd.readMode);
}
