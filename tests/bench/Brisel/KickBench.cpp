// The kicks and the draw on the recording backend of the drawing layer: primitives per second through the kicks
// into the vertex buffer's windows (a window drawn whenever it is full), and draws per second of a context with
// one state and with the destination-alpha passes. The targets are surfaces of the device behind stand-in views.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BriselBenchDevice.h"
#include "BriselDevice.h"
#include "BriselDrawFakes.h"
#include "BriselFlush.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "D3d9Adapter.h"
#include "D3d9Backend.h"

namespace
{
FakeDrawTarget colourTarget, depthTarget;

// The plug-in's device on the recording backend, with targets for context 0.
struct Device
{
	Device()
	{
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		shaderPack = BuiltInShaderPack();
		ResetGsState();
		if (!MakeQuietGsDevice(640, 480))
			std::abort();
		colourTarget.Make(640, 480, renderTargetFormat, false);
		depthTarget.Make(640, 480, renderTargetFormat, true);
		drawHooks = FakeTargetHooks<&colourTarget, &depthTarget>();
		for (DrawContext& ctx : drawContexts)
		{
			ctx.depthMask = 0xFFFFFFFF;
			ctx.needFrameCheck = 1;
			ctx.frame[1] = ctx.acceptedFrame[1] = 640;
			ctx.test = 1u << 16 | 2u << 17;
		}
	}
};

Device& TheDevice()
{
	static Device d;
	return d;
}

void Ring()
{
	for (s32 i = 0; i < 3; ++i)
	{
		gs.vertices[i] = {};
		gs.vertices[i].x = static_cast<u16>(i * 160);
		gs.vertices[i].y = static_cast<u16>((i & 1) * 320);
		gs.vertices[i].rgba = 0x80402010;
		gs.vertices[i].z = 0x1000;
	}
	gs.primIndex = 0;
}

// Primitives of one type and state, kicked one after another: each full window is drawn.
void Kicks(benchmark::State& state)
{
	TheDevice();
	const u16 type = static_cast<u16>(state.range(0));
	primRegs->prim = type;
	primRegs->attrs = 0x01;
	PrimitiveStateStep();
	Ring();
	const KickRoutine kick = kickTable[type];
	for (auto _ : state)
	{
		for (s32 i = 0; i < 1024; ++i)
			kick();
		ForgetRecording();
	}
	FlushContext(0);
	state.SetItemsProcessed(state.iterations() * 1024);
	state.SetLabel(type == 6 ? "sprites" : type == 0 ? "points" : "triangles");
}
BENCHMARK(Kicks)->Arg(0)->Arg(3)->Arg(6);

// Draws of one waiting triangle: a plain depth-tested draw, and one with the destination-alpha test.
void Draws(benchmark::State& state)
{
	TheDevice();
	drawContexts[0].test = 1u << 16 | 2u << 17 | (state.range(0) ? 1u << 14 : 0u);
	primRegs->prim = 3;
	primRegs->attrs = 0;
	PrimitiveStateStep();
	Ring();
	for (auto _ : state)
	{
		KickTriangle();
		FlushContext(0);
		ForgetRecording();
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel(state.range(0) ? "DATE: passes A, main, F" : "one pass");
	alphaStencilActive = 0;
}
BENCHMARK(Draws)->Arg(0)->Arg(1);
} // namespace
