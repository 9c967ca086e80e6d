// The savestate block. A block comes from a file, so nothing of it is trusted: the register state and both contexts
// are put together on copies and checked against what the register handlers could have stored before anything of
// the running state changes. Fields that index tables, rings or memory are the ones a corrupt block could turn
// into a crash; the checks cover exactly those.

#include "BriselFreeze.h"

#include <cstring>

#include "BriselDevice.h"
#include "BriselKicks.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselState.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"

namespace
{
constexpr char FreezeTag[] = "Brisel";
// Only "Brisel" is compared, not its terminating zero: older blocks carry other text after it.
constexpr size_t FreezeTagCompared = 6;
constexpr u32 GsRecordBytes = sizeof(GsRegisterState);

u32 ReadWord(const u8* data, size_t offset)
{
	u32 value;
	std::memcpy(&value, data + offset, 4);
	return value;
}

void WriteWord(u8* data, size_t offset, u32 value)
{
	std::memcpy(data + offset, &value, 4);
}

bool IsLayoutFormat(u32 psm)
{
	switch (psm)
	{
		case PSMCT32:
		case PSMCT24:
		case PSMCT16:
		case PSMCT16S:
		case PSMT8:
		case PSMT4:
		case PSMT8H:
		case PSMT4HL:
		case PSMT4HH:
		case PSMT32Z:
		case PSMT24Z:
		case PSMT16Z:
		case PSMT16SZ: return true;
		default: return false;
	}
}

bool IsPowerOfTwoUpTo1024(u32 size)
{
	return size >= 1 && size <= 1024 && (size & (size - 1)) == 0;
}

// A width in pixels as BITBLTBUF, FRAME and TEX0 store it: a multiple of 64 of a 6-bit field.
bool IsStoredWidth(u32 width)
{
	return width % 64 == 0 && width <= 63 * 64;
}

bool PathIsSound(const GifPathState& path)
{
	if (path.mode > BriselGif_Image2)
		return false;
	// A path reset or never given a tag has no register count yet; a tag gives 4 to 64 bits of descriptors.
	if (path.nregBits == 0)
		return path.regIndex == 0 && path.mode != BriselGif_Packed && path.mode != BriselGif_Reglist;
	return path.nregBits <= 64 && path.nregBits % 4 == 0 && path.regIndex < path.nregBits && path.regIndex % 4 == 0;
}

bool TransferBufferIsSound(const GsTransferBuffer& buffer)
{
	return buffer.bp <= 0x3FFF && IsStoredWidth(buffer.bw) && buffer.psm <= 0x3F;
}

bool TransferPositionIsSound(const u32 (&pos)[5])
{
	return pos[0] <= 0x7FF && pos[1] <= 0x7FF && pos[2] <= 0x7FF && pos[3] <= 0x7FF && pos[4] <= 3;
}

bool InRange(s32 value, s32 low, s32 high)
{
	return value >= low && value <= high;
}

bool GsRecordIsSound(const GsRegisterState& g)
{
	if (!InRange(g.primIndex, 0, 2) || !InRange(g.primStartIndex, -1, 2) || !InRange(g.prmodecontAc, 0, 1))
		return false;
	if (g.prim[0].prim > 7 || g.prim[1].prim > 7)
		return false;
	for (const GifPathState& path : g.path)
		if (!PathIsSound(path))
			return false;
	if (!InRange(g.imageTransfer, ImageTransfer_None, ImageTransfer_Deactivated))
		return false;
	if (!TransferBufferIsSound(g.srcbuf) || !TransferBufferIsSound(g.srcbufNew) || !TransferBufferIsSound(g.dstbuf) ||
		!TransferBufferIsSound(g.dstbufNew))
		return false;
	if (!TransferPositionIsSound(g.trxpos) || !TransferPositionIsSound(g.trxposNew))
		return false;
	// TRXREG's 12-bit sizes; the position inside an open rectangle stays between its start and its end.
	for (s32 size : {g.imageW, g.imageH, g.imageWnew, g.imageHnew})
		if (!InRange(size, 0, 0xFFF))
			return false;
	constexpr s32 FarthestEdge = 0x7FF + 0xFFF;
	for (s32 edge : {g.imageX, g.imageY, g.imageEndX, g.imageEndY})
		if (!InRange(edge, 0, FarthestEdge))
			return false;
	if (g.cbp0 > 0x3FFF || g.cbp1 > 0x3FFF)
		return false;
	// TEXCLUT: CBW x 64, COU x 16, COV.
	return g.texclut[0] % 64 == 0 && g.texclut[0] <= 63 * 64 && g.texclut[1] % 16 == 0 && g.texclut[1] <= 63 * 16 &&
		   g.texclut[2] <= 0x3FF;
}

bool ContextIsSound(const DrawContext& c)
{
	const BriselTex0& t = c.tex0;
	// TEX0 stores a 9 as PSMCT24; any other code without a layout is refused by the handler.
	if (!IsLayoutFormat(t.psm) || !IsPowerOfTwoUpTo1024(t.tw) || !IsPowerOfTwoUpTo1024(t.th))
		return false;
	if (t.tbp0 > 0x3FFF || t.tbw == 0 || !IsStoredWidth(t.tbw) || t.cbp > 0x3FFF)
		return false;
	// CPSM keeps bits 1-3; CSA has 4 bits for a 32-bit CLUT and 5 for a 16-bit one.
	if (t.cpsm > 14 || (t.cpsm & 1) || t.csa > (t.cpsm == 0 ? 15 : 31) || t.csm > 1 || t.cld > 7 || t.tcc > 1 ||
		t.tfx > 3)
		return false;
	// A depth format of ZBUF, or 0 for a context that was never given one.
	if (c.zpsm != 0 && !(IsLayoutFormat(c.zpsm) && c.zpsm >= PSMT32Z))
		return false;
	if (c.zmsk > 1)
		return false;
	if (c.frame[0] > 0x1FF * 32 || c.frame[0] % 32 != 0 || !IsStoredWidth(c.frame[1]) || c.frame[2] > 1024 ||
		c.frame[3] > 0x3F)
		return false;
	if (c.zbp > 0x1FF * 32 || c.zbp % 32 != 0)
		return false;
	if (c.clamp[0] > 3 || c.clamp[1] > 3)
		return false;
	for (s32 i = 2; i < 6; ++i)
		if (c.clamp[i] > 0x3FF)
			return false;
	return true;
}

// The fields that belong to the draw rather than to the GS: device objects, locked vertex memory, the gathered
// vertices and what the draw has checked and bound. A block from another process cannot carry them; they are
// left in the form every load gives them, so that saving a loaded state again writes the same bytes.
void SetLoadedDrawFields(DrawContext& context, s32 index)
{
	context.clampTextures[0] = context.clampTextures[1] = nullptr;
	context.vertexData = nullptr;
	context.vertexStart = 0;
	context.vertexCount = 0;
	context.contextIndex = index;
	context.needFrameCheck = context.needDepthCheck = 1;
	context.clampValid = context.texVarsValid = context.targetsBound = 0;
	// The saved pending TEX0 is applied at the next draw.
	context.tex0Pending = 1;
	context.latchedTex0[0] = context.latchedTex0[1] = 0;
}
} // namespace

