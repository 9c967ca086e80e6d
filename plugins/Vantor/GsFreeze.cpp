// The plug-in's savestate block: GS memory, the CLUT buffer, `gs` and the saved part of both drawing
// contexts. Targets are not saved; GS memory alone carries the picture, so every target is written back
// into it first, and after a load targets are made again from GS memory as drawing goes on.
//
// Layout (little-endian offsets): 0 the tag text with its zero, 16 the version (written over the text's
// bytes 16-19), 32 the current context, 36 the context image size 264, 40 GS memory (4 MB), then 1 KB of
// CLUT, the size of `gs` and `gs` itself, then the two context images.

#include <cstring>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "GsFreeze.h"
#include "GsLocalMemory.h"
#include "GsRegisterHandlers.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"

namespace
{
const char FreezeTag[] = "Brisel Ludovar OpenGL ";
constexpr u32 FreezeVersion = 0xAA000005;
// Blocks of the version before it have a 464-byte `gs` right after the CLUT, without a size word.
constexpr u32 FreezeVersionOld = 0xAA000004;
constexpr u32 OldGsSize = 464;

constexpr u32 OffsetVersion = 16;
constexpr u32 OffsetContext = 32;
constexpr u32 OffsetContextSize = 36;
constexpr u32 OffsetMemory = 40;
constexpr u32 OffsetClut = OffsetMemory + GsMemorySize;
constexpr u32 OffsetGsSize = OffsetClut + ClutBufferSize;
constexpr u32 OffsetGs = OffsetGsSize + 4;
constexpr u32 OffsetContexts = OffsetGs + sizeof(GsRegisterState);
constexpr u32 SavedBytes = OffsetContexts + 2 * DrawContextSavedBytes;
static_assert(OffsetGs == 4195372 && OffsetContexts == 4196020 && SavedBytes == 4196548);

void Put32(u8* block, u32 offset, u32 value)
{
	std::memcpy(block + offset, &value, 4);
}

u32 Get32(const u8* block, u32 offset)
{
	u32 value;
	std::memcpy(&value, block + offset, 4);
	return value;
}

void RestoreContext(DrawContext& ctx, const u8* image, u32 imageSize)
{
	std::free(ctx.vertexBuffer);
	ctx.vertexBuffer = nullptr;
	ctx.vertexCapacity = 0;
	ctx.renderTarget = nullptr;
	ctx.depthTarget = nullptr;
	std::memcpy(&ctx, image, imageSize < DrawContextSavedBytes ? imageSize : DrawContextSavedBytes);
	ctx.vertexBuffer = static_cast<GpuVertex*>(std::aligned_alloc(256, DrawContextVertexBufferBytes));
	// Without memory the buffer starts empty; the first kick tries to grow it.
	ctx.vertexCapacity = ctx.vertexBuffer ? DrawContextVertexCapacity : 0;
	ctx.vertexCount = 0;
	ctx.renderTarget = nullptr;
	ctx.depthTarget = nullptr;
	// The first draw re-checks the buffers and applies the restored TEX0 again.
	ctx.frameChanged = 1;
	ctx.zbufChanged = 1;
	ctx.tex0Pending = 1;
	ctx.texStateValid = 0;
	ctx.texFilterValid = 0;
	ctx.targetsBound = 0;
	ctx.reserved175 = 0;
	ctx.tex0Raw[0] = ctx.tex0Raw[1] = 0;
}
} // namespace

void SaveFreezeBlock(u8* block)
{
	// The primitives gathered since the last draw are drawn first: the block holds no vertices, and a target
	// already written back would not be looked at again.
	if (DeviceExists())
		FlushBoth();
	ResolveAllTargets();
	// The bytes that carry nothing are zeroed, so that equal states give equal files.
	std::memset(block, 0, OffsetMemory);
	std::memset(block + SavedBytes, 0, FreezeBlockSize - SavedBytes);
	std::memcpy(block, FreezeTag, sizeof(FreezeTag));
	Put32(block, OffsetVersion, FreezeVersion);
	Put32(block, OffsetContext, static_cast<u32>(CurrentContext));
	Put32(block, OffsetContextSize, DrawContextSavedBytes);
	std::memcpy(block + OffsetMemory, GsLocalMemory, GsMemorySize);
	std::memcpy(block + OffsetClut, ClutCopy, ClutBufferSize);
	Put32(block, OffsetGsSize, sizeof(GsRegisterState));
	std::memcpy(block + OffsetGs, &gs, sizeof(GsRegisterState));
	std::memcpy(block + OffsetContexts, &contexts[0], DrawContextSavedBytes);
	std::memcpy(block + OffsetContexts + DrawContextSavedBytes, &contexts[1], DrawContextSavedBytes);
}

bool LoadFreezeBlock(const u8* block, u32 blockSize)
{
	ForgetClampWords();
	Device.nextStreamVertexBuffer = 0;
	const u32 version = blockSize >= OffsetContext ? Get32(block, OffsetVersion) : 0;
	if (blockSize < OffsetContext || std::memcmp(block, "Brisel", 6) != 0 ||
		(version != FreezeVersion && version != FreezeVersionOld))
		return false;

	const u32 gsOffset = version == FreezeVersion ? OffsetGs : OffsetGsSize;
	const u32 gsSize = version == FreezeVersion ? Get32(block, OffsetGsSize) : OldGsSize;
	// A `gs` larger than ours would overrun it.
	if (gsSize > sizeof(GsRegisterState))
		return false;
	const u32 contextSize = Get32(block, OffsetContextSize);
	const u32 contextsOffset = gsOffset + gsSize;
	// A block cut short would be read past its end.
	const u64 copied = contextSize < DrawContextSavedBytes ? contextSize : DrawContextSavedBytes;
	if (static_cast<u64>(contextsOffset) + contextSize + copied > blockSize)
		return false;

	ResetTargetsAndContexts();
	std::memcpy(GsLocalMemory, block + OffsetMemory, GsMemorySize);
	std::memcpy(ClutCopy, block + OffsetClut, ClutBufferSize);
	std::memset(&gs, 0, sizeof(gs));
	std::memcpy(&gs, block + gsOffset, gsSize);
	activePrim = gs.prmodecont == 1 ? &gs.primRecord : &gs.prmodeRecord;
	RestoreContext(contexts[0], block + contextsOffset, contextSize);
	RestoreContext(contexts[1], block + contextsOffset + contextSize, contextSize);

	CurrentContext = -1;
	Flush(0);
	Flush(1);
	SetFogColor(gs.fogcol);
	return true;
}

int32_t TV_CALLBACK GSfreeze(int32_t mode, freezeData* data)
{
	switch (mode)
	{
		case FreezeMode_Load:
			if (!data || !data->data || data->size < 0 ||
				!LoadFreezeBlock(reinterpret_cast<const u8*>(data->data), static_cast<u32>(data->size)))
				LogError("GS: Bad load format!");
			break;
		case FreezeMode_Save:
			if (data && data->data)
				SaveFreezeBlock(reinterpret_cast<u8*>(data->data));
			break;
		case FreezeMode_Size:
			if (data)
				data->size = FreezeBlockSize;
			break;
		default: break;
	}
	return 0;
}
