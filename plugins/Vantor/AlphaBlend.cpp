#include "AlphaBlend.h"

BlendStateCache BlendState = {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD, false, 0, false};