void SaveFreezeBlock(u8* data)
{
	// Gathered primitives belong to the state being saved; then GS memory is made to hold what was drawn.
	FlushBoth();
	ResolveAllTargets();
	for (s32 i = 0; i < 2; ++i)
		UnlockVertexWindow(i);

	std::memcpy(data + FreezeTagOffset, FreezeTag, sizeof(FreezeTag));
	WriteWord(data, FreezeVersionOffset, FreezeVersion);
	WriteWord(data, FreezeBoundContextOffset, static_cast<u32>(boundContextIndex));
	WriteWord(data, FreezeContextSizeOffset, DrawContextSavedBytes);
	std::memcpy(data + FreezeMemoryOffset, GsLocalMemory, GsMemorySize);
	std::memcpy(data + FreezeClutOffset, ClutCopy, FreezeClutBytes);
	WriteWord(data, FreezeGsSizeOffset, GsRecordBytes);
	std::memcpy(data + FreezeGsOffset, &gs, GsRecordBytes);
	for (s32 i = 0; i < 2; ++i)
	{
		DrawContext copy = drawContexts[i];
		SetLoadedDrawFields(copy, i);
		std::memcpy(data + FreezeContextOffset + i * DrawContextSavedBytes, &copy, DrawContextSavedBytes);
	}

	for (s32 i = 0; i < 2; ++i)
		LockVertexWindow(i);
}

