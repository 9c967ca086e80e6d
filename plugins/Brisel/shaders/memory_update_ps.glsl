// A target's picture from GS memory: each pixel is the GS pixel of the target's buffer under it, alpha scaled as
// g_fOneColor says (a target holds alpha 0x80 as 1.0). SPACED takes the antialiased constants.
#include "gs_memory"
#include "for_target"

void main()
{
	vec4 t = MemoryPixel(uv.xy);
	oC0 = ForTarget(vec4(t.rgb * g_fOneColor.x, t.a * g_fOneColor.y));
}
