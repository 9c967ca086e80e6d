#include "FakeTargets.h"

std::vector<std::string> FakeTargetEvents;
s32 FakeCreateFailures = 0;
void (*OnFakeCreateFailure)() = nullptr;

CRenderTarget* MakeFakeTarget(bool depth)
{
	if (depth)
		return new FakeTarget<CDepthTarget>;
	return new FakeTarget<CRenderTarget>;
}