bool LoadFreezeBlock(const u8* data, s32 size)
{
	clampLowCache[0] = clampLowCache[1] = 0;

	if (!data || size < static_cast<s32>(FreezeMemoryOffset))
		return false;
	if (std::memcmp(data + FreezeTagOffset, FreezeTag, FreezeTagCompared) != 0)
		return false;
	const u32 version = ReadWord(data, FreezeVersionOffset);
	if (version != FreezeVersion && version != FreezeVersionNoGsSize)
		return false;
	const u64 contextBytes = ReadWord(data, FreezeContextSizeOffset);

	// Where `gs` starts and how long the block says it is; every size is counted in 64 bits, so no declared size
	// can wrap the sum.
	u64 gsOffset = FreezeGsSizeOffset, gsBytes = GsRecordBytes;
	if (version == FreezeVersion)
	{
		if (static_cast<u64>(size) < FreezeGsOffset)
			return false;
		gsOffset = FreezeGsOffset;
		gsBytes = ReadWord(data, FreezeGsSizeOffset);
	}
	const u64 contextOffset = gsOffset + gsBytes;
	if (static_cast<u64>(size) < contextOffset + 2 * contextBytes)
		return false;

	GsRegisterState loadedGs;
	std::memset(&loadedGs, 0, sizeof(loadedGs));
	std::memcpy(&loadedGs, data + gsOffset, gsBytes < GsRecordBytes ? gsBytes : GsRecordBytes);
	const size_t contextCopied = contextBytes < DrawContextSavedBytes ? contextBytes : DrawContextSavedBytes;
	DrawContext loadedContexts[2];
	for (s32 i = 0; i < 2; ++i)
	{
		// The saved bytes over the context as the reset leaves it.
		loadedContexts[i].vertexBuffer = drawContexts[i].vertexBuffer;
		ResetDrawContext(loadedContexts[i], i);
		std::memcpy(&loadedContexts[i], data + contextOffset + i * contextBytes, contextCopied);
		SetLoadedDrawFields(loadedContexts[i], i);
	}
	if (!GsRecordIsSound(loadedGs) || !ContextIsSound(loadedContexts[0]) || !ContextIsSound(loadedContexts[1]))
		return false;

	ResetTargetsAndContexts();
	std::memcpy(GsLocalMemory, data + FreezeMemoryOffset, GsMemorySize);
	std::memcpy(ClutCopy, data + FreezeClutOffset, FreezeClutBytes);
	gs = loadedGs;
	primRegs = &gs.prim[gs.prmodecontAc];
	for (s32 i = 0; i < 2; ++i)
		std::memcpy(&drawContexts[i], &loadedContexts[i], DrawContextSavedBytes);

	boundContextIndex = -1;
	if (device)
	{
		device->SetRenderTarget(0, backBufferSurface);
		device->SetRenderTarget(1, nullptr);
		device->SetDepthStencilSurface(defaultDepthSurface);
	}
	SetFogColor(gs.fogcol);
	for (s32 i = 0; i < 2; ++i)
		LockVertexWindow(i);
	return true;
}
