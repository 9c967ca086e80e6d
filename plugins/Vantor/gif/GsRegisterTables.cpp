#include "GsRegisterTables.h"

#include <algorithm>
#include <array>

GsRegHandler PackedRegHandlers[16];
GsRegHandler AdRegHandlers[256];

void __fastcall GsNullHandler(const u32*) {}

namespace
{
constexpr std::array<u8, 11> FrameSkipPacked = {0, 1, 2, 3, 4, 5, 8, 9, 10, 12, 13};
constexpr std::array<u8, 10> FrameSkipAd = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0C, 0x0D, 0x1A, 0x1B};

std::array<GsRegHandler, FrameSkipPacked.size()> CommittedPacked;
std::array<GsRegHandler, FrameSkipAd.size()> CommittedAd;
bool Committed = false;

// Data may arrive before the plug-in is opened: every entry calls something from the start. Made before the
// ordinary statics, so that a plug-in that fills the tables when it loads finds them cleared already.
struct NullTables
{
	NullTables() { ClearRegisterHandlers(); }
};
__attribute__((init_priority(1000))) NullTables nullTables;
} // namespace

void ClearRegisterHandlers()
{
	std::fill(std::begin(PackedRegHandlers), std::end(PackedRegHandlers), &GsNullHandler);
	std::fill(std::begin(AdRegHandlers), std::end(AdRegHandlers), &GsNullHandler);
}

void CommitRegisterHandlers()
{
	for (size_t i = 0; i < FrameSkipPacked.size(); ++i)
		CommittedPacked[i] = PackedRegHandlers[FrameSkipPacked[i]];
	for (size_t i = 0; i < FrameSkipAd.size(); ++i)
		CommittedAd[i] = AdRegHandlers[FrameSkipAd[i]];
	Committed = true;
}

void SetFrameSkipHandlers(bool skip)
{
	for (size_t i = 0; i < FrameSkipPacked.size(); ++i)
		PackedRegHandlers[FrameSkipPacked[i]] =
			skip ? &GsNullHandler : (Committed ? CommittedPacked[i] : &GsNullHandler);
	for (size_t i = 0; i < FrameSkipAd.size(); ++i)
		AdRegHandlers[FrameSkipAd[i]] = skip ? &GsNullHandler : (Committed ? CommittedAd[i] : &GsNullHandler);
}
