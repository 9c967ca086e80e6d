#include "ImageTransfer.h"

#include "GsState.h"
#include "VantorDevice.h"

void StartHostLocalTransfer()
{
	gs.imageX = gs.trxpos.dsax;
	gs.imageY = gs.trxpos.dsay;
	gs.imageEndX = gs.trxpos.dsax + gs.imageWidth;
	gs.imageEndY = gs.trxpos.dsay + gs.imageHeight;
	// 63 is no format: the transfer writes PSMCT32.
	if (gs.dstbuf.psm == 63)
		gs.dstbuf.psm = 0;
	for (u32 i = 0; i < 2; ++i)
		if (contexts[i].vertexCount > 0)
			Flush(i);
}

void TransferHostLocal(const void*, s32) {}

void StartLocalHostTransfer()
{
	gs.imageX = gs.trxpos.ssax;
	gs.imageY = gs.trxpos.ssay;
	gs.imageEndX = gs.trxpos.ssax + gs.imageWidth;
	gs.imageEndY = gs.trxpos.ssay + gs.imageHeight;
}

void TransferLocalHost(void*, s32) {}

void CopyLocalLocal() {}
