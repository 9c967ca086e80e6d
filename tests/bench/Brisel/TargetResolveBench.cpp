// Writing a 640 x 448 PSMCT32 target back into GS memory: integer and float surfaces, plain and 2 x 2
// antialiased. Bytes are those written into GS memory, so the figures compare across surface kinds.

#include <vector>

#include <benchmark/benchmark.h>

#include "BriselDevice.h"
#include "TargetResolve.h"

namespace
{
void BM_ResolveTarget(benchmark::State& state)
{
	const bool isFloat = state.range(0) != 0;
	const s32 shift = static_cast<s32>(state.range(1));
	const s32 fbw = 640, fbh = 448;
	const s32 sw = fbw << shift, sh = fbh << shift, pixelSize = isFloat ? 8 : 4;
	std::vector<u8> surface(static_cast<size_t>(sw) * sh * pixelSize, 0x3a);
	const D3DFORMAT savedFormat = renderTargetFormat;
	renderTargetFormat = isFloat ? D3DFMT_A16B16G16R16F : D3DFMT_A8R8G8B8;
	aaShiftX = aaShiftY = shift;
	for (auto _ : state)
	{
		Brisel::ResolveToMemory(0, {sw * pixelSize, surface.data()}, fbw, fbh, 0, 0);
		Brisel::resolveCount = 0;
	}
	aaShiftX = aaShiftY = 0;
	renderTargetFormat = savedFormat;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fbw * fbh * 4);
	state.SetLabel(std::string(isFloat ? "float" : "integer") + (shift ? " 2x2" : " plain"));
}
BENCHMARK(BM_ResolveTarget)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
} // namespace
