// The display from a render target on sampler 2, filtered as the sampler says. A target holds a GS pixel's bytes
// in the card's channel order (the GS red byte is the card's blue): the display turns them back into the colour
// the screen shows. Alpha: a target holds 0x80 as 1.0, the display takes it as 0x80 / 255 (g_fOneColor {1, 0}),
// or as 1.0 for PSMCT24 ({0, 1}).
#include "crtc_field"

void main()
{
	KeepFieldRows();
	vec4 t = texture(g_sSrcFinal, uv.xy);
	oC0 = vec4(t.bgr, t.a * g_fc0.w * g_fOneColor.x + g_fOneColor.y);
}
