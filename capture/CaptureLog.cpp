/*
 * Defines the capture logging category, with debug messages off by default.
 */
#include "CaptureLog.h"

Q_LOGGING_CATEGORY(lcCapture, "quilmaro.capture", QtInfoMsg)
