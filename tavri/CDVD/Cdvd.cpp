/*
 * Defines the single drive record that the CDVD code shares.
 */
#include "CDVD/Cdvd.h"

CdvdState cdvd;
