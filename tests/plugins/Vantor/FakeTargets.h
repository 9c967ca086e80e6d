#pragma once

// Targets without GL for the tests of the target caches and the target choice: they keep status, key fields and
// range, get made-up texture names, and write what they are asked to do into FakeTargetEvents.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GsHostLocal.h"
#include "OnScreenMessages.h"
#include "targets/RenderTargets.h"

// In order: "create fbp", "fail fbp" (a failed creation), "resolve fbp", "delete fbp".
extern std::vector<std::string> FakeTargetEvents;
// Creations that fail before the next succeeds.
extern s32 FakeCreateFailures;
// Called at each failed creation.
extern void (*OnFakeCreateFailure)();

template <class Base>
class FakeTarget : public Base
{
public:
	~FakeTarget() override
	{
		FakeTargetEvents.push_back("delete " + std::to_string(this->fbp));
		this->texture = 0;
	}
	bool Create(const FrameDesc& frame) override
	{
		if (FakeCreateFailures > 0)
		{
			--FakeCreateFailures;
			FakeTargetEvents.push_back("fail " + std::to_string(frame.fbp));
			if (OnFakeCreateFailure)
				OnFakeCreateFailure();
			return false;
		}
		FakeTargetEvents.push_back("create " + std::to_string(frame.fbp));
		this->createdMark = 123;
		this->lastUseTime = MillisecondClock();
		this->fbp = frame.fbp;
		this->fbw = frame.fbw;
		this->fbh = frame.fbh;
		this->psm = frame.psm;
		this->fbm = frame.fbm;
		const GsMemoryRange range = GetRectMemAddress(frame.psm, frame.fbp, 0, 0, frame.fbw, frame.fbh, frame.fbw);
		this->start = range.start;
		this->end = range.end;
		this->texture = NextFakeTextureName();
		this->status = StatusNeedsUpdate;
		return true;
	}
	void Destroy() override { this->texture = 0; }
	void Resolve() override
	{
		FakeTargetEvents.push_back("resolve " + std::to_string(this->fbp));
		this->status = StatusResolved;
	}
	void ResolveRange(s32, s32) override {}
	void Update(u32, CRenderTarget*) override {}
	void ConvertTo32() override {}
	void ConvertTo16() override {}

private:
	static GLuint NextFakeTextureName()
	{
		static GLuint next = 0x10000;
		return next++;
	}
};

// The target maker for MakeTargetObject.
CRenderTarget* MakeFakeTarget(bool depth);

// The clock the fixtures below give the caches (MillisecondClockOverride).
extern u32 FakeNow;
u32 FakeClock();

// The caches make fake targets, the clock stands at 100000 ms, settings and GS registers are reset; afterwards no
// context keeps a target and both caches are empty again.
class FakeTargetTest : public testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	std::vector<u8> blocks, bilinear;
};
