#pragma once

#include <QLoggingCategory>

// Diagnostics of the input backends (quilmaro.input), whichever desktop they speak to.
Q_DECLARE_LOGGING_CATEGORY(lcInput)
// Scanning (quilmaro.scan): its mode, its stop, its feedback; the highlight at debug level.
Q_DECLARE_LOGGING_CATEGORY(lcScan)
