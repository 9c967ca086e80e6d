// The disc-source layer as the plug-in manager sees it, recorded.

#include "FakeDiscSource.h"

#include "CDVD/CdvdSource.h"

int FakeDiscSource::NewDiskCalls = 0;

void TV_CALLBACK CdvdHostNewDisk()
{
	++FakeDiscSource::NewDiskCalls;
}
