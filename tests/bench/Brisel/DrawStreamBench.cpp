// Draws per second of a game-like GS stream through the plug-in's GIF path 2: each iteration is one frame of
// 400 batches (Gouraud and textured triangles, flat and textured sprites, alpha blending and the alpha test
// switched as games do) after a texture upload, on the drawing layer's OpenGL backend (llvmpipe here, finished
// every frame) and on the recording backend, read as a pair from one run. Every batch is its own draw: the
// primitive state changes between batches. The targets and memory textures are the plug-in's own.

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <vector>

#include "BriselBenchDevice.h"
#include "BriselDevice.h"
#include "BriselFlush.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "D3d9Adapter.h"
#include "D3d9Backend.h"
#include "D3d9OpenGl.h"
#include "GifPaths.h"

namespace
{
constexpr int Batches = 400;

// GIF packets as 64-bit halves of quadwords.
struct Packet
{
	std::vector<u32> words;

	void Quad(u64 lo, u64 hi)
	{
		for (const u64 v : {lo, hi})
		{
			words.push_back(static_cast<u32>(v));
			words.push_back(static_cast<u32>(v >> 32));
		}
	}
	// A PACKED tag of nloop loops over the register descriptors (low nibble first); with prim, PRE and PRIM.
	void Tag(u32 nloop, u32 nreg, u64 regs, s64 prim = -1, u32 flg = 0)
	{
		u64 lo = nloop | static_cast<u64>(flg) << 58 | static_cast<u64>(nreg & 15) << 60;
		if (prim >= 0)
			lo |= 1ull << 46 | static_cast<u64>(prim) << 47;
		Quad(lo, regs);
	}
	// Register writes through A+D.
	void Registers(std::initializer_list<std::pair<u32, u64>> writes)
	{
		Tag(static_cast<u32>(writes.size()), 1, 0xE);
		for (const auto& [address, value] : writes)
			Quad(value, address);
	}
	// The last tag so far ends the packet.
	void End(size_t tagAt) { words[tagAt] |= 0x8000; }
};

// GS register addresses.
enum : u32
{
	TEX0_1 = 0x06,
	TEX1_1 = 0x14,
	XYOFFSET_1 = 0x18,
	PRMODECONT = 0x1A,
	TEXFLUSH = 0x3F,
	SCISSOR_1 = 0x40,
	ALPHA_1 = 0x42,
	TEST_1 = 0x47,
	FRAME_1 = 0x4C,
	ZBUF_1 = 0x4E,
	BITBLTBUF = 0x50,
	TRXPOS = 0x51,
	TRXREG = 0x52,
	TRXDIR = 0x53,
};

// A 640 x 448 PSMCT32 frame at 0 with a 32-bit depth buffer after it; two 64 x 64 textures at block 0x3000.
constexpr u32 TextureBlock = 0x3000;
constexpr s32 OffsetX = (2048 - 320) << 4, OffsetY = (2048 - 224) << 4;

u64 Tex0(u32 tbp0)
{
	// TBW 1, PSMCT32, 64 x 64 (TW = TH = 6), TCC on, MODULATE.
	return tbp0 | 1ull << 14 | 6ull << 26 | 6ull << 30 | 1ull << 34;
}

// One frame of the stream.
std::vector<u32> Frame()
{
	Packet p;
	const u64 ztest = 1ull << 16 | 2ull << 17; // GEQUAL
	p.Registers({{FRAME_1, 0 | 10ull << 16},
				 {ZBUF_1, 140},
				 {XYOFFSET_1, static_cast<u64>(OffsetX) | static_cast<u64>(OffsetY) << 32},
				 {SCISSOR_1, 639ull << 16 | 447ull << 48},
				 {TEST_1, ztest},
				 {PRMODECONT, 1},
				 {TEX1_1, 0},
				 {ALPHA_1, 0x44}, // (Cs - Cd) * As + Cd
				 {BITBLTBUF, static_cast<u64>(TextureBlock) << 32 | 1ull << 48},
				 {TRXPOS, 0},
				 {TRXREG, 64 | 128ull << 32},
				 {TRXDIR, 0}});
	// The two textures' texels, 64 x 128 words.
	const u32 imageQwords = 64 * 128 / 4;
	p.Tag(imageQwords, 0, 0, -1, 2);
	for (u32 i = 0; i < 64 * 128; ++i)
		p.words.push_back(0x80000000u | (i * 0x010203u & 0xFFFFFF));
	p.Registers({{TEXFLUSH, 0}});

	u32 seed = 1;
	const auto next = [&seed](u32 range)
	{
		seed = seed * 1664525u + 1013904223u;
		return (seed >> 8) % range;
	};
	size_t lastTag = 0;
	for (int b = 0; b < Batches; ++b)
	{
		// Every fourth batch changes the texture and the alpha test, as a new object would.
		if (b % 4 == 0)
		{
			const bool second = (b / 4) & 1;
			p.Registers({{TEX0_1, Tex0(TextureBlock + (second ? 0x40 : 0))},
						 {TEST_1, second ? ztest | 1 | 5u << 1 | 0x20u << 4 : ztest}});
		}
		const u32 kind = b % 4; // 0 Gouraud triangles, 1 textured triangles, 2 sprites, 3 textured sprites
		const bool textured = kind & 1, sprites = kind >= 2;
		const bool blended = (b % 8) >= 4;
		const u32 prim = (sprites ? 6u : 3u) | (sprites ? 0u : 1u << 3) | (textured ? 1u << 4 | 1u << 8 : 0u) |
						 (blended ? 1u << 6 : 0u);
		const u32 primitives = sprites ? 8 : 16, perPrimitive = sprites ? 2 : 3;
		lastTag = p.words.size();
		p.Tag(primitives * perPrimitive, textured ? 3 : 2, textured ? 0x531 : 0x51, prim);
		for (u32 i = 0; i < primitives; ++i)
		{
			const s32 x = static_cast<s32>(next(600)), y = static_cast<s32>(next(410));
			const u32 z = 0x1000 + next(0x10000);
			for (u32 v = 0; v < perPrimitive; ++v)
			{
				const s32 vx = x + (v == 1 ? 32 : 0), vy = y + (v == 2 || (sprites && v == 1) ? 32 : 0);
				p.Quad(next(256) | static_cast<u64>(next(256)) << 32, next(256) | 0x80ull << 32); // RGBAQ
				if (textured)
					p.Quad(static_cast<u64>((vx & 63) << 4) | static_cast<u64>((vy & 63) << 4) << 32, 0); // UV
				p.Quad(static_cast<u64>(OffsetX + (vx << 4)) | static_cast<u64>(OffsetY + (vy << 4)) << 32, z);
			}
		}
	}
	p.End(lastTag);
	return p.words;
}

const std::vector<u32>& Stream()
{
	static const std::vector<u32> stream = Frame();
	return stream;
}

// The plug-in's device on one backend at a time: the first benchmark of the other backend makes it again.
enum class Backend
{
	None,
	Recording,
	OpenGl,
};
Backend opened = Backend::None;

bool Open(Backend backend)
{
	if (opened == backend)
		return true;
	if (device)
		ReleaseDeviceObjects(1);
	opened = Backend::None;
	D3d9UseAdapter(backend == Backend::OpenGl ? D3d9MakeOpenGlAdapter() : D3d9MakeAdapter("full"));
	settings = BriselSettings{};
	gameOptions = 0;
	shaderPack = BuiltInShaderPack();
	ResetGsState();
	drawHooks = DefaultDrawHooks();
	const bool made = MakeQuietGsDevice(640, 480);
	// A new device has no scene begun, whatever the one before had.
	Brisel::sceneOpen = 0;
	if (made)
		opened = backend;
	return made;
}

void Frames(benchmark::State& state, Backend backend)
{
	static D3d9HeadlessGl* gl = nullptr;
	if (backend == Backend::OpenGl)
	{
		if (!gl)
			gl = new D3d9HeadlessGl();
		if (!gl->Ready())
		{
			state.SkipWithError(gl->Error().c_str());
			return;
		}
	}
	if (!Open(backend))
	{
		state.SkipWithError("the plug-in's device could not be made");
		return;
	}
	const std::vector<u32>& stream = Stream();
	const u32 qwc = static_cast<u32>(stream.size() / 4);
	// One frame: what it draws, finished.
	const auto frame = [&]
	{
		const u32 before = drawStats;
		GifTransferPath(GifPath_2, stream.data(), qwc);
		Flush(0);
		Flush(1);
		if (backend == Backend::OpenGl)
			glFinish();
		else
			ForgetRecording();
		return (drawStats - before) >> 20;
	};
	// The first frame makes the targets, the memory textures and the programs of its states.
	frame();
	u64 draws = 0;
	for (auto _ : state)
		draws += frame();
	state.counters["draws/s"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kIsRate);
	state.counters["draws/frame"] =
		benchmark::Counter(static_cast<double>(draws) / static_cast<double>(state.iterations()));
	state.counters["qw/s"] =
		benchmark::Counter(static_cast<double>(state.iterations()) * qwc, benchmark::Counter::kIsRate);
}

void StreamOpenGl(benchmark::State& state)
{
	Frames(state, Backend::OpenGl);
}
void StreamRecording(benchmark::State& state)
{
	Frames(state, Backend::Recording);
}
BENCHMARK(StreamOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StreamRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
