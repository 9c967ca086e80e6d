/*
 * Gives TransferHostLocal an empty body, so data passed here is dropped.
 */
#include "GifTransfer.h"

void TransferHostLocal(const void*, s32) {}
