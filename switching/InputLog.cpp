#include "InputLog.h"

Q_LOGGING_CATEGORY(lcInput, "quilmaro.input", QtInfoMsg)
