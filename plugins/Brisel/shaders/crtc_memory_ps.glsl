// The display from GS memory, filtered: the four GS pixels around the position (the picture's pixel centres on
// whole numbers of the texture coordinate, brought to 0..1 by g_fInvTexDims), each read through the block layout,
// weighed by the position's fraction (g_fRealTexDims holds the picture's size). The interlaced form starts from
// the whole part of the coordinate. The memory's words are read in the card's channel order and turned back into
// the colour the screen shows (the GS red byte is the card's blue). Alpha as the memory holds it
// (g_fOneColor {1, 0}) or 1.0 ({0, 1}).
#define SPACED
#include "gs_memory"
#include "crtc_field"

void main()
{
	KeepFieldRows();
#ifdef INTERLACED
	vec2 pos = floor(uv.xy) * g_fInvTexDims.xy + g_fInvTexDims.zw;
#else
	vec2 pos = uv.xy * g_fInvTexDims.xy + g_fInvTexDims.zw;
#endif
	vec2 w = fract(pos * g_fRealTexDims.xy);
	vec2 low = pos - w * g_fRealTexDims.zw, high = low + g_fRealTexDims.zw;
	vec4 t00 = MemoryPixel(low), t10 = MemoryPixel(vec2(high.x, low.y));
	vec4 t01 = MemoryPixel(vec2(low.x, high.y)), t11 = MemoryPixel(high);
	vec4 t = mix(mix(t00, t10, w.x), mix(t01, t11, w.x), w.y);
	oC0 = vec4(t.bgr, t.a * g_fOneColor.x + g_fOneColor.y);
}
