/*
 * Defines both logging categories; their debug messages are off by default.
 */
#include "InputLog.h"

Q_LOGGING_CATEGORY(lcInput, "quilmaro.input", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScan, "quilmaro.scan", QtInfoMsg)
