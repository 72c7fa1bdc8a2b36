// How a log save or an export went, in the window's words. The core keeps
// only the kind of the outcome and its errno value (output/report_file.h);
// the window says them in its own language.
#pragma once

#include <QString>

#include "output/report_file.h"

namespace vorlex {

// Why a log save or an export failed, translated; "" for one that went
// through.
QString SaveFailureText(const SaveOutcome& outcome);

}  // namespace vorlex
