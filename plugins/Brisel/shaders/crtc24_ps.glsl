// The display of the 24-bit display format from GS memory, pixel by pixel (no filter): the whole part of the
// coordinate brought to 0..1 by g_fInvTexDims and read through the block layout; the picture shows the first
// channel of each word as grey.
#include "gs_memory"
#include "crtc_field"

void main()
{
	KeepFieldRows();
	vec4 t = MemoryPixel(floor(uv.xy) * g_fInvTexDims.xy + g_fInvTexDims.zw);
	oC0 = vec4(t.rrr, t.r * g_fOneColor.x + g_fOneColor.y);
}
