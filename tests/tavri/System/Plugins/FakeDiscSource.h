/*
 * Holds a static count of the calls made to CdvdHostNewDisk.
 */
#pragma once

struct FakeDiscSource
{
	static int NewDiskCalls;
};
