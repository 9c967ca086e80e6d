// A colour for a target: the half-float surfaces keep it to 11 bits and their write-back rounds down, so each value
// is lifted by 1/512 of itself; the lift is below half a step of the 8-bit surfaces, which round to nearest.
vec4 ForTarget(vec4 c)
{
	return c * (1.0 + 1.0 / 512.0);
}
