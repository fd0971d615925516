#pragma once

#include <QLoggingCategory>

// Diagnostics of the sound input (quilmaro.capture), whichever server it records from.
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
