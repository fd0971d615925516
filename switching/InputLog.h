#pragma once

#include <QLoggingCategory>

// Diagnostics of the input backends (quilmaro.input), whichever desktop they speak to.
Q_DECLARE_LOGGING_CATEGORY(lcInput)
