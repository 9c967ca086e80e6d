#pragma once

// A decoded TEX0 of the fields the memory textures and the texture binding read.

#include "BriselState.h"

inline BriselTex0 TextureRequest(u32 psm, u32 tbp0, u32 tbw, u16 tw, u16 th, u8 cpsm = 0, u8 csa = 0)
{
	BriselTex0 t{};
	t.psm = static_cast<u8>(psm);
	t.tbp0 = tbp0;
	t.tbw = tbw;
	t.tw = tw;
	t.th = th;
	t.cpsm = cpsm;
	t.csa = csa;
	return t;
}
