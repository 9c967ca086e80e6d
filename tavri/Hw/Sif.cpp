#include "Hw/Sif.h"

#include <cstring>

SifState sif0;
SifState sif1;

void sifResetState()
{
	std::memset(&sif0, 0, sizeof(sif0));
	std::memset(&sif1, 0, sizeof(sif1));
}
