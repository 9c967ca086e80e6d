#pragma once

// What the fuzz targets over Vantor share: the plug-in's state set up as GSopen leaves it (null device,
// handler tables installed), and the 64 KB behind GS memory made a trap. Every GS memory address is wrapped
// into the 4 MB, so nothing may ever touch the guard: under AddressSanitizer it is poisoned (a touch is a
// report); in other builds its whole pages are made inaccessible (a touch is a fault). The sanitizer build
// cannot take the second way: its leak checker reads every global at exit.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "GifTransfer.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_FUZZ_ASAN 1
#endif
#ifdef VANTOR_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace VantorFuzz
{
inline void GuardGsMemory()
{
	uint8_t* guard = GsLocalMemory + GsMemorySize;
#ifdef VANTOR_FUZZ_ASAN
	ASAN_POISON_MEMORY_REGION(guard, GsMemoryGuardSize);
#else
	const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	const uintptr_t first = (reinterpret_cast<uintptr_t>(guard) + page - 1) & ~(page - 1);
	const uintptr_t last = (reinterpret_cast<uintptr_t>(guard) + GsMemoryGuardSize) & ~(page - 1);
	if (last > first && mprotect(reinterpret_cast<void*>(first), last - first, PROT_NONE) != 0)
		std::abort();
#endif
}

// The largest rectangle TRXREG can give (4095 x 4095) is 16 M pixels: a local-to-local copy of it takes
// seconds under the sanitizers and the fuzzer's instrumentation, and one such input holds up a whole run.
// TRXREG therefore goes through this stand-in, which cuts the rectangle to at most 1024 pixels (every width
// up to 4095 stays possible) before the plug-in's own handler sees it, whichever path the write came by.
inline GsRegHandler PluginTrxreg = nullptr;
inline void __fastcall SmallTrxreg(const u32* d)
{
	u32 w = d[0] & 0xFFF, h = d[1] & 0xFFF;
	if (w * h > 1024)
		h = w ? (1024 / w ? 1024 / w : 1) : h;
	const u32 cut[2] = {(d[0] & ~0xFFFu) | w, (d[1] & ~0xFFFu) | h};
	PluginTrxreg(cut);
}

inline void InstallHandlers()
{
	InstallRegisterHandlers();
	PluginTrxreg = AdRegHandlers[0x52];
	AdRegHandlers[0x52] = &SmallTrxreg;
}

// The plug-in as an open GS leaves it, with no upload bytes waiting; run before every input, so that each
// input runs alone. The register state and both contexts are copied back from how the first reset left
// them, keeping the vertex buffers (a new pair for every input would cost more than most inputs); a buffer
// an input shrank or grew is replaced by one of the first size. GS memory keeps what earlier inputs left in
// it: no address depends on its contents, and clearing 4 MB would cost as much.
inline void ResetPlugin()
{
	static GsRegisterState initialGs;
	static DrawContext initialContexts[2];
	static const bool once = []
	{
		config.SetDefaults();
		CreateDevice(640, 480);
		GuardGsMemory();
		ThreadMode = 0;
		ResetRegisterState();
		InstallHandlers();
		std::memcpy(&initialGs, &gs, sizeof(gs));
		std::memcpy(static_cast<void*>(initialContexts), static_cast<const void*>(contexts), sizeof(contexts));
		return true;
	}();
	(void)once;
	ThreadMode = 0;
	std::memcpy(&gs, &initialGs, sizeof(gs));
	activePrim = &gs.primRecord;
	for (int i = 0; i < 2; ++i)
	{
		DrawContext& ctx = contexts[i];
		GpuVertex* buffer = ctx.vertexBuffer;
		if (ctx.vertexCapacity != DrawContextVertexCapacity)
		{
			std::free(buffer);
			buffer = static_cast<GpuVertex*>(std::aligned_alloc(256, DrawContextVertexBufferBytes));
		}
		std::memcpy(static_cast<void*>(&ctx), static_cast<const void*>(&initialContexts[i]), sizeof(ctx));
		ctx.vertexBuffer = buffer;
		ctx.vertexCapacity = buffer ? DrawContextVertexCapacity : 0;
	}
	InstallHandlers();
	ClearUploadLeftovers();
}
} // namespace VantorFuzz
